root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
"$root/plantdb/stop" "$KORVA_TEST_STATE/pg"
