#!/bin/bash
# The real program keeps an edit of its settings file made by hand while it runs: with the
# program started, Path= and Port= are changed in the file, and after SIGTERM (whose end saves
# the settings) the file holds the edits, byte for byte.
#   hand_edit_kept.sh TARNWICK
set -euo pipefail
tarnwick=$1
. "$(dirname "$0")/xvfb-session.sh"

fail() {
    echo "FAIL: $*"
    echo "--- tarnwick.ini"; cat "$work/tarnwick.ini" || true
    echo "--- output"; cat "$work/tarnwick.out" || true
    exit 1
}

cp "$tarnwick" "$work/tarnwick"
printf '; kept by hand\n[ExePort]\nPath=/nonexistent/watched\nPort=9000\n[ExeSchedule]\nPath=\nHours=5\n' \
    >"$work/tarnwick.ini"

"$work/tarnwick" >"$work/tarnwick.out" 2>&1 &
program=$!
pids+=("$program")
wait_for_window Quorvane 20 >/dev/null || fail "no window"
# The start line is logged after the start-up save.
started() { grep -q '程序已启动' "$work/tarnwick.log" 2>/dev/null; }
wait_until 20 started || fail "the program did not log its start"

sed -i -e 's|^Path=/nonexistent/watched$|Path=/nonexistent/手改|' -e 's|^Port=9000$|Port=9100|' \
    "$work/tarnwick.ini"
cp "$work/tarnwick.ini" "$work/edited.ini"
grep -q '^Port=9100$' "$work/edited.ini" || fail "the edit by hand did not take"

kill -TERM "$program"
code=0
wait "$program" || code=$?
[ "$code" = 0 ] || fail "the program ended with code $code after SIGTERM"
cmp -s "$work/tarnwick.ini" "$work/edited.ini" || fail "the end of the program undid the edit"
echo "the edit by hand is kept"
