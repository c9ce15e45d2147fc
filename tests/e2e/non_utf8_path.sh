#!/bin/bash
# The real program in a folder whose name is no UTF-8 ends at once with code 2: it says so on
# standard error, naming the path with the byte it cannot show as "\xFF", and, on a display, in a
# box too; it writes nothing, neither beside itself nor in the current folder nor in the
# autostart folder, even with start at logon chosen.
#   non_utf8_path.sh TARNWICK
set -uo pipefail
tarnwick=$1
. "$(dirname "$0")/xvfb-session.sh"
passed=0 failed=0
check() {  # check WHAT COMMAND...
    if "${@:2}"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $1"
    fi
}
folder=$work/$'copy\xff'
# What the program prints, kept outside the folder that is watched for files.
streams=$(mktemp -d /tmp/tarnwick-streams.XXXXXX)
trap 'rm -rf "$streams"; cleanup' EXIT
mkdir -p "$folder" "$work/current"
cp "$tarnwick" "$folder/tarnwick"
# Start at logon chosen in a settings file that the program could not name anyway.
printf '[Options]\nStartAtLogon=1\n' >"$folder/tarnwick.ini"
expected="tarnwick：程序的路径不是 UTF-8 编码，程序无法从这里运行：$work/copy\\xFF/tarnwick（"
before=$(cd "$work" && find . -path ./xvfb.log -prune -o -print | LC_ALL=C sort | sha256sum)
unchanged() { [ "$(cd "$work" && find . -path ./xvfb.log -prune -o -print | LC_ALL=C sort | sha256sum)" = "$before" ]; }

# Without a display: standard error alone.
(cd "$work/current" && env -u DISPLAY "$folder/tarnwick" >"$streams/out" 2>"$streams/err")
code=$?
check "no display: exit code 2 (was $code)" [ "$code" = 2 ]
check "no display: the message names the path" grep -qF "$expected" "$streams/err"
check "no display: it says to move or rename it" grep -qF "移动或重命名为 UTF-8 编码的名称" "$streams/err"
check "no display: nothing written" unchanged

# On a display: the box as well, which ends the program when closed.
(cd "$work/current" && exec "$folder/tarnwick" >"$streams/out" 2>"$streams/err") &
pid=$!
pids+=("$pid")
box=$(wait_for_window Tarnwick 20)
check "display: a box titled Tarnwick" [ -n "$box" ]
check "display: the message on standard error before the box closes" grep -qF "$expected" "$streams/err"
check "display: nothing written while the box is open" unchanged
[ -n "$box" ] && { xdotool windowfocus "$box"; xdotool key --window "$box" Return; } 2>/dev/null
wait_until 10 bash -c '! kill -0 "$1" 2>/dev/null' _ "$pid"
wait "$pid"
code=$?
check "display: exit code 2 once the box is closed (was $code)" [ "$code" = 2 ]
check "display: nothing written" unchanged
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
