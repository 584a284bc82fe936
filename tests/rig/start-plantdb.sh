# Sourced by scripts/test: a throwaway plant database for the whole run.
KORVA_TEST_PG=$("$root/plantdb/start" "$KORVA_TEST_STATE/pg" | tail -n 1)
export KORVA_TEST_PG
