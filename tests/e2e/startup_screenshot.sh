#!/bin/bash
# Starts the real program on a private X display as a user would, waits for its window, takes a
# screenshot and checks the window's size, the settings file and the start-up time.
#   startup_screenshot.sh TARNWICK BARE_WINDOW OUTPUT_DIR
set -euo pipefail
tarnwick=$1 bare=$2 out=$3
. "$(dirname "$0")/xvfb-session.sh"
mkdir -p "$out"

# The program reads and writes its settings beside itself.
cp "$tarnwick" "$work/tarnwick"

start_and_time() {  # start_and_time TITLE COMMAND: prints milliseconds until the window shows
    local title=$1 t0 id
    shift
    t0=$(date +%s%N)
    "$@" >"$work/$title.log" 2>&1 &
    pids+=($!)
    id=$(wait_for_window "$title" 20) || { echo "no window '$title'"; cat "$work/$title.log"; exit 1; }
    echo $((($(date +%s%N) - t0) / 1000000)) "$id"
}

read -r bare_ms _ < <(start_and_time bare "$bare")
read -r ms window < <(start_and_time Quorvane "$work/tarnwick")
program=$(xdotool getwindowpid "$window")
echo "window after $ms ms (a bare Qt window: $bare_ms ms)"
# Nothing beyond the start-up sequence: the window comes up about as fast as an empty one. The
# limit catches a blocking step (a probe's 5 s bound, a hung bus) and leaves room for a machine
# busy with other tests; the benchmark measures the real ratio.
if ((ms > bare_ms * 3 + 3000)); then
    echo "FAIL: start-up took $ms ms against $bare_ms ms for a bare window"
    exit 1
fi

geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
echo "window ${width}x${height}"
[ "$width" = 560 ] && [ "$height" = 580 ] || { echo "FAIL: window is ${width}x${height}, not 560x580"; exit 1; }

sleep 0.5   # let the first frame be painted
import -window "$window" "$out/startup.png"
echo "screenshot: $out/startup.png"
# A painted window has more than a handful of colours (text, frames, the coloured status lines).
colours=$(convert "$out/startup.png" -format %k info:)
((colours > 20)) || { echo "FAIL: the window looks empty ($colours colours)"; exit 1; }

# At rest the program wakes only for its timers: a minute apart, so none in three seconds.
switches() { cat /proc/"$program"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
before=$(switches)
sleep 3
idle=$(($(switches) - before))
echo "wake-ups at rest in 3 s: $idle"
((idle <= 5)) || { echo "FAIL: the idle program woke $idle times in 3 s"; exit 1; }

[ -s "$work/tarnwick.ini" ] || { echo "FAIL: no settings file beside the program"; exit 1; }
grep -q '^\[ExePort\]' "$work/tarnwick.ini" || { echo "FAIL: settings file lacks [ExePort]"; cat "$work/tarnwick.ini"; exit 1; }
# The log's lines are in the log file beside it too, each with its date.
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  程序已启动，端口监控间隔：60 秒$' "$work/tarnwick.log" ||
    { echo "FAIL: the log file lacks the start line"; cat "$work/tarnwick.log"; exit 1; }
kill "$program"

# A settings file that cannot be written (a folder stands in its place): start-up shows the
# error box, titled after the executable, and the window comes up all the same.
mkdir -p "$work/locked/tarnwick.ini"
cp "$tarnwick" "$work/locked/tarnwick"
"$work/locked/tarnwick" >"$work/locked.log" 2>&1 &
locked=$!
pids+=($locked)
box=$(wait_for_window tarnwick 20) || { echo "FAIL: no error box at start-up"; cat "$work/locked.log"; exit 1; }
sleep 0.3
import -window "$box" "$out/startup-error.png"
echo "screenshot: $out/startup-error.png"
xdotool windowfocus --sync "$box" key Return
wait_for_window Quorvane 20 >/dev/null || { echo "FAIL: no window after the error box"; exit 1; }

# Shut-down (SIGTERM) while that box is still open ends the program; the window never shows.
# The first start ends first: a second one beside it would only bring its window to the front.
kill "$locked"
wait "$locked" 2>/dev/null || true
"$work/locked/tarnwick" >"$work/locked-term.log" 2>&1 &
ending=$!
pids+=($ending)
wait_for_window tarnwick 20 >/dev/null || { echo "FAIL: no error box at the second start"; exit 1; }
kill -TERM "$ending"
for _ in $(seq 100); do kill -0 "$ending" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$ending" 2>/dev/null; then
    echo "FAIL: still running ten seconds after SIGTERM during the start-up error box"
    exit 1
fi
wait "$ending"
code=$?
[ "$code" = 0 ] || { echo "FAIL: exit code $code after SIGTERM"; cat "$work/locked-term.log"; exit 1; }
echo "1 passed, 0 failed"
