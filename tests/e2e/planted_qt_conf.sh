#!/bin/bash
# A qt.conf (or qt6.conf) put beside the program, which points Qt's plugins at a folder of its
# own, is not read: the program's embedded configuration comes first. A plain Qt program beside
# the same file does read it (and, finding no platform plugin there, aborts), so the file would
# work on a program without it.
#   planted_qt_conf.sh TARNWICK BARE_WINDOW
set -uo pipefail
tarnwick=$1 bare=$2
work=$(mktemp -d /tmp/tarnwick-qtconf.XXXXXX)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: XDG_CONFIG_HOME=$work/config
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tarnwick-no-system-bus
. "$(dirname "$0")/checks.sh"
# Waits for a command to succeed, polling, at most $1 seconds.
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

for name in qt.conf qt6.conf; do
    folder=$work/$name
    mkdir -p "$folder/planted"
    cp "$tarnwick" "$folder/tarnwick"
    cp "$bare" "$folder/bare_window"
    printf '[Paths]\nPlugins=%s\n' "$folder/planted" >"$folder/$name"

    timeout 20 "$folder/bare_window" >/dev/null 2>"$folder/bare.err"
    check "$name: a plain Qt program reads it and finds no platform plugin" \
        grep -q 'Could not find the Qt platform plugin' "$folder/bare.err"

    QT_DEBUG_PLUGINS=1 "$folder/tarnwick" >/dev/null 2>"$folder/tarnwick.err" &
    pid=$!
    started() { grep -q '程序已启动，端口监控间隔：60 秒' "$folder/tarnwick.log" 2>/dev/null; }
    check "$name: Tarnwick starts beside it" wait_for 30 started
    check "$name: Tarnwick looks for plugins where the installed Qt keeps them" \
        grep -q 'checking directory path ".*/qt6/plugins/platforms"' "$folder/tarnwick.err"
    check "$name: Tarnwick never looks in the planted folder" \
        bash -c '! grep -qF "$1" "$2"' _ "$folder/planted" "$folder/tarnwick.err"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
done
checks_summary
