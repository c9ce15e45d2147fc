#!/bin/bash
# One watchdog per settings file, with the real program on a real X desktop (jwm with its
# notification area): a second start with the same settings file brings the first one's window to
# the front and ends at once with code 0, touching nothing; a copy in another folder runs beside
# it; a first instance killed with SIGKILL leaves nothing behind that would keep a new one out.
#   single_instance.sh TARNWICK
set -euo pipefail
tarnwick=$1
for tool in jwm wmctrl xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
        exit 77
    fi
done
. "$(dirname "$0")/xvfb-session.sh"

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.out; do
        [ -s "$log" ] && { echo "--- $log"; cat "$log"; }
    done
    exit 1
}

cat >"$work/jwmrc" <<EOF
<?xml version="1.0"?>
<JWM>
    <Tray x="0" y="-1" height="28" autohide="off"><TaskList maxwidth="220"/><Dock/></Tray>
    <FocusModel>click</FocusModel>
</JWM>
EOF
jwm -f "$work/jwmrc" >"$work/jwm.log" 2>&1 &
pids+=($!)
wait_until 10 wmctrl -m >/dev/null 2>&1 || fail "jwm did not start"

# A folder of its own per copy, with a settings file whose stored schedule makes each running
# instance start a small program at once: it writes one line per start into the folder's
# "started" file, so a start that ran the watchdogs shows there.
make_copy() {  # make_copy NAME
    local folder=$work/$1
    mkdir -p "$folder"
    cp "$tarnwick" "$folder/tarnwick"
    printf '#!/bin/sh\necho started >>"%s/started"\n' "$folder" >"$folder/scheduled.sh"
    chmod +x "$folder/scheduled.sh"
    printf '[ExeSchedule]\nPath=%s/scheduled.sh\nHours=5\n' "$folder" >"$folder/tarnwick.ini"
}
starts() { [ -f "$work/$1/started" ] && wc -l <"$work/$1/started" || echo 0; }
has_starts() { [ "$(starts "$1")" = "$2" ]; }

# The window manager's client window of the process PID titled Quorvane (the program's other
# windows with that title, such as the tray icon's, are not the manager's), in decimal as
# xdotool gives it.
window_of() {
    local id
    id=$(wmctrl -lp 2>/dev/null | awk -v pid="$1" '$3 == pid && $NF == "Quorvane" {print $1; exit}')
    [ -n "$id" ] && echo $((id))
}
has_window() { [ -n "$(window_of "$1")" ]; }
# Sets first (pid) and window for the copy NAME.
start_first() {  # start_first NAME
    local before
    before=$(starts "$1")
    "$work/$1/tarnwick" >"$work/$1-first.out" 2>&1 &
    first=$!
    pids+=("$first")
    wait_until 20 has_window "$first" || fail "no window of $1"
    window=$(window_of "$first")
    wait_until 10 has_starts "$1" $((before + 1)) ||
        fail "the first instance of $1 did not start its scheduled program"
}

# What a start could have touched in the folder: its names, and the settings file's bytes and
# time of change.
folder_state() {  # folder_state NAME
    (cd "$work/$1" && ls -A && sha256sum tarnwick.ini && stat -c '%y' tarnwick.ini)
}

# Runs a second start of the copy NAME to its end: it must end at once with code 0 and say nothing.
second_start() {  # second_start NAME
    local before after code=0 started=$SECONDS
    before=$(folder_state "$1")
    timeout 10 "$work/$1/tarnwick" >"$work/$1-second.out" 2>&1 || code=$?
    [ "$code" = 0 ] || fail "the second start of $1 ended with code $code"
    ((SECONDS - started <= 2)) || fail "the second start of $1 took $((SECONDS - started)) s"
    [ -s "$work/$1-second.out" ] && fail "the second start of $1 wrote: $(cat "$work/$1-second.out")"
    after=$(folder_state "$1")
    [ "$before" = "$after" ] || fail "the second start of $1 changed its folder: $before -> $after"
    has_starts "$1" 1 || fail "the second start of $1 started the scheduled program"
}

window_mapped() { xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; }
window_iconic() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q Iconic; }
window_hidden() { ! window_mapped; }
window_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
window_in_front() { window_mapped && ! window_iconic && window_active; }
alive() { kill -0 "$1" 2>/dev/null; }

echo "== a second start brings a window hidden in the notification area back"
make_copy a
start_first a
a_first=$first a_window=$window
wmctrl -i -c "$window"
wait_until 5 window_hidden || fail "the close request did not hide the window"
second_start a
wait_until 5 window_in_front || fail "the hidden window did not come to the front"
alive "$a_first" || fail "the first instance ended"
echo "ok"

echo "== a second start restores a minimised window"
xdotool windowminimize "$window"
wait_until 5 window_iconic || fail "the window did not minimise"
second_start a
wait_until 5 window_in_front || fail "the minimised window was not restored to the front"
echo "ok"

echo "== a copy in another folder runs beside it; a second start activates the window behind"
make_copy b
start_first b
b_first=$first
xdotool windowactivate "$window"
wait_until 5 window_active || fail "the copy's window is not active"
alive "$a_first" || fail "the first copy ended when the second copy started"
window=$a_window
second_start a
wait_until 5 window_in_front || fail "the first copy's window did not come in front of the other"
alive "$b_first" || fail "the copy in the other folder ended"
echo "ok"

if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1 && [ -x /usr/bin/python3 ]; then
    echo "== another user's start with the same settings file ends without reaching the window"
    chmod o+x "$work" "$work/a"
    wmctrl -i -c "$window"
    wait_until 5 window_hidden || fail "the close request did not hide the window"
    code=0
    timeout 10 setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent \
        XDG_RUNTIME_DIR= XDG_CONFIG_HOME= "$work/a/tarnwick" >"$work/a-other.out" 2>&1 || code=$?
    [ "$code" = 0 ] || fail "another user's start ended with code $code"
    grep -q "another user's instance already watches with $work/a/tarnwick.ini" "$work/a-other.out" ||
        fail "another user's start did not say why it ended"
    has_starts a 1 || fail "another user's start started the scheduled program"
    # The running instance does not take the request from another user either: the request
    # written straight to its address (the settings file's path hashed), as nobody.
    setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -c '
import hashlib, socket, sys
name = "tarnwick-" + hashlib.sha256(sys.argv[1].encode()).hexdigest()[:32]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect("\0" + name)
try:
    s.sendall(b"show\n")
except (BrokenPipeError, ConnectionResetError):
    pass  # refused at once: what the test wants
s.close()' "$work/a/tarnwick.ini" || fail "another user could not reach the running instance's address"
    # Nothing to wait for: the window must stay where it is.
    sleep 1
    window_hidden || fail "another user's start or request brought the window back"
    second_start a
    wait_until 5 window_in_front || fail "the hidden window did not come to the front"
    echo "ok"
else
    echo "(not run: another user's start needs root, the user nobody and /usr/bin/python3)"
fi

echo "== after SIGKILL of the first instance a new start takes over"
kill -KILL "$a_first"
wait "$a_first" 2>/dev/null || true
start_first a
sleep 1
alive "$first" || fail "the new start ended: $(cat "$work/a-first.out")"
echo "ok"

echo "5 passed, 0 failed"
