#!/usr/bin/env bash
# The Debian packages as a plant gets them: built with cpack from the build folder (the workstation's
# korva-producao and the test bench's korva-producao-tools), judged by lintian with its informational
# tags (no error; every tag left is one the README names), unpacked with dpkg-deb into a scratch folder,
# their layout, documentation and settings file checked; then the workstation's package alone installed
# with dpkg -i, its settings file given the plant's service, and the installed host, with no --db and no
# KORVA_DB, checks the demo station and runs a Torfresma line of a plant started by the tools' database
# scripts, fed by the tools' line simulator, labels through the rig's CUPS queue; then purged, and the
# machine is as it was. Nothing may come from the build folder. Without root, or when files of the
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

# --- the packages ---------------------------------------------------------------------------------
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} = 2 ] || fail "cpack made ${#debs[@]} packages, not 2: ${debs[*]}"
deb=$(ls "$scratch"/out/korva-producao_*.deb)
tools=$(ls "$scratch"/out/korva-producao-tools_*.deb)
[ -f "$deb" ] && [ -f "$tools" ] || fail "packages: ${debs[*]}"
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$tools" Version)" = "$version" ] || fail "the two packages' versions differ"
# Computed by dpkg-shlibdeps from what the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for d in adduser libc6 libstdc++6 libqt6widgets6 libqt6serialport6 libpq5 libcups2 libmodbus5; do
    grep -qxF "$d" <<<"$names" || fail "Depends lacks $d: $depends"
done
tr ',' '\n' <<<"$(dpkg-deb -f "$tools" Depends)" | grep -qx " *korva-producao (= $version)" ||
    fail "the tools do not depend on this korva-producao: $(dpkg-deb -f "$tools" Depends)"
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/korva/producao.conf ] ||
    fail "conffiles: $(dpkg-deb -I "$deb")"

for p in "$deb" "$tools"; do
    listing=$(dpkg-deb -c "$p")
    owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
    [ "$owners" = root/root ] || fail "$p: owners other than root/root: $owners"
    # No folder or file writable by group or others; only the settings file is closed to others.
    awk '$1 !~ /^l/ && $1 ~ /^.....w|^........w/ { bad = bad $0 "\n" } END { if (bad) { printf "%s", bad; exit 1 } }' \
        <<<"$listing" || fail "$p: writable by group or others"
done
grep -Eq '^-rw-r----- .* \./etc/korva/producao\.conf$' <<<"$(dpkg-deb -c "$deb")" || fail "settings file mode"
# A production workstation carries no test tool: no simulator, no throwaway cluster, no demo plant.
if dpkg-deb -c "$deb" | grep -E '_sim$|_sim\.1\.gz$|/plantdb/(start|stop|seed/|generate-history)'; then
    fail "the workstation's package holds test bench tools"
fi

# --- lintian, with its informational tags: no error; each tag left is named and explained in the README
lintian -I --fail-on error --no-tag-display-limit "$deb" "$tools" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian found errors"; }
for tag in $(sed -n 's/^[EWIP]: korva-producao[^:]*: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian.log" | sort -u); do
    grep -q "\`$tag\`" "$source_dir/README.md" ||
        { cat "$scratch/lintian.log" >&2; fail "lintian tag $tag is not explained in README.md"; }
done
if grep -q '^N: .*unused-override\|unused-override' "$scratch/lintian.log"; then fail "an unused lintian override"; fi
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$(sed -n 's/^KORVA_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")" ] ||
    fail "Maintainer is not the KORVA_PACKAGE_MAINTAINER setting: $(dpkg-deb -f "$deb" Maintainer)"

# Both unpacked into one tree, as a test bench has them.
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -x "$tools" "$scratch/root"
r=$scratch/root
# Documentation as Debian users expect it: copyright, changelog, a manual page per program; the README
# and the administrator's guide with the workstation.
for p in korva-producao korva-producao-tools; do
    doc=$r/usr/share/doc/$p
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
        fail "$p: no machine-readable copyright"
    zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^korva-producao ($version) " ||
        fail "$p: changelog does not start with this version"
done
doc=$r/usr/share/doc/korva-producao
cmp -s "$source_dir/README.md" "$doc/README.md" || fail "no README in $doc"
for f in "$source_dir"/docs/admin/*.md; do
    cmp -s "$f" "$doc/admin/$(basename "$f")" || fail "no $(basename "$f") in $doc/admin"
done
for f in korva-host-autostart.desktop 99-korva-serial.rules logrotate; do
    [ -s "$doc/examples/$f" ] || fail "no example $f"
done
for f in korva-host korva_line_sim korva_scale_sim korva_plc_sim; do
    zcat "$r/usr/share/man/man1/$f.1.gz" | grep -q "^\.TH ${f^^} " || fail "no manual page of $f"
done
# The host's page is an administrator's: every exit code, the environment, the files, examples.
page=$(zcat "$r/usr/share/man/man1/korva-host.1.gz")
for section in 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
    grep -q "^\.SH \"\?$section\"\?$" <<<"$page" || fail "the manual page of korva-host has no $section"
done
for code in 0 1 2 3 4 5 6 7 8 9; do
    grep -A1 '^\.TP' <<<"$page" | grep -qx "\.B $code" || fail "the manual page of korva-host lacks exit code $code"
done
for v in KORVA_DB KORVA_CONFIG; do grep -q "$v" <<<"$page" || fail "the manual page of korva-host lacks $v"; done
# migrate's page is written by hand, in section 8 (an administrator's command), with the workstation.
dpkg-deb -c "$deb" | grep -q '/man8/korva-plantdb-migrate\.8\.gz$' || fail "no manual page of migrate in $deb"
page=$(zcat "$r/usr/share/man/man8/korva-plantdb-migrate.8.gz")
for section in 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
    grep -q "^\.SH \"\?$section\"\?$" <<<"$page" || fail "the manual page of migrate has no $section"
done
desktop=$r/usr/share/applications/korva-host.desktop
grep -qx 'Exec=korva-host' "$desktop" || fail "desktop entry: $(cat "$desktop")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry"; fi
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
# build or source folders, its run path is its own folder only, and it carries the distribution's
# hardening (bind-now, fortified functions where it calls any).
for f in "$lib"/*; do
    out=$(env -u LD_LIBRARY_PATH ldd "$f") || fail "ldd $f"
    if grep -q 'not found' <<<"$out"; then fail "$f: $out"; fi
    if grep -Fq -e "$build" -e "$source_dir" <<<"$out"; then fail "$f links from the build: $out"; fi
    runpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [ -z "$runpath" ] || [ "$runpath" = '$ORIGIN' ] || fail "$f run path $runpath"
    dynamic=$(readelf -d "$f")
    grep -q 'BIND_NOW\|FLAGS.*NOW' <<<"$dynamic" || fail "$f is not bound at load (no -z now)"
done
grep -q '__fprintf_chk' <<<"$(readelf -W --dyn-syms "$lib/korva-host")" || fail "the host was built without _FORTIFY_SOURCE"

# The error sound: a WAV where the library looks for it by default.
wav=$r/usr/share/korva/Erro.wav
[ "$(head -c 4 "$wav")" = RIFF ] && [ "$(tail -c +9 "$wav" | head -c 8)" = WAVEfmt\  ] || fail "$wav is not a WAV"
[ "$(stat -c %s "$wav")" -gt 1000 ] || fail "$wav holds no sound"

# The database files, every SQL file of the source tree among them (across the two packages).
db=$r/usr/share/korva/plantdb
[ -x "$db/migrate" ] && [ -x "$db/start" ] && [ -x "$db/stop" ] || fail "no plantdb migrate/start/stop"
while read -r f; do
    rel=${f#"$source_dir"/plantdb/}
    cmp -s "$f" "$db/$rel" || fail "plantdb/$rel missing or different"
done < <(find "$source_dir/plantdb" -name '*.sql')
[ "$("$db/migrate" --list)" = "$("$source_dir/plantdb/migrate" --list)" ] ||
    fail "the packaged migrate lists other steps"
[ "$("$r/usr/sbin/korva-plantdb-migrate" --list)" = "$("$source_dir/plantdb/migrate" --list)" ] ||
    fail "korva-plantdb-migrate does not run the packaged migrate"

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
# The folders the package may create, those that exist, and the operators' group.
folders() {
    local f
    for f in /usr/lib/korva /usr/share/korva /usr/share/doc/korva-producao /etc/korva; do
        if [ -e "$f" ]; then echo "$f"; fi
    done
    getent group korva || true
}
# The test bench's tools stay unpacked: a workstation never installs them.
bench=$scratch/root
if [ $mode = installed ]; then
    before=$(mktemp /tmp/korva-package-before.XXXXXX)
    folders >"$before"
    installed=1
    dpkg_locked -i "$deb" >"$scratch/dpkg-i.log" || { cat "$scratch/dpkg-i.log" >&2; fail "dpkg -i"; }
    dpkg-query -W -f='${Status}' korva-producao | grep -q 'install ok installed' || fail "not installed"
    if dpkg-query -W korva-producao-tools >/dev/null 2>&1; then fail "the tools came with the workstation"; fi
    r=
    lib=/usr/lib/korva
    conf=/etc/korva/producao.conf
    [ "$(readlink -f /usr/bin/korva-host)" = /usr/lib/korva/korva-host ] || fail "/usr/bin/korva-host"
    man -w korva-host >/dev/null 2>&1 || [ -f /usr/share/man/man1/korva-host.1.gz ] || fail "man korva-host"
    # Readable by root and the operators' group only.
    [ "$(stat -c '%U:%G %a' "$conf")" = "root:korva 640" ] || fail "settings file: $(stat -c '%U:%G %a' "$conf")"
fi
"$r/usr/bin/korva-host" --version | grep -qx "korva-host ${version%-*}" ||
    fail "korva-host --version: $("$r/usr/bin/korva-host" --version 2>&1)"

# --- the packaged host, from its settings file alone, checks the station and runs a line ----------
conninfo=$("$bench/usr/share/korva/plantdb/start" "$scratch/pg" | tail -n 1)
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

# The administrator's one edit: the plant's service in the settings file's [database] group.
awk -v v="$conninfo" '/^#service =/ && !done { print "service = \"" v "\""; done = 1; next } { print }' \
    "$conf" >"$scratch/producao.conf"
cat "$scratch/producao.conf" >"$conf"
grep -q '^service = ' "$conf" || fail "no service line in $conf"
# The installed host reads /etc/korva/producao.conf; the unpacked one is told where its copy is.
settings=(-u KORVA_CONFIG)
[ $mode = installed ] || settings=(KORVA_CONFIG="$conf")

labels_before=$(find "$KORVA_CUPS_CAPTURE" -maxdepth 1 -type f -name 'job-*' | wc -l)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The station check of the line first: no display, no --db, no KORVA_DB; everything up, every row passes.
env -u LD_LIBRARY_PATH -u ClientName -u KORVA_DB -u DISPLAY -u QT_QPA_PLATFORM "${settings[@]}" \
    "$r/usr/bin/korva-host" --check --station ESTACAO01 --line 3 >"$scratch/check.log" 2>&1 ||
    { cat "$scratch/check.log" >&2; fail "the station check failed"; }
grep -q "^OK .*Configurações $conf — lido" "$scratch/check.log" || { cat "$scratch/check.log" >&2; fail "settings row"; }
grep -q '^OK .*Linha 3: controlador' "$scratch/check.log" || { cat "$scratch/check.log" >&2; fail "check rows"; }
grep -q "^OK .*Linha 3: impressora de etiquetas GENERIC ($KORVA_CUPS_QUEUE)" "$scratch/check.log" ||
    { cat "$scratch/check.log" >&2; fail "the printer row does not name its queue"; }

# The line, from the settings file alone as well; its other keys, commented out, leave the defaults.
env -u LD_LIBRARY_PATH -u ClientName -u KORVA_DB "${settings[@]}" QT_QPA_PLATFORM=offscreen KORVA_LABEL_PAUSE_MS=0 \
    "$r/usr/bin/korva-host" --station ESTACAO01 --line 3 --modeless >"$scratch/host.log" 2>&1 &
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

env -u LD_LIBRARY_PATH "$bench/usr/bin/korva_line_sim" torfresma --connect "127.0.0.1:$port" --interval 0 \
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
"$bench/usr/share/korva/plantdb/stop" "$scratch/pg" >/dev/null 2>&1 || true
if [ $mode = installed ]; then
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
    [ "$after" = "$(cat "$before")" ] || fail "folders or groups differ after the purge: $after"
    if dpkg-statoverride --list /etc/korva/producao.conf; then fail "the settings file's owner outlived the purge"; fi
    rm -f "$before"
fi
echo "packages $(basename "$deb") and $(basename "$tools"): lintian clean of errors, layout, documentation" \
    "and settings checked; the $mode host, from its settings file alone, passed the station check and" \
    "accepted 3 boxes, 3 labels"
