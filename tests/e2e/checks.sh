# Shared by the shell tests: checks that are counted, not fatal, so that one run tells every
# failure. Source it; end the test with `checks_summary`, whose status is the test's.

passed=0 failed=0
check() {  # check WHAT COMMAND...
    if "${@:2}"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $1"
    fi
}

checks_summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
