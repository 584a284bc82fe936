# shellcheck shell=bash
# Sourced by the line benchmarks: build, a private plant database and CUPS rig in a throwaway folder,
# hosts and simulators started in the background and stopped on every way out, CPU counters, and the
# writer of one section of docs/performance.md. Each benchmark sources this once, then calls bench_init.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_bin=${KORVA_BUILD:-$bench_root/build}/bin
bench_pids=()
bench_cleanups=()

bench_cleanup() {
    local i
    for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do kill "${bench_pids[i]}" 2>/dev/null || true; done
    for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do wait "${bench_pids[i]}" 2>/dev/null || true; done
    for ((i = ${#bench_cleanups[@]} - 1; i >= 0; i--)); do eval "${bench_cleanups[i]}" || true; done
    if [ -n "${bench_state:-}" ]; then
        if [ "${KORVA_BENCH_KEEP:-0}" = 1 ]; then echo "kept $bench_state" >&2; else rm -rf "$bench_state"; fi
    fi
}

# bench_init NAME TARGET...: installs what is missing, builds the targets, makes the state folder
# ($bench_state) and arranges the cleanup. KORVA_BENCH_BUILD=0 skips the setup and the build (the
# build lock can be held for long by other builds; the binaries must then be current).
bench_init() {
    local name=$1
    shift
    if [ "${KORVA_BENCH_BUILD:-1}" != 0 ]; then
        "$bench_root/scripts/setup" >/dev/null
        "$bench_root/scripts/build" --target "$@" >/dev/null
    fi
    bench_state=$(mktemp -d "/tmp/korva-$name.XXXXXX")
    chmod 755 "$bench_state"
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# The plant database in the state folder; sets $conninfo (the demo plant) and $bench_conninfo (what
# sql talks to, switched by bench_use_db).
bench_plant() {
    conninfo=$("$bench_root/plantdb/start" "$bench_state/pg" | tail -n 1)
    bench_cleanups+=('"$bench_root/plantdb/stop" "$bench_state/pg"')
    bench_conninfo=$conninfo
}
bench_use_db() { # dbname: a later dbname= overrides the first (libpq)
    bench_conninfo="$conninfo dbname=$1"
}
# bench_delay_db MS: the hosts started from now on reach the database through bench/delay_proxy on
# loopback TCP, MS added to every round trip; the proxy is started once and stopped at the end.
bench_delay_db() {
    if [ -z "${bench_proxy_port:-}" ]; then
        local dir port log=$bench_state/delay-proxy.log
        dir=$(sed -n "s/.*host='\([^']*\)'.*/\1/p" <<<"$conninfo")
        port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' <<<"$conninfo")
        bench_spawn "$log" "$bench_bin/delay_proxy" 0 "$dir/.s.PGSQL.$port" "$1"
        bench_wait_for "$log" "^listening" 10 "$bench_pid"
        bench_proxy_port=$(sed -n 's/^listening //p' "$log")
    fi
    # The last host= and port= win (libpq).
    bench_host_conninfo="$bench_conninfo host=127.0.0.1 port=$bench_proxy_port"
}
sql() { psql -X -q -A -t -v ON_ERROR_STOP=1 "$bench_conninfo" -c "$1"; }
bench_analyze() { sql "set client_min_messages = error; analyze"; }

# The test rig's CUPS scheduler, whose default raw queue takes the stations' "GENERIC" printer.
bench_cups() {
    export KORVA_TEST_STATE=$bench_state
    # shellcheck source=/dev/null
    source "$bench_root/tests/rig/start-cups.sh" >"$bench_state/cups.log" 2>&1 || {
        cat "$bench_state/cups.log" >&2
        return 1
    }
    bench_cleanups+=('KORVA_TEST_STATE="$bench_state" bash "$bench_root/tests/rig/stop-cups.sh"')
}

bench_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# bench_spawn LOG COMMAND...: runs it in the background (stopped at the end); its pid in $bench_pid.
bench_spawn() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    bench_pid=$!
    bench_pids+=("$bench_pid")
}

# bench_wait_for LOG TEXT SECONDS [PID]: until the log holds the text; fails (with the log) when it never
# does or the process ended first.
bench_wait_for() {
    local log=$1 text=$2 seconds=$3 pid=${4:-} i
    for ((i = 0; i < seconds * 10; i++)); do
        grep -q -- "$text" "$log" 2>/dev/null && return 0
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    grep -q -- "$text" "$log" 2>/dev/null && return 0
    echo "no \"$text\" in $log:" >&2
    tail -n 40 "$log" >&2
    return 1
}

# bench_start_host LOG LINE STATION [HOST OPTIONS...]: an unattended host on the line, started; its pid
# in $bench_pid. KORVA_LABEL_PAUSE_MS and the other settings come from the environment.
bench_start_host() {
    local log=$1 line=$2 station=$3
    shift 3
    bench_spawn "$log" "$bench_bin/korva-host" --db "${bench_host_conninfo:-$bench_conninfo}" --station "$station" --line "$line" \
        --modeless "$@"
    bench_wait_for "$log" "line $line started" 60 "$bench_pid"
}

# bench_stop_host PID LOG: stops the line as the operator does and waits for the host; fails with its
# log on a bad exit.
bench_stop_host() {
    local pid=$1 log=$2 code=0
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || code=$?
    if [ "$code" != 0 ]; then
        echo "host $pid ended with $code:" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
}

# CPU time of a process and its threads so far, in clock ticks (utime + stime of /proc/PID/stat; the
# fields are counted after the command name, which may hold blanks).
bench_cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat") || return 1
    stat=${stat##*) }
    awk '{ print $12 + $13 }' <<<"$stat"
}
bench_clock_ticks=$(getconf CLK_TCK)
bench_now() { date +%s.%N; }
# bench_cpu_percent TICKS0 TICKS1 T0 T1: percent of one core.
bench_cpu_percent() {
    awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" -v hz="$bench_clock_ticks" \
        'BEGIN { printf "%.2f", (b - a) / hz * 100 / (e - s) }'
}

bench_machine() {
    echo "$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), \
$(free -g | awk '/^Mem:/ { print $2 }') GiB memory, load $(cut -d' ' -f1-3 /proc/loadavg)"
}

# bench_write_section TITLE BODY_FILE: replaces the section "## TITLE" of docs/performance.md (up to the
# next "## " heading) with the heading and the body, or appends it when the document has none.
# KORVA_BENCH_WRITE=0 leaves the document alone (a benchmark run by another that writes its own).
bench_write_section() {
    local doc=$bench_root/docs/performance.md title=$1 body=$2
    if [ "${KORVA_BENCH_WRITE:-1}" = 0 ]; then return 0; fi
    [ -f "$doc" ] || printf '# Performance\n' >"$doc"
    awk -v heading="## $title" -v body="$body" '
        function emit(  line) {
            print heading
            print ""
            while ((getline line < body) > 0) print line
            close(body)
            done = 1
        }
        $0 == heading { emit(); skipping = 1; next }
        skipping && /^## / { skipping = 0; print "" }
        !skipping { print }
        END { if (!done) { print ""; emit() } }
    ' "$doc" >"$doc.new"
    mv "$doc.new" "$doc"
    echo "written to $doc (section \"$title\")"
}
