#!/bin/bash
# The real program's reports in a real journal: in a mount namespace of its own, with tmpfs on
# /run/systemd and /run/log and systemd-journald started there, the program starts (offscreen)
# with a service manager it cannot reach and a watched program that is not there, and ends by
# SIGTERM; the journal then holds its start, the service down and not startable, the port down
# and the program not startable, and its end by a signal, each once. Run again without a
# journal: the program starts and ends as before, and says once on standard error that the
# system's log cannot be written.
#   journal_reports.sh TARNWICK
set -euo pipefail
tarnwick=$1
[ "$(id -u)" = 0 ] || { echo "needs root for a mount namespace"; exit 77; }
[ -x /lib/systemd/systemd-journald ] || { echo "no systemd-journald"; exit 77; }
if [ "${JOURNAL_REPORTS_INSIDE:-}" != 1 ]; then
    exec env JOURNAL_REPORTS_INSIDE=1 unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d)
journald=
cleanup() {
    [ -n "$journald" ] && kill "$journald" 2>/dev/null && wait "$journald" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mount -t tmpfs tmpfs /run/systemd
mount -t tmpfs tmpfs /run/log

fail() {
    echo "FAIL: $*"
    echo "--- output"; cat "$work/tarnwick.out" || true
    echo "--- journal"; cat "$work/journal.json" 2>/dev/null || true
    exit 1
}

cp "$tarnwick" "$work/tarnwick"
printf '[ExePort]\nPath=/nonexistent/watched\nPort=9\n[SQLServer]\nService=mssql-server\n' \
    >"$work/tarnwick.ini"

# Starts the program, waits for its start line, ends it by SIGTERM; its exit code must be 0.
run_program() {
    : >"$work/tarnwick.log"
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tarnwick-no-bus \
        "$work/tarnwick" >"$work/tarnwick.out" 2>&1 &
    local program=$! i
    for i in $(seq 200); do
        grep -q '程序已启动' "$work/tarnwick.log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q '程序已启动' "$work/tarnwick.log" || fail "the program did not log its start"
    # The first passes follow the start line.
    for i in $(seq 200); do
        grep -q '检测到端口 9 不通' "$work/tarnwick.log" && break
        sleep 0.05
    done
    kill -TERM "$program"
    local code=0
    wait "$program" || code=$?
    [ "$code" = 0 ] || fail "the program ended with code $code after SIGTERM"
}

# --- with a journal
/lib/systemd/systemd-journald &
journald=$!
for i in $(seq 100); do [ -S /run/systemd/journal/socket ] && break; sleep 0.05; done
[ -S /run/systemd/journal/socket ] || fail "journald did not start"
run_program
journalctl -D /run/log/journal -o json SYSLOG_IDENTIFIER=tarnwick >"$work/journal.json"
python3 - "$work/journal.json" "$work/tarnwick.ini" <<'PY' || fail "the journal's entries"
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1])]
events = [e["TARNWICK_EVENT"] for e in entries]
expected = ["1000", "1100", "1102", "1200", "1202", "1001"]
if events != expected:
    sys.exit(f"events {events}, expected {expected}")
by = {e["TARNWICK_EVENT"]: e for e in entries}
def want(event, field, value):
    got = by[event].get(field)
    if got != value:
        sys.exit(f"{event} {field}: {got!r}, expected {value!r}")
want("1000", "TARNWICK_SETTINGS", sys.argv[2])
want("1000", "TARNWICK_PORT", "9")
want("1000", "MESSAGE_ID", "21df957dea1944efb9b8a30d13219609")
want("1100", "PRIORITY", "4")
want("1102", "PRIORITY", "3")
want("1102", "TARNWICK_WATCH", "service")
want("1200", "TARNWICK_PATH", "/nonexistent/watched")
want("1202", "MESSAGE", "EXE 文件不存在，无法启动：/nonexistent/watched")
want("1001", "TARNWICK_REASON", "signal")
want("1001", "MESSAGE", "Tarnwick 停止监视：系统要求程序结束（终止信号）")
if not by["1102"].get("TARNWICK_CODE"):
    sys.exit("1102 without the system's code")
print("the journal holds", " ".join(events))
PY
kill "$journald"
wait "$journald" 2>/dev/null || true
journald=

# --- without a journal (no socket)
rm -rf /run/systemd/journal
run_program
n=$(grep -c "the system's log cannot be written, error code 2" "$work/tarnwick.out" || true)
[ "$n" = 1 ] || fail "told $n times that the system's log cannot be written"
echo "without a journal the program ran and ended as before, and said so once"
