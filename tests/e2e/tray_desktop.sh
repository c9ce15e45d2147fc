#!/bin/bash
# The tray icon on a real X desktop: jwm with its notification area (and trayer beside a bare
# jwm), the real program started as a user would, driven with the mouse and the window manager.
# Takes a screenshot at each step.
#   tray_desktop.sh TARNWICK OUTPUT_DIR [XSMP_LOGOUT]
# XSMP_LOGOUT, a small session manager of the tests, adds a log-off through the session.
set -euo pipefail
tarnwick=$1 out=$2 session_manager=${3:-}
for tool in jwm trayer wmctrl xprop convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
        exit 77
    fi
done
. "$(dirname "$0")/xvfb-session.sh"
mkdir -p "$out"
rm -f "$out"/tray-*.png

shot() {
    sleep 0.3 # let the last change be painted
    import -window root "$out/tray-$1.png"
    echo "screenshot: $out/tray-$1.png"
}
fail() {
    echo "FAIL: $*"
    local id
    for id in $(xdotool search --onlyvisible --class '^tarnwick$' 2>/dev/null); do
        echo "  window $id: $(xwininfo -id "$id" | awk '/Absolute|Width|Height/ {printf $NF " "}')"
    done
    import -window root "$out/tray-failure.png" 2>/dev/null || true
    exit 1
}

# A task list and, unless told otherwise, a notification area ("Dock") at the bottom.
write_jwm_config() {  # write_jwm_config FILE with-dock|without-dock
    local dock='<Dock/>'
    [ "$2" = with-dock ] || dock=''
    cat >"$1" <<EOF
<?xml version="1.0"?>
<JWM>
    <Tray x="0" y="-1" height="28" autohide="off"><TaskList maxwidth="220"/>$dock</Tray>
    <WindowStyle><Font>WenQuanYi Micro Hei-10</Font></WindowStyle>
    <TrayStyle><Font>WenQuanYi Micro Hei-10</Font></TrayStyle>
    <FocusModel>click</FocusModel>
</JWM>
EOF
}
start_jwm() {  # start_jwm with-dock|without-dock
    write_jwm_config "$work/jwmrc-$1" "$1"
    jwm -f "$work/jwmrc-$1" >"$work/jwm-$1.log" 2>&1 &
    jwm_pid=$!
    pids+=($jwm_pid)
    wait_until 10 wmctrl -m >/dev/null 2>&1 || { cat "$work/jwm-$1.log"; fail "jwm did not start"; }
}
stop_pid() {
    kill "$1"
    wait "$1" 2>/dev/null || true
}

# The program in a folder of its own, so its settings file lands there.
start_program() {  # start_program NAME: sets program (pid), window, folder
    folder=$work/$1
    mkdir -p "$folder"
    cp "$tarnwick" "$folder/tarnwick"
    "$folder/tarnwick" >"$work/$1.log" 2>&1 &
    program=$!
    program_started=$SECONDS
    pids+=($program)
    window=$(wait_for_window Quorvane 20) || { cat "$work/$1.log"; fail "no window"; }
}
# Ends the program's run: its exit code must be 0.
expect_program_ended() {
    wait_until 10 bash -c "! kill -0 $program 2>/dev/null" || fail "the program is still running"
    local code=0
    wait "$program" || code=$?
    [ "$code" = 0 ] || fail "the program ended with code $code"
}
expect_settings_written() {
    [ -s "$folder/tarnwick.ini" ] || fail "no settings file written at the end"
    grep -q '^\[ExePort\]' "$folder/tarnwick.ini" || fail "settings file lacks [ExePort]"
}

program_windows() {  # the program's top-level windows that are mapped
    xdotool search --onlyvisible --pid "$program" 2>/dev/null || true
}
window_type() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null || true; }
# The icon: the program's small override window that a notification area has embedded, so its
# parent is the tray's window, not the root. Without a tray Qt leaves it unmapped.
tray_icon() {
    local id
    for id in $(xdotool search --pid "$program" 2>/dev/null || true); do
        [ "$id" = "$window" ] && continue
        window_type "$id" | grep -q _KDE_NET_WM_WINDOW_TYPE_OVERRIDE || continue
        window_type "$id" | grep -q TOOLTIP && continue
        xwininfo -id "$id" | grep -q IsViewable || continue
        xwininfo -tree -id "$id" | grep -q 'Parent window id: .*(the root window)' && continue
        echo "$id"
        return 0
    done
    return 1
}
icon_embedded() { tray_icon >/dev/null; }
no_icon() { ! tray_icon >/dev/null; }
centre_of() {  # prints "X Y" of the middle of a window, or of row ROW of ROWS rows
    local info x y w h
    info=$(xwininfo -id "$1")
    x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    w=$(awk '/Width:/ {print $NF}' <<<"$info")
    h=$(awk '/Height:/ {print $NF}' <<<"$info")
    local row=${2:-1} rows=${3:-1}
    echo "$((x + w / 2)) $((y + h * (2 * row - 1) / (2 * rows)))"
}
# The balloon and the tool tip are tool-tip windows of the program.
tooltip_shown() {
    local id
    for id in $(program_windows); do
        window_type "$id" | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && return 0
    done
    return 1
}
no_tooltip() { ! tooltip_shown; }
popup_menu() {
    local id
    for id in $(program_windows); do
        [ "$id" = "$window" ] && continue
        [ "$id" = "$(tray_icon || true)" ] && continue
        window_type "$id" | grep -q TOOLTIP && continue
        echo "$id"
        return 0
    done
    return 1
}
# Right click on the icon, then a click on item ITEM of the two.
choose_from_tray_menu() {  # choose_from_tray_menu ITEM SHOT_NAME
    local icon menu
    icon=$(tray_icon) || fail "no icon in the tray"
    # shellcheck disable=SC2046
    xdotool mousemove $(centre_of "$icon") click 3
    wait_until 5 popup_menu >/dev/null || fail "no menu after a right click on the icon"
    menu=$(popup_menu)
    [ -n "$2" ] && shot "$2"
    # shellcheck disable=SC2046
    xdotool mousemove $(centre_of "$menu" "$1" 2) click 1
}
window_mapped() { xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; }
window_hidden() { ! window_mapped && ! wmctrl -l | grep -q "^$(printf '0x%08x' "$window")"; }
window_iconic() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'Iconic'; }
window_maximised() { xprop -id "$window" _NET_WM_STATE | grep -q MAXIMIZED; }
window_normal() { window_mapped && ! window_iconic && ! window_maximised; }
window_size() { xwininfo -id "$window" | awk '/Width:|Height:/ {printf $NF " "}'; }
window_has_size() { [ "$(window_size)" = "$1" ]; }
window_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
alive() { kill -0 "$program" 2>/dev/null; }
# Voluntary context switches of the program's main thread, where its event loop and every timer
# of it run: each one is a wake-up followed by a sleep.
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$program/status"; }
# jwm's close button, at the right end of the title bar.
click_close_button() {
    local info x y w
    info=$(xwininfo -id "$window")
    x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    w=$(awk '/Width:/ {print $NF}' <<<"$info")
    xdotool mousemove $((x + w - 10)) $((y - 10)) click 1
}

# Xvfb resets itself when its last client leaves, as between two window managers below; a
# client that stays keeps the display up.
xprop -root -spy >/dev/null 2>&1 &
pids+=($!)

echo "== a desktop with a notification area"
start_jwm with-dock
start_program tray
wait_until 10 icon_embedded || fail "the icon is not in the notification area"
shot 1-started
icon=$(tray_icon)
# shellcheck disable=SC2046
xdotool mousemove $(centre_of "$icon")
sleep 0.3
xdotool mousemove_relative 1 1 # a tool tip needs the pointer to move over the icon
wait_until 10 tooltip_shown || fail "no tool tip over the icon"
shot 2-tooltip
xdotool mousemove 500 400

normal_size=$(window_size)
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wait_until 5 window_maximised || fail "the window did not maximise"
wmctrl -i -c "$window"
wait_until 5 window_hidden || fail "the close request did not hide the window"
wait_until 5 tooltip_shown || fail "no balloon after the close request"
alive || fail "the program ended on a close request"
icon_embedded || fail "the icon left the tray on a close request"
shot 3-closed-balloon

# Hidden in the tray the program rests: no timer polls for the notification area. Measured once
# the balloon is gone and well before the first check pass, 60 s after the start.
xdotool mousemove 500 400
wait_until 15 no_tooltip || fail "the balloon stays"
before=$(wakeups)
sleep 12
after=$(wakeups)
alive || fail "the program ended while hidden"
echo "wake-ups of the main thread in 12 s hidden in the tray: $((after - before))"
if ((SECONDS - program_started < 55)); then
    # A poll every 3 s would wake it at least 4 times.
    ((after - before <= 2)) || fail "the program woke $((after - before)) times in 12 s hidden"
else
    echo "  (not judged: the measurement came too close to the first check pass)"
fi

choose_from_tray_menu 1 4-menu
wait_until 5 window_normal || fail "\"显示\" did not bring the window back in normal state"
wait_until 5 window_active || fail "\"显示\" did not bring the window to the front"
wait_until 5 window_has_size "$normal_size" ||
    fail "\"显示\" left the window at $(window_size), not its normal size $normal_size"
shot 5-shown

# The window's own close button: the balloon comes again.
xdotool mousemove 500 400
wait_until 15 no_tooltip || fail "the first balloon stays"
click_close_button
wait_until 5 window_hidden || fail "the close button did not hide the window"
wait_until 5 tooltip_shown || fail "no balloon after the second close request"
shot 6-closed-again

# "关闭" while hidden: the program ends without showing the window, saves, removes the icon.
rm "$folder/tarnwick.ini"
choose_from_tray_menu 2 7-menu-close
expect_program_ended
expect_settings_written
no_icon || fail "the icon is still in the tray"
shot 8-ended
echo "ok: close to the tray, \"显示\", \"关闭\""

echo "== SIGTERM, as at shut-down"
start_program sigterm
wait_until 10 icon_embedded || fail "the icon is not in the notification area"
rm "$folder/tarnwick.ini"
kill -TERM "$program"
expect_program_ended
expect_settings_written
no_icon || fail "the icon is still in the tray after SIGTERM"
echo "ok: SIGTERM ends the program as \"关闭\" does"

if [ -n "$session_manager" ]; then
    echo "== log-off through the session manager, with the window shown"
    folder=$work/logoff
    mkdir -p "$folder"
    cp "$tarnwick" "$folder/tarnwick"
    ICEAUTHORITY=$work/iceauthority "$session_manager" "$folder/tarnwick" >"$work/session.log" 2>&1 &
    manager=$!
    pids+=($manager)
    window=$(wait_for_window Quorvane 20) || { cat "$work/session.log"; fail "no window"; }
    program=$(xdotool getwindowpid "$window")
    wait_until 10 icon_embedded || fail "the icon is not in the notification area"
    wait_until 10 grep -q 'client registered' "$work/session.log" ||
        { cat "$work/session.log"; fail "the program did not join the session"; }
    rm "$folder/tarnwick.ini"
    shot 12-before-logoff
    kill -USR1 "$manager"
    code=0
    wait "$manager" || code=$?
    sed 's/^/  session: /' "$work/session.log"
    [ "$code" = 0 ] || fail "the log-off did not end the program in order"
    expect_settings_written
    wait_until 5 no_icon || fail "the icon is still in the tray after the log-off"
    shot 13-after-logoff
    echo "ok: log-off ends the program as \"关闭\" does"
fi

echo "== no notification area: a close request ends the program as \"关闭\" does"
stop_pid "$jwm_pid"
start_jwm without-dock
start_program notray
sleep 1
no_icon || fail "an icon is embedded although no notification area exists"
rm "$folder/tarnwick.ini"
wmctrl -i -c "$window"
expect_program_ended
expect_settings_written
echo "ok: without a notification area a close request ends the program"

echo "== a notification area that comes late, then goes while the window is hidden"
start_program latetray
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
    --transparent false >"$work/trayer.log" 2>&1 &
trayer_pid=$!
pids+=($trayer_pid)
wait_until 10 icon_embedded || fail "the icon did not appear when a notification area came"
wmctrl -i -c "$window"
wait_until 5 window_hidden || fail "with the late notification area a close request did not hide"
wait_until 5 tooltip_shown || fail "no balloon in the late notification area"
shot 10-late-tray-hidden
stop_pid "$trayer_pid"
wait_until 10 window_iconic || fail "the hidden window did not come back when the tray went away"
wmctrl -l | grep -q "^$(printf '0x%08x' "$window")" || fail "the minimised window is not in the task list"
shot 11-tray-gone-minimised
rm "$folder/tarnwick.ini"
wmctrl -i -c "$window"
expect_program_ended
expect_settings_written
echo "ok: the window comes back when the tray goes; then a close request ends the program"

echo "1 passed, 0 failed"
