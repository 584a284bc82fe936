# Sourced by scripts/test: a private CUPS scheduler (own folders, loopback and a socket in its folder
# only) with a raw queue whose device, a backend of ours, writes each job to its own file in a capture
# folder, so tests compare the exact bytes a printer gets.
# Exports CUPS_SERVER (for libcups and the lp tools), KORVA_CUPS_QUEUE, KORVA_CUPS_CAPTURE and
# KORVA_CUPS_DIR (the rig's folder: pid files, logs).
# The rig lives in a short folder of its own under /tmp, named in $KORVA_TEST_STATE/cups/folder: a
# socket path must fit in 107 bytes, and the scheduler's configuration and the device URI take paths
# without blanks.
korva_cups_start() {
    local state=$KORVA_TEST_STATE/cups
    local queue=KORVA_GENERIC
    local f dir
    if [ -f "$state/folder" ]; then
        dir=$(cat "$state/folder")
        if [ -f "$dir/cupsd.pid" ]; then kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true; fi
        case $dir in /tmp/korva-cups.*) rm -rf "$dir" ;; esac
    fi
    rm -rf "$state"
    mkdir -p "$state"
    dir=$(mktemp -d /tmp/korva-cups.XXXXXX)
    echo "$dir" >"$state/folder"
    mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,capture,bin/backend}
    chmod 0755 "$dir" "$dir"/etc "$dir"/bin "$dir"/bin/backend

    # A free loopback port for the scheduler.
    local port p
    for p in $(shuf -i 20000-60000 -n 40); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            port=$p
            break
        fi
    done

    # The printer is a backend of ours writing each job to the capture folder (0700 and owned by the
    # user that runs the scheduler, so it runs as that user).
    ${CC:-cc} -O2 -o "$dir/bin/backend/capture" "$(dirname "${BASH_SOURCE[0]}")/capture-backend.c" || return 1
    chmod 0700 "$dir/bin/backend/capture"
    for f in /usr/lib/cups/*; do
        if [ "$(basename "$f")" != backend ]; then ln -s "$f" "$dir/bin/"; fi
    done

    cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
User lp
Group lp
SystemGroup root
FileDevice No
Sandboxing relaxed
CONF
    # No job history: a scheduler keeping one stops answering for 20-80 ms once a second while jobs
    # flow, and nothing reads it.
    cat >"$dir/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $dir/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultShared No
ErrorPolicy retry-job
JobRetryInterval 1
JobRetryLimit 20
PreserveJobFiles No
PreserveJobHistory No
MaxJobs 0
<Location />
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

    /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" 2>>"$dir/log/cupsd.log" &
    echo $! >"$dir/cupsd.pid"

    # The queue is the only default: a user default from the environment would override it.
    unset PRINTER LPDEST
    export CUPS_SERVER=$dir/cups.sock
    export KORVA_CUPS_QUEUE=$queue
    export KORVA_CUPS_CAPTURE=$dir/capture
    export KORVA_CUPS_DIR=$dir
    local i
    for i in $(seq 100); do
        if [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ]; then break; fi
        if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then break; fi
        sleep 0.05
    done
    lpadmin -p "$queue" -E -v "capture:$dir/capture" 2>>"$dir/log/cupsd.log" &&
        lpadmin -d "$queue" &&
        cupsenable "$queue" && cupsaccept "$queue" || {
        echo "start-cups: the private CUPS scheduler did not come up; see $dir/log" >&2
        return 1
    }
}
korva_cups_start
