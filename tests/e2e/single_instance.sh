#!/bin/bash
# One watchdog per settings file, with the real program on a real X desktop (jwm with its
# notification area): a second start with the same settings file brings the first one's window to
# the front and ends at once with code 0, touching nothing; a copy in another folder runs beside
# it; a start whose first instance holds the guard but cannot be reached says so in a box, or
# ends quietly when started at logon; another user can neither take the guard nor, by taking
# the instance's address first, keep it from running; the guard holds across network
# namespaces; a first instance killed with SIGKILL leaves nothing behind that would keep a new
# one out.
#   single_instance.sh TARNWICK LOCK_HOLDER ADDRESS_SQUATTER
set -euo pipefail
tarnwick=$1 lock_holder=$2 squatter=$3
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

# The box of the process PID: its window titled as the program's boxes are, after the
# executable.
box_of() {
    wmctrl -lp 2>/dev/null | awk -v pid="$1" '$3 == pid && $NF == "tarnwick" {print $1; exit}'
}
has_box() { [ -n "$(box_of "$1")" ]; }

# A start of the copy NAME (with ARGS) that finds the guard taken and its holder out of reach:
# it must show its box, touch nothing, say LINE on standard error, and end with code 0 once
# the box is closed. Command words before "--" run it (another user, another namespace).
refused_start() {  # refused_start NAME LINE [PREFIX... --] [ARGS...]
    local name=$1 line=$2 before after started prefix=() code=0
    shift 2
    if [[ " $* " == *" -- "* ]]; then
        while [ "$1" != -- ]; do prefix+=("$1"); shift; done
        shift
    fi
    before=$(folder_state "$name")
    started=$(starts "$name")
    "${prefix[@]}" "$work/$name/tarnwick" "$@" >"$work/$name-refused.out" 2>&1 &
    local pid=$!
    wait_until 10 has_box "$pid" || fail "the refused start of $name showed no box"
    wmctrl -i -c "$(box_of "$pid")"
    wait_until 5 bash -c "! kill -0 $pid 2>/dev/null" || fail "closing the box did not end the start"
    wait "$pid" || code=$?
    [ "$code" = 0 ] || fail "the refused start of $name ended with code $code"
    grep -qF "$line" "$work/$name-refused.out" || fail "the refused start of $name did not say: $line"
    after=$(folder_state "$name")
    [ "$before" = "$after" ] || fail "the refused start of $name changed its folder: $before -> $after"
    has_starts "$name" "$started" || fail "the refused start of $name started the scheduled program"
}

# The same start at logon: it ends by itself, with code 0 and no box, within the hand-over time.
quiet_start() {  # quiet_start NAME LINE [PREFIX...]
    local name=$1 line=$2 began=$SECONDS code=0 started
    shift 2
    started=$(starts "$name")
    timeout 10 "$@" "$work/$name/tarnwick" --logon >"$work/$name-quiet.out" 2>&1 || code=$?
    [ "$code" = 0 ] || fail "the start of $name at logon ended with code $code"
    ((SECONDS - began <= 6)) || fail "the start of $name at logon took $((SECONDS - began)) s"
    grep -qF "$line" "$work/$name-quiet.out" || fail "the start of $name at logon did not say: $line"
    has_starts "$name" "$started" || fail "the start of $name at logon started the scheduled program"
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
# Made for its owner alone: whoever could read it could lock it first.
[ "$(stat -c '%a' "$work/a/tarnwick.ini.lock")" = 600 ] ||
    fail "the lock file's rights are $(stat -c '%a' "$work/a/tarnwick.ini.lock")"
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

echo "== a start whose first instance holds the guard and does not answer shows a box"
# The guard's lock file held by another program of the test, as by an instance that hangs.
make_copy c
"$lock_holder" "$work/c/tarnwick.ini.lock" write >"$work/holder.log" 2>&1 &
pids+=($!)
wait_until 5 grep -q held "$work/holder.log" || fail "the test could not lock the lock file"
refused_start c "another instance holds $work/c/tarnwick.ini but does not answer; this one ends."
echo "ok"

echo "== the same start at logon ends without a box"
quiet_start c "another instance holds $work/c/tarnwick.ini but does not answer; this one ends."
echo "ok"

# The address under which the instances of a settings file meet: the path hashed.
address_of() { printf 'tarnwick-%s' "$(printf '%s' "$1" | sha256sum | cut -c1-32)"; }

if [ "$(id -u)" = 0 ] && [ -x /usr/bin/python3 ] && command -v useradd >/dev/null; then
    # A second local user of the test's own.
    other=tw-e2e-$$
    useradd --system --no-create-home --user-group "$other" || fail "useradd $other failed"
    # Removed after its processes, which would keep userdel from it.
    trap 'cleanup; userdel "$other" || true' EXIT
    as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups
              env HOME=/nonexistent XDG_RUNTIME_DIR= XDG_CONFIG_HOME=)
    chmod o+x "$work"

    echo "== another user's start with the same settings file ends without reaching the window"
    chmod o+x "$work/a"
    wmctrl -i -c "$window"
    wait_until 5 window_hidden || fail "the close request did not hide the window"
    refused_start a "another user's instance already watches with $work/a/tarnwick.ini; this one ends." \
        "${as_other[@]}" --
    quiet_start a "another user's instance already watches with $work/a/tarnwick.ini; this one ends." \
        "${as_other[@]}"
    has_starts a 1 || fail "another user's start started the scheduled program"
    # The running instance does not take the request from another user either: the request
    # written straight to its address (the settings file's path hashed), as that user.
    "${as_other[@]}" /usr/bin/python3 -c '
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

    echo "== another user who takes the address first does not keep the first start from running"
    make_copy s
    chmod o+x "$work/s"
    : >"$work/squatter.log"
    "${as_other[@]}" "$squatter" "$(address_of "$work/s/tarnwick.ini")" bind >"$work/squatter.log" 2>&1 &
    squatting=$!
    pids+=("$squatting")
    wait_until 5 grep -q bound "$work/squatter.log" || fail "the other user could not bind the address"
    start_first s
    s_first=$first
    sleep 1
    alive "$s_first" || fail "the first start ended: $(cat "$work/s-first.out")"
    grep -qF "a later start with $work/s/tarnwick.ini cannot bring this window to the front." \
        "$work/s-first.out" || fail "the first start did not say that it cannot be reached"
    # A later start cannot reach it, and says so; the guard keeps it out all the same.
    quiet_start s "another instance holds $work/s/tarnwick.ini but does not answer; this one ends."
    kill "$squatting"
    wait "$squatting" 2>/dev/null || true
    "${as_other[@]}" "$squatter" "$(address_of "$work/s/tarnwick.ini")" listen \
        >"$work/listening-squatter.log" 2>&1 &
    pids+=($!)
    wait_until 5 grep -q bound "$work/listening-squatter.log" ||
        fail "the other user could not listen at the address"
    refused_start s "another instance holds $work/s/tarnwick.ini, and another user's program \
answers at its address; this one ends."
    alive "$s_first" || fail "the first instance ended"
    echo "ok"
else
    echo "(not run: another user's starts need root, useradd and /usr/bin/python3)"
fi

if [ "$(id -u)" = 0 ]; then
    echo "== a second start in another network namespace is refused all the same"
    # Abstract socket addresses are per network namespace; the lock file is not.
    refused_start a "another instance holds $work/a/tarnwick.ini but does not answer; this one ends." \
        unshare -n --
    alive "$a_first" || fail "the first instance ended"
    echo "ok"
else
    echo "(not run: another network namespace needs root)"
fi

echo "== after SIGKILL of the first instance a new start takes over"
kill -KILL "$a_first"
wait "$a_first" 2>/dev/null || true
start_first a
sleep 1
alive "$first" || fail "the new start ended: $(cat "$work/a-first.out")"
echo "ok"

echo "all passed"
