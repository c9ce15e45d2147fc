#!/bin/bash
# Without a reachable display the program says so in one line and exits 1, instead of Qt's
# page of plugin advice and an abort.
#   no_display.sh TARNWICK
set -uo pipefail
tarnwick=$1
work=$(mktemp -d /tmp/tarnwick-nodisplay.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$tarnwick" "$work/tarnwick"
passed=0 failed=0
check() {  # check NAME EXPECTED-START ENV...
    local name=$1 expected=$2 code lines
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$work/tarnwick" >"$work/out" 2>"$work/err"
    code=$?
    lines=$(wc -l <"$work/err")
    if [ "$code" = 1 ] && [ "$lines" = 1 ] && grep -q "^$expected" "$work/err" && [ ! -s "$work/out" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name: exit $code, $lines lines:"
        cat "$work/err"
    fi
}
check "nothing set" "tarnwick: no display available"
check "X display not there" "tarnwick: cannot connect to the display (DISPLAY :97" DISPLAY=:97
check "Wayland display not there" "tarnwick: cannot connect to the display" WAYLAND_DISPLAY=tarnwick-none
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
