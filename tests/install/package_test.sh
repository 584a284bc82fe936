#!/usr/bin/env bash
# The Debian package as a plant gets it: built with cpack from the build folder, judged by lintian (no
# error; every warning left is one the README names), unpacked with dpkg-deb into a scratch folder, its
# layout, documentation and settings file checked; then installed with dpkg -i, the installed host
# checks the demo station and runs a Torfresma line of a plant started by the installed database
# scripts, fed by the installed line simulator, labels through the rig's CUPS queue; then purged, and
# the machine is as it was. Nothing may come from the build folder. Without root, or when files of the
# package are already on this machine, the unpacked copy runs instead of an installed one.
#
#   package_test.sh BUILD_DIR SOURCE_DIR      (run by ctest; exit 77 = skipped: no CUPS rig)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "${2:?source folder}" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if [ -z "${KORVA_CUPS_CAPTURE:-}" ] || [ ! -d "$KORVA_CUPS_CAPTURE" ]; then
    echo "no CUPS rig (KORVA_CUPS_CAPTURE): run through scripts/test" >&2
    exit 77
fi

# The postgres user must reach the cluster folder inside it when run as root.
scratch=$(mktemp -d /tmp/korva-package.XXXXXX)
chmod 755 "$scratch"
pids=()
installed=0
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${r:-}/usr/share/korva/plantdb/stop" "$scratch/root/usr/share/korva/plantdb/stop"; do
        if [ -x "$p" ] && [ -d "$scratch/pg" ]; then "$p" "$scratch/pg" >/dev/null 2>&1 || true; fi
    done
    if [ $installed = 1 ]; then dpkg_locked --purge korva-producao >/dev/null 2>&1 || true; fi
    rm -rf "$scratch"
}
# dpkg waits for no one: another install on this machine (scripts/setup) is waited out.
dpkg_locked() {
    local i
    for i in $(seq 60); do
        if out=$(dpkg "$@" 2>&1); then return 0; fi
        grep -q 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
        sleep 2
    done
    echo "$out" >&2
    return 1
}
trap cleanup EXIT

# --- the package ----------------------------------------------------------------------------------
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
info=$(dpkg-deb -I "$deb")
control=$(dpkg-deb -f "$deb")
grep -q '^Package: korva-producao$' <<<"$control" || fail "package name: $control"
# Computed by dpkg-shlibdeps from what the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for d in libc6 libstdc++6 libqt6widgets6 libqt6serialport6 libpq5 libcups2 libmodbus5; do
    grep -qxF "$d" <<<"$names" || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/korva/producao.conf ] ||
    fail "conffiles: $info"

listing=$(dpkg-deb -c "$deb")
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "owners other than root/root: $owners"
# No folder or file writable by group or others; only the settings file is closed to others.
awk '$1 !~ /^l/ && $1 ~ /^.....w|^........w/ { bad = bad $0 "\n" } END { if (bad) { printf "%s", bad; exit 1 } }' \
    <<<"$listing" || fail "writable by group or others"
grep -Eq '^-rw-r----- .* \./etc/korva/producao\.conf$' <<<"$listing" || fail "settings file mode: $listing"

# --- lintian: no error; each warning left is named and explained in the README -------------------
lintian --fail-on error --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian found errors"; }
for tag in $(sed -n 's/^W: korva-producao[^:]*: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian.log" | sort -u); do
    grep -q "\`$tag\`" "$source_dir/README.md" ||
        { cat "$scratch/lintian.log" >&2; fail "lintian warning $tag is not explained in README.md"; }
done
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$(sed -n 's/^KORVA_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")" ] ||
    fail "Maintainer is not the KORVA_PACKAGE_MAINTAINER setting: $(dpkg-deb -f "$deb" Maintainer)"

dpkg-deb -x "$deb" "$scratch/root"
r=$scratch/root
# Documentation as Debian users expect it: copyright, changelog, a manual page per program.
doc=$r/usr/share/doc/korva-producao
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "no machine-readable copyright"
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^korva-producao ($(dpkg-deb -f "$deb" Version)) " ||
    fail "changelog does not start with this version"
for f in korva-host korva_line_sim korva_scale_sim korva_plc_sim; do
    zcat "$r/usr/share/man/man1/$f.1.gz" | grep -q "^\.TH ${f^^} " || fail "no manual page of $f"
done
if grep -rlF -e "$build" -e "$source_dir" "$r/usr/share" "$r/etc"; then fail "files name the build folder"; fi
lib=$r/usr/lib/korva
for f in korva-host korva_line_sim korva_scale_sim korva_plc_sim; do
    [ -f "$lib/$f" ] && [ -x "$lib/$f" ] || fail "no program $lib/$f"
    [ "$(readlink "$r/usr/bin/$f")" = "../lib/korva/$f" ] || fail "usr/bin/$f is not a link to ../lib/korva/$f"
done
for f in libkorva_producao.so libWTClient.so; do
    [ -f "$lib/$f" ] || fail "no library $lib/$f"
done

# Every installed program and library finds what it links without LD_LIBRARY_PATH, none of it in the
# build or source folders, and its run path is its own folder only.
for f in "$lib"/*; do
    out=$(env -u LD_LIBRARY_PATH ldd "$f") || fail "ldd $f"
    if grep -q 'not found' <<<"$out"; then fail "$f: $out"; fi
    if grep -Fq -e "$build" -e "$source_dir" <<<"$out"; then fail "$f links from the build: $out"; fi
    runpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [ -z "$runpath" ] || [ "$runpath" = '$ORIGIN' ] || fail "$f run path $runpath"
done

# The error sound: a WAV where the library looks for it by default.
wav=$r/usr/share/korva/Erro.wav
[ "$(head -c 4 "$wav")" = RIFF ] && [ "$(tail -c +9 "$wav" | head -c 8)" = WAVEfmt\  ] || fail "$wav is not a WAV"
[ "$(stat -c %s "$wav")" -gt 1000 ] || fail "$wav holds no sound"

# The database scripts, every SQL file of the source tree among them.
db=$r/usr/share/korva/plantdb
[ -x "$db/migrate" ] && [ -x "$db/start" ] && [ -x "$db/stop" ] || fail "no plantdb migrate/start/stop"
while read -r f; do
    rel=${f#"$source_dir"/plantdb/}
    cmp -s "$f" "$db/$rel" || fail "plantdb/$rel missing or different"
done < <(find "$source_dir/plantdb" -name '*.sql')
[ "$("$db/migrate" --list)" = "$("$source_dir/plantdb/migrate" --list)" ] ||
    fail "the packaged migrate lists other steps"

# The example settings: every key the library reads is there, commented out, none with a value that
# could be a secret.
conf=$r/etc/korva/producao.conf
[ "$(stat -c %a "$conf")" = 640 ] || fail "settings file mode $(stat -c %a "$conf")"
keys=$(grep -o 'pick("[a-z_]*"' "$source_dir/src/platform/installation_settings.cpp" | cut -d'"' -f2)
[ -n "$keys" ] || fail "no keys read from installation_settings.cpp"
for k in $keys; do
    grep -Eq "^#$k = ?" "$conf" || fail "settings file does not show the key $k"
done
if grep -Ev '^[[:space:]]*(#|;|\[|$)' "$conf"; then fail "settings file sets values"; fi

# --- installed with dpkg -i, as root, when nothing of the package is on this machine yet -----------
# One install at a time on a machine (several work trees may run this test at once).
exec 9>/tmp/korva-package-install.lock
flock 9
mode=unpacked
if [ "$(id -u)" = 0 ] && ! dpkg-query -W -f='${Status}' korva-producao 2>/dev/null | grep -q installed; then
    present=
    while read -r path; do
        if [ -e "/$path" ] || [ -L "/$path" ]; then present+=" /$path"; fi
    done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||')
    if [ -z "$present" ]; then mode=installed; else echo "already on this machine:$present; running unpacked"; fi
fi
# The folders the package may create, those that exist.
folders() {
    local f
    for f in /usr/lib/korva /usr/share/korva /usr/share/doc/korva-producao /etc/korva; do
        if [ -e "$f" ]; then echo "$f"; fi
    done
}
if [ $mode = installed ]; then
    before=$(mktemp /tmp/korva-package-before.XXXXXX)
    folders >"$before"
    installed=1
    dpkg_locked -i "$deb" >"$scratch/dpkg-i.log" || { cat "$scratch/dpkg-i.log" >&2; fail "dpkg -i"; }
    dpkg-query -W -f='${Status}' korva-producao | grep -q 'install ok installed' || fail "not installed"
    r=
    lib=/usr/lib/korva
    db=/usr/share/korva/plantdb
    conf=/etc/korva/producao.conf
    [ "$(readlink -f /usr/bin/korva-host)" = /usr/lib/korva/korva-host ] || fail "/usr/bin/korva-host"
    man -w korva-host >/dev/null 2>&1 || [ -f /usr/share/man/man1/korva-host.1.gz ] || fail "man korva-host"
fi
"$r/usr/bin/korva-host" --version | grep -qx "korva-host $(dpkg-deb -f "$deb" Version | cut -d- -f1)" ||
    fail "korva-host --version: $("$r/usr/bin/korva-host" --version 2>&1)"

# --- the packaged host checks the station and runs a line -----------------------------------------
conninfo=$("$db/start" "$scratch/pg" | tail -n 1)
sql() { psql -X -q -A -t -v ON_ERROR_STOP=1 "$conninfo" -c "$1"; }
port=
for p in $(shuf -i 20000-60000 -n 50); do
    if ! grep -qi ":$(printf '%04X' "$p") 00000000:0000 0A" /proc/net/tcp; then
        port=$p
        break
    fi
done
[ -n "$port" ] || fail "no free port"
sql "update korva_pcp.linha_producao set port_automatizacao = $port where id_linha_producao = 3"

labels_before=$(find "$KORVA_CUPS_CAPTURE" -maxdepth 1 -type f -name 'job-*' | wc -l)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The station check of the line first: everything up, every row passes.
env -u LD_LIBRARY_PATH -u ClientName KORVA_CONFIG="$conf" \
    "$r/usr/bin/korva-host" --db "$conninfo" --check --station ESTACAO01 --line 3 >"$scratch/check.log" 2>&1 ||
    { cat "$scratch/check.log" >&2; fail "the station check failed"; }
grep -q '^OK .*Linha 3: controlador' "$scratch/check.log" || { cat "$scratch/check.log" >&2; fail "check rows"; }

# The packaged settings file: all commented out, it must leave the library its defaults.
env -u LD_LIBRARY_PATH -u ClientName QT_QPA_PLATFORM=offscreen KORVA_LABEL_PAUSE_MS=0 KORVA_CONFIG="$conf" \
    "$r/usr/bin/korva-host" --db "$conninfo" --station ESTACAO01 --line 3 --modeless >"$scratch/host.log" 2>&1 &
host=$!
pids+=($host)
for _ in $(seq 300); do
    grep -q "line 3 started" "$scratch/host.log" && break
    kill -0 $host 2>/dev/null || break
    sleep 0.1
done
grep -q "line 3 started" "$scratch/host.log" || { cat "$scratch/host.log" >&2; fail "the line did not start"; }

# The library and the tag client library the host runs are the unpacked ones.
maps=$(cat "/proc/$host/maps")
grep -Fq "$lib/libkorva_producao.so" <<<"$maps" || fail "the host did not load $lib/libkorva_producao.so"
if grep -Fq -e "$build/" -e "$source_dir/" <<<"$maps"; then fail "the host mapped files of the build"; fi

env -u LD_LIBRARY_PATH "$r/usr/bin/korva_line_sim" torfresma --connect "127.0.0.1:$port" --interval 0 \
    --generate 1001:3000000001:15000:5 --count 3 >"$scratch/sim.log" 2>&1 ||
    { cat "$scratch/sim.log" "$scratch/host.log" >&2; fail "line simulator"; }
kill -TERM $host
status=0
wait $host || status=$?
[ $status = 0 ] || { cat "$scratch/host.log" >&2; fail "host exit code $status"; }

[ "$(grep -c '200: Transação OK' "$scratch/sim.log")" = 3 ] || { cat "$scratch/sim.log" >&2; fail "replies"; }
[ "$(sql "select string_agg(pa.id_pre_etiqueta || ':' || le.quantidade || ':' || le.id_linha_producao, ','
                            order by le.id_lote_entrada)
            from korva_pcp.lote_entrada le
            join korva_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada")" = \
    "3000000001:5:3,3000000002:5:3,3000000003:5:3" ] || fail "entries: $(sql 'table korva_pcp.lote_entrada')"

# One label a box reached the printer.
for _ in $(seq 300); do
    labels=$(find "$KORVA_CUPS_CAPTURE" -maxdepth 1 -type f -name 'job-*' | wc -l)
    [ $((labels - labels_before)) -ge 3 ] && break
    sleep 0.1
done
[ $((labels - labels_before)) = 3 ] || fail "$((labels - labels_before)) labels printed, not 3"
for f in $(find "$KORVA_CUPS_CAPTURE" -maxdepth 1 -type f -name 'job-*' | sort | tail -n 3); do
    grep -q '\^XA' "$f" || fail "label $f is not ZPL"
done

# --- removed cleanly: the machine is as it was ----------------------------------------------------
if [ $mode = installed ]; then
    "$db/stop" "$scratch/pg" >/dev/null 2>&1 || true
    rm -rf "$scratch/pg"
    dpkg_locked -r korva-producao >/dev/null || fail "dpkg -r"
    [ -f /etc/korva/producao.conf ] || fail "dpkg -r took the conffile, which only a purge removes"
    dpkg_locked --purge korva-producao >/dev/null || fail "dpkg --purge"
    installed=0
    if dpkg-query -W korva-producao >/dev/null 2>&1; then fail "dpkg still knows korva-producao"; fi
    left=
    while read -r path; do
        if [ -e "/$path" ] || [ -L "/$path" ]; then left+=" /$path"; fi
    done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||')
    [ -z "$left" ] || fail "left behind:$left"
    after=$(folders)
    [ "$after" = "$(cat "$before")" ] || fail "folders differ after the purge: $after"
    rm -f "$before"
fi
echo "package $(basename "$deb"): lintian clean of errors, layout, documentation and settings checked;" \
    "the $mode host passed the station check and accepted 3 boxes, 3 labels"
