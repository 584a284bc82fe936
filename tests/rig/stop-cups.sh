# Run by scripts/test at the end: stops the private CUPS scheduler and the capture listener.
dir=${KORVA_TEST_STATE:?}/cups
for f in "$dir/cupsd.pid" "$dir/capture.pid"; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
    rm -f "$f"
done
true
