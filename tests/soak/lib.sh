# Sourced by tests/soak/soak and tests/soak/drills: a private plant database, CUPS rig and line for one
# run, the host on that line, and the check every run ends with. Everything started here is stopped
# on every way out; the run's folder is kept only when KORVA_SOAK_KEEP=1.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=${KORVA_BUILD:-$root/build}/bin

say() { printf '%s\n' "$*"; }
die() {
    printf '%s: %s\n' "$(basename "$0")" "$*" >&2
    exit 1
}

# --- the run's folder and its processes -------------------------------------------------------------

pids=()
running() { # pid: alive and not a zombie
    local st
    st=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $st != Z* ]]
}
soak_cleanup() {
    local i deadline=$((SECONDS + 15))
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    # A host whose line waits on a message window does not end on its own: it is killed.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        while running "${pids[i]}" && ((SECONDS < deadline)); do sleep 0.2; done
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ -n "${state:-}" ]; then
        KORVA_TEST_STATE=$state bash "$root/tests/rig/stop-cups.sh" >/dev/null 2>&1 || true
        local sb
        for sb in "$state"/standby-*; do
            [ -d "$sb/data" ] && as_postgres "$pg_bin/pg_ctl" -D "$sb/data" -m immediate stop >/dev/null 2>&1 || true
            [ -f "$sb/sockets" ] && rm -rf "$(cat "$sb/sockets")"
        done
        "$root/plantdb/stop" "$state/pg" >/dev/null 2>&1 || true
        if [ "${KORVA_SOAK_KEEP:-0}" = 1 ]; then say "run folder kept: $state"; else rm -rf "$state"; fi
    fi
}
soak_init() {
    state=$(mktemp -d "${KORVA_SOAK_DIR:-/tmp}/korva-soak.XXXXXX")
    chmod 755 "$state"
    logs=$state/logs
    mkdir -p "$logs"
    trap soak_cleanup EXIT
    trap 'exit 130' INT TERM
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    # The demo plant's parameters belong to this workstation.
    export ClientName=ESTACAO01
}
# Starts a command in the background, its output to the log folder; its pid in $last_pid. Its input is
# $spawn_in when set, else /dev/null: bash gives a background command /dev/null unless that command
# itself names its input, so a redirection around the call would not reach it.
spawn() { # log name, command...
    local name=$1
    shift
    "$@" <"${spawn_in:-/dev/null}" >"$logs/$name.log" 2>&1 &
    last_pid=$!
    pids+=("$last_pid")
}
forget() { # pid: no longer ours to stop
    local p keep=()
    for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
    pids=("${keep[@]}")
}
wait_for() { # seconds, command...: true once the command succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- plant database ---------------------------------------------------------------------------------

pg_bin=${KORVA_PG_BIN:-/usr/lib/postgresql/15/bin}
as_postgres() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
start_plant() {
    conninfo=$("$root/plantdb/start" "$state/pg" | tail -n 1)
}
sql() { psql -X -q -A -t -v ON_ERROR_STOP=1 "$conninfo" -c "$1"; }
# The server stopped hard, as a power cut or a crash leaves it: no shutdown checkpoint, every session cut.
kill_plant() {
    local as=()
    [ "$(id -u)" = 0 ] && as=(runuser -u postgres --)
    "${as[@]}" "$pg_bin/pg_ctl" -D "$state/pg/data" -m immediate -w stop >/dev/null
}
# The throwaway cluster runs with synchronous_commit off: a hard stop may then lose commits the clients
# were told of, which a plant's server never does. A drill that stops the server hard turns it on.
plant_durable() {
    local as=()
    [ "$(id -u)" = 0 ] && as=(runuser -u postgres --)
    echo "synchronous_commit = on" >>"$state/pg/data/postgresql.conf"
    "${as[@]}" "$pg_bin/pg_ctl" -D "$state/pg/data" reload >/dev/null
    wait_for 10 test "$(sql 'show synchronous_commit')" = on || die "synchronous_commit stays off"
}
plant_up() { sql 'select 1' >/dev/null 2>&1; }

# --- a standby -----------------------------------------------------------------------------------------

# The socket folder of a server's connection string.
sockets_of() { sed -n "s/.*host='\([^']*\)'.*/\1/p" <<<"$1"; }
# A streaming standby of the server behind $primary (a connection string), in $state/standby-NAME with a
# socket folder of its own; the primary then waits for it at every commit (synchronous_standby_names),
# as a plant's primary with a synchronous standby does. Sets $standby (its connection string) and
# $standby_data.
start_standby() { # name
    local dir=$state/standby-$1 from sockets
    from=$(sockets_of "$primary")
    mkdir -p "$dir"
    sockets=$(mktemp -d /tmp/korva-sb.XXXXXX)
    echo "$sockets" >"$dir/sockets"
    [ "$(id -u)" = 0 ] && chown postgres: "$dir" "$sockets"
    chmod 700 "$sockets"
    as_postgres "$pg_bin/pg_basebackup" -h "$from" -p 5432 -U postgres -D "$dir/data" -R -X stream -c fast         >"$logs/basebackup-$1.log" 2>&1 || die "no base backup (see $logs/basebackup-$1.log)"
    # The copy's own settings: its socket folder, and no synchronous standby of its own once promoted.
    sed -i '/synchronous_standby_names/d' "$dir/data/postgresql.auto.conf"
    as_postgres "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-k $sockets" -w -t 60 start >/dev/null ||
        die "the standby did not start (see $dir/server.log)"
    standby="host='$sockets' port=5432 user=korva dbname=korva"
    standby_data=$dir/data
    as_postgres psql -X -q -h "$from" -p 5432 -U postgres -d postgres \
        -c "alter system set synchronous_standby_names = '*'" -c "alter system set synchronous_commit = on" \
        -c "select pg_reload_conf()" >/dev/null
    wait_for 30 test "$(as_postgres psql -X -q -A -t -h "$from" -p 5432 -U postgres -d postgres \
        -c "select count(*) from pg_stat_replication where sync_state = 'sync'")" = 1 ||
        die "the standby is not synchronous"
}
# The server at $1 (a data folder) stopped hard; the standby promoted to take writes.
fail_over() { # primary data folder
    as_postgres "$pg_bin/pg_ctl" -D "$1" -m immediate -w stop >/dev/null
    as_postgres "$pg_bin/pg_ctl" -D "$standby_data" -w promote >/dev/null
}

# Pre-labels first .. first+count-1 of a line (product 1001 of the line's generic order 100 + line),
# and an order item that takes every box of the run. The alphanumeric identifier an Aplipack line (2)
# reads, "A", the line and the number's last five digits, only there: seven characters cannot tell the
# runs of one plant apart.
add_prelabels() { # line, first, count
    sql "insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto,
                                             id_tabela_pcp, data_criacao, amostra, ultima_etiqueta_lote)
         select n, case when $1 = 2 then 'A2' || lpad((n % 100000)::text, 5, '0') end, $1, 1, 100 + $1,
                korva.sysdate(), 'N', 0
           from generate_series($2::numeric, $2::numeric + $3 - 1) n;
         update korva_pcp.item_tabela_pcp set quantidade = 1e9, quantidade_produzir = 1e9
          where id_tabela_pcp = 100 + $1"
}

# --- CUPS rig: one private queue, each label a file in $capture --------------------------------------

start_rig() {
    # The rig's start script is written to be sourced; its exports are what we need.
    KORVA_TEST_STATE=$state
    export KORVA_TEST_STATE
    # shellcheck source=/dev/null
    source "$root/tests/rig/start-cups.sh" >"$logs/cups.log" 2>&1 || die "no CUPS rig (see $logs/cups.log)"
    capture=$KORVA_CUPS_CAPTURE
    queue=$KORVA_CUPS_QUEUE
    sql "update korva_pcp.parametro_balanca set porta_impressora_1 = 'GENERIC' where estacao = 'ESTACAO01'"
}
# Box labels that reached the printer, one box number a line (error labels left out). One pass over
# all the jobs: three programs a job took minutes for a 10,000-box run.
printed_boxes() {
    find "$capture" -maxdepth 1 -name 'job-*' -print0 | xargs -0 -r awk '
        function flush() { if (!rejeitada) for (i = 1; i <= n; i++) print caixa[i]; n = 0; rejeitada = 0 }
        FNR == 1 && NR > 1 { flush() }
        /CAIXA REJEITADA/ { rejeitada = 1 }
        {
            s = $0
            while (match(s, /\^BC[^^]*\^FD[^^]*\^FS/)) {
                m = substr(s, RSTART, RLENGTH)
                s = substr(s, RSTART + RLENGTH)
                sub(/.*\^FD/, "", m)
                sub(/\^FS$/, "", m)
                caixa[++n] = m
            }
        }
        END { flush() }'
}
labels_settled() { # the capture has no job still being written and CUPS holds none
    ! compgen -G "$capture/.job-*" >/dev/null && [ -z "$(lpstat -o "$queue" 2>/dev/null)" ]
}

# --- lines and the host -----------------------------------------------------------------------------

# Line 3 (Torfresma): the monitor listens on a free port; rejected boxes print no error label, so every
# label in the capture is a box label.
prepare_torfresma() {
    port=$(free_port)
    sql "update korva_pcp.linha_producao set port_automatizacao = $port, imprime_etiqueta_erro = 0
          where id_linha_producao = 3"
}
# Line 4 (reader and scale): COM1 and COM2 of the station are pty pairs in a private device folder;
# the simulators hold the ends named COM1.sim and COM2.sim.
prepare_serial() {
    serial_dir=$state/serial
    mkdir -p "$serial_dir"
    export KORVA_SERIAL_DIR=$serial_dir
    local p
    for p in COM1 COM2; do
        spawn "socat-$p" socat "pty,raw,echo=0,link=$serial_dir/$p" "pty,raw,echo=0,link=$serial_dir/$p.sim"
    done
    wait_for 10 test -e "$serial_dir/COM1.sim" -a -e "$serial_dir/COM2.sim" || die "no pty pairs"
    sql "update korva_pcp.linha_producao set imprime_etiqueta_erro = 0 where id_linha_producao = 4"
}

# The host running a line unattended; $host_pid, its log $logs/host-N.log (N counts the starts).
host_starts=0
start_host() { # line, extra host options
    local line=$1
    shift
    host_starts=$((host_starts + 1))
    host_log=$logs/host-$host_starts.log
    KORVA_LABEL_PAUSE_MS=${KORVA_LABEL_PAUSE_MS:-0} spawn "host-$host_starts" \
        "${host_prefix[@]}" "$bin/korva-host" --db "${host_db:-$conninfo}" --station ESTACAO01 --line "$line" \
        --modeless "$@"
    host_pid=$last_pid
    wait_for 60 grep -q "line $line started" "$host_log" || {
        cat "$host_log" >&2
        die "the host did not start line $line"
    }
}
# KORVA_HOST_PREFIX runs the host under a tool that keeps its process (valgrind, env), split on blanks.
read -r -a host_prefix <<<"${KORVA_HOST_PREFIX:-}"
# The operator at the host's screen: a host started with QT_QPA_PLATFORM=vnc:port=P is a VNC server,
# and this presses one key there (X keysym, Return by default) as a VNC client, so a modal message
# window gets its acknowledgement the way a person gives it.
press_key() { # vnc port, [keysym]
    python3 - "$1" "${2:-0xff0d}" <<'PY'
import socket, struct, sys, time
port, key = int(sys.argv[1]), int(sys.argv[2], 0)
s = socket.create_connection(("127.0.0.1", port), timeout=10)
def read(n):
    b = b""
    while len(b) < n:
        chunk = s.recv(n - len(b))
        if not chunk:
            sys.exit("press_key: the VNC server closed the connection")
        b += chunk
    return b
version = read(12)
s.sendall(version)
if version >= b"RFB 003.007":
    types = read(read(1)[0])
    if 1 not in types:
        sys.exit("press_key: the VNC server wants authentication")
    s.sendall(b"\x01")
    if version >= b"RFB 003.008" and struct.unpack(">I", read(4))[0] != 0:
        sys.exit("press_key: refused")
elif struct.unpack(">I", read(4))[0] != 1:
    sys.exit("press_key: the VNC server wants authentication")
s.sendall(b"\x01")  # shared
w, h = struct.unpack(">HH", read(4))
read(16)
read(struct.unpack(">I", read(4))[0])
for down in (1, 0):
    s.sendall(struct.pack(">BBHI", 4, down, 0, key))
time.sleep(0.5)  # the server reads the key before it sees the connection close
s.close()
PY
}
# The host's exit code once it ended (within the seconds given; 124 when it did not).
wait_host() { # seconds
    local deadline=$((SECONDS + $1))
    while kill -0 "$host_pid" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            host_code=124
            return 0
        fi
        sleep 0.2
    done
    host_code=0
    wait "$host_pid" || host_code=$?
    forget "$host_pid"
}
stop_host() { # [seconds to wait, default 60]
    kill -TERM "$host_pid" 2>/dev/null || true
    wait_host "${1:-60}"
    if [ "$host_code" = 124 ]; then
        kill -KILL "$host_pid" 2>/dev/null || true
        wait_host 10
        host_code=124
    fi
}
host_crashed() { # a sanitizer report or a signal is a crash; a line that stopped by itself is not
    grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$logs"/host-*.log 2>/dev/null
}

# The pre-label a record is about. A box rejected before its pre-label was checked (a serial line's
# ERROR_0002, say) gets a record with no pre-label key; its record text (string_plc) still carries the
# pre-label number at positions 10-19.
record_box="coalesce(id_pre_etiqueta,
                     case when string_plc ~ '^[0-9]{19}' and substring(string_plc from 10 for 10) !~ '^0+$'
                          then substring(string_plc from 10 for 10)::numeric end)"

# --- the check ---------------------------------------------------------------------------------------

# Every pre-label first .. first+count-1 either has exactly one success record, exactly one box entry
# and exactly one label in the capture ("accepted"), or error records only, with no entry and no label
# ("rejected"). With allow_label_failure=1 a third end is the system's own for a label that could not
# print: one success record, one entry, its ERROR_9992 records and no label ("label failed"). Besides:
# no entry of the line since the run began without a record naming it, no label of a box that has no
# entry. Prints what it found and sets check_ok.
check() { # first, count, line, first entry key of the run
    local first=$1 count=$2 line=$3 since=$4
    local labels=$state/labels-$first.txt
    wait_for 30 labels_settled || say "check: CUPS still holds jobs: $(lpstat -o "$queue" 2>/dev/null | wc -l)"
    printed_boxes >"$labels"
    local out
    out=$(psql -X -q -A -t -F ' ' -v ON_ERROR_STOP=1 "$conninfo" <<SQL
create temp table etiqueta (numero_caixa text);
\\copy etiqueta from '$labels'
create index on etiqueta (numero_caixa);
analyze etiqueta;
create temp table registro as
select $record_box id, mensagem_erro, id_lote_entrada from korva_pcp.producao_automatica
 where $record_box between $first and $first::numeric + $count - 1;
create index on registro (id);
analyze registro;
create temp table desfecho as
with pre as (select n id from generate_series($first::numeric, $first::numeric + $count - 1) n),
     r as (
  select pre.id,
         (select count(*) from registro pa
           where pa.id = pre.id and pa.mensagem_erro = 'Gerado Lote Entrada') sucesso,
         (select count(*) from registro pa
           where pa.id = pre.id and pa.mensagem_erro is distinct from 'Gerado Lote Entrada') erros,
         (select string_agg(distinct coalesce(substring(pa.mensagem_erro from 'ERROR_[0-9]+'), 'other'), '+')
            from registro pa
           where pa.id = pre.id and pa.mensagem_erro is distinct from 'Gerado Lote Entrada') codigos,
         (select count(*) from korva_pcp.lote_entrada le
           where le.id_lote_entrada in (select pa.id_lote_entrada from registro pa where pa.id = pre.id)) entradas,
         (select count(*) from etiqueta e
           where e.numero_caixa in (select le.numero_caixa from korva_pcp.lote_entrada le
                                     where le.id_lote_entrada in (select pa.id_lote_entrada from registro pa
                                                                   where pa.id = pre.id))) etiquetas
    from pre)
select r.*,
       case when sucesso = 1 and entradas = 1 and etiquetas = 1 then 'accepted'
            when sucesso = 0 and entradas = 0 and etiquetas = 0 and erros > 0 then 'rejected'
            when ${allow_label_failure:-0} = 1 and sucesso = 1 and entradas = 1 and etiquetas = 0
                 and codigos like '%ERROR_9992%' then 'label_failed'
            when sucesso + erros = 0 then 'FAULT_no_record'
            else 'FAULT' end desfecho
  from r;
select 'outcome', desfecho, count(*), coalesce(string_agg(distinct codigos, ' '), '-')
  from desfecho group by desfecho order by desfecho;
select 'fault', id, 'success', sucesso, 'errors', erros, coalesce(codigos, '-'), 'entries', entradas,
       'labels', etiquetas
  from desfecho where desfecho like 'FAULT%' order by id limit 20;
select 'orphan_entries', count(*) from korva_pcp.lote_entrada le
 where le.id_linha_producao = $line and le.id_lote_entrada >= $since
   and not exists (select 1 from korva_pcp.producao_automatica pa where pa.id_lote_entrada = le.id_lote_entrada);
select 'stray_labels', count(*) from etiqueta e
 where not exists (select 1 from korva_pcp.lote_entrada le where le.numero_caixa = e.numero_caixa);
select 'labels', count(*) from etiqueta;
select 'counts', 'lost', count(*) filter (where sucesso + erros = 0),
       'doubled', count(*) filter (where sucesso > 1 or entradas > 1 or etiquetas > 1),
       'unlabelled', count(*) filter (where entradas >= 1 and etiquetas = 0)
  from desfecho;
SQL
    )
    say "$out" | sed 's/^/  /'
    check_ok=1
    if grep -q -E '^(outcome FAULT|fault )' <<<"$out"; then check_ok=0; fi
    if ! grep -q '^orphan_entries 0$' <<<"$out" || ! grep -q '^stray_labels 0$' <<<"$out"; then check_ok=0; fi
    counts=$(sed -n 's/^counts //p' <<<"$out")
}
# Seconds from now until the controller's log has more replies than it had: the line's standstill.
standstill_since() { # controller log name, replies before, start time (date +%s.%N)
    wait_for 120 at_least "$1" $(($2 + 1)) || {
        echo "over 120"
        return
    }
    seconds_since "$3"
}
seconds_since() { # start time (date +%s.%N): seconds from it to now, one decimal
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}
# The first entry key a run can write: entries of earlier runs are left out of its orphan count.
next_entry_key() {
    sql "select coalesce(max(id_lote_entrada), 0) + 1 from korva_pcp.lote_entrada"
}
