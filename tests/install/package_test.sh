#!/usr/bin/env bash
# The Debian package as a plant gets it: built with cpack from the build folder, unpacked with
# dpkg-deb into a scratch folder, its layout and settings file checked, then the unpacked host runs a
# Torfresma line of a plant started by the unpacked database scripts, fed by the unpacked line
# simulator, labels through the rig's CUPS queue. Nothing may come from the build folder.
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
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -x "$scratch/root/usr/share/korva/plantdb/stop" ]; then
        "$scratch/root/usr/share/korva/plantdb/stop" "$scratch/pg" >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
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

dpkg-deb -x "$deb" "$scratch/root"
r=$scratch/root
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
[ -x "$db/start" ] && [ -x "$db/stop" ] || fail "no plantdb start/stop"
for f in "$source_dir"/plantdb/sql/*.sql "$source_dir"/plantdb/seed/*.sql "$source_dir"/plantdb/generate-history.sql; do
    rel=${f#"$source_dir"/plantdb/}
    cmp -s "$f" "$db/$rel" || fail "plantdb/$rel missing or different"
done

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

# --- the unpacked host runs a line ----------------------------------------------------------------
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
echo "package $(basename "$deb"): layout and settings checked; the unpacked host accepted 3 boxes, 3 labels"
