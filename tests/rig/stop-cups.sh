# Run by scripts/test at the end: stops the private CUPS scheduler and the capture listener and removes
# the rig's folder.
state=${KORVA_TEST_STATE:?}/cups
if [ -f "$state/folder" ]; then
    dir=$(cat "$state/folder")
    for f in "$dir/cupsd.pid" "$dir/capture.pid"; do
        [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
        rm -f "$f"
    done
    # Only the folder the rig made; the scheduler may still be writing its last lines.
    case $dir in /tmp/korva-cups.*) sleep 0.2; rm -rf "$dir" ;; esac
    rm -f "$state/folder"
fi
true
