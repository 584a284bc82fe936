# Run by scripts/test at the end: stops the private CUPS scheduler and removes the rig's folder.
state=${KORVA_TEST_STATE:?}/cups
if [ -f "$state/folder" ]; then
    dir=$(cat "$state/folder")
    [ -f "$dir/cupsd.pid" ] && kill "$(cat "$dir/cupsd.pid")" 2>/dev/null
    rm -f "$dir/cupsd.pid"
    # Only the folder the rig made; the scheduler may still be writing its last lines.
    case $dir in /tmp/korva-cups.*) sleep 0.2; rm -rf "$dir" ;; esac
    rm -f "$state/folder"
fi
true
