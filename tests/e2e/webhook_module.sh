#!/bin/bash
# The real program maps the webhook's module (and with it Qt Network) only when [Notify] names an
# address: with a command alone it maps neither the module nor, once the executable no longer
# needs it itself, libQt6Network; with an address it maps both from its own folder; with the
# module gone from its folder the log says so once and the command still runs. Offscreen, each
# run ended by SIGTERM.
#   webhook_module.sh TARNWICK WEBHOOK_MODULE
set -euo pipefail
tarnwick=$1
module=$2
. "$(dirname "$0")/checks.sh"

work=$(mktemp -d)
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cp "$tarnwick" "$work/tarnwick"
cp "$module" "$work/"
module_name=$(basename "$module")
# The command: each run leaves a file.
mkdir "$work/runs"
printf '#!/bin/sh\n: > "%s/runs/$$"\n' "$work" >"$work/notify"
chmod 0755 "$work/notify"
# Nothing listens on port 9: a message would fail, which is not what is looked at here.
address=http://127.0.0.1:9/cgi-bin/webhook/send?key=e2e-token

# Starts the program with [Notify] as given, waits for its start line and keeps its maps in
# $work/maps, then ends it by SIGTERM.
run_with() {
    printf '[Notify]\n%s' "$1" >"$work/tarnwick.ini"
    : >"$work/tarnwick.log"
    rm -f "$work"/runs/*
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tarnwick-no-bus \
        "$work/tarnwick" >"$work/tarnwick.out" 2>&1 &
    program=$!
    local i
    for i in $(seq 200); do
        grep -q '程序已启动' "$work/tarnwick.log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q '程序已启动' "$work/tarnwick.log" || { echo "no start line"; cat "$work/tarnwick.out"; }
    # The command runs for the start's report.
    for i in $(seq 200); do
        [ -n "$(ls "$work/runs")" ] && break
        sleep 0.05
    done
    cp "/proc/$program/maps" "$work/maps"
    kill -TERM "$program"
    wait "$program" || true
    program=
}
maps_module() { grep -qF " $work/$module_name" "$work/maps"; }
maps_network() { grep -q '/libQt6Network\.so' "$work/maps"; }
logged() { grep -qF -- "$1" "$work/tarnwick.log"; }
command_ran() { [ -n "$(ls "$work/runs")" ]; }

run_with "Command=$work/notify"$'\n'
check "a command alone: the command runs" command_ran
check "a command alone: the module is not mapped" eval '! maps_module'
check "the executable does not need libQt6Network" \
    eval "! readelf -d '$work/tarnwick' | grep -q 'NEEDED.*libQt6Network'"
check "a command alone: libQt6Network is not mapped" eval '! maps_network'

run_with "Webhook=$address"$'\n'"Command=$work/notify"$'\n'
check "an address: it is taken" logged '已启用通知地址：127.0.0.1'
check "an address: the module is mapped from the program's folder" maps_module
check "an address: libQt6Network is mapped" maps_network
check "an address: the command runs" command_ran

rm "$work/$module_name"
run_with "Webhook=$address"$'\n'"Command=$work/notify"$'\n'
check "no module: one line names it" \
    test "$(grep -cF "无法加载通知模块：$work/$module_name，" "$work/tarnwick.log")" = 1
check "no module: the line ends as the others that drop a channel" \
    eval 'grep -F "无法加载通知模块：" "$work/tarnwick.log" | grep -q "，不发送通知$"'
check "no module: the command still runs" command_ran
check "no module: the token is not logged" eval '! grep -q e2e-token "$work/tarnwick.log"'

checks_summary || { echo "--- last log"; cat "$work/tarnwick.log"; exit 1; }
