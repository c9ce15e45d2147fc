#pragma once

// A small runner for the Windows platform layer's test programs. The layer needs no Qt, and its
// tests link none either (statically linked, they need no DLL in the Wine prefix), so they use
// this in place of Qt Test: a list of named cases, checks that report the expression and its
// values, and a bounded wait that polls.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <windows.h>

namespace wintest {

struct Case {
    const char* name;
    std::function<void()> body;
};

inline int& failedChecks() {
    static int count = 0;
    return count;
}

template <typename T>
std::string shown(const T& value) {
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(value));
    else if constexpr (std::is_convertible_v<T, std::string_view>)
        return "\"" + std::string(std::string_view(value)) + "\"";
    else
        return "(not printable)";
}

inline bool check(bool ok, const char* expression, const char* file, int line) {
    if (!ok) {
        std::printf("    FAILED %s:%d: %s\n", file, line, expression);
        ++failedChecks();
    }
    return ok;
}

template <typename A, typename B>
bool checkEqual(const A& actual, const B& expected, const char* actualText,
                const char* expectedText, const char* file, int line) {
    if (actual == expected) return true;
    std::printf("    FAILED %s:%d: %s == %s\n      actual   %s\n      expected %s\n", file, line,
                actualText, expectedText, shown(actual).c_str(), shown(expected).c_str());
    ++failedChecks();
    return false;
}

// Polls the condition every 10 ms until it holds or the bound has passed; true when it held.
// The bound is generous: it only decides how long a failing test takes.
inline bool waitUntil(const std::function<bool()>& condition, DWORD boundMs = 30000) {
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

// Runs every case, or those named on the command line; 0 when all checks held.
inline int run(const std::vector<Case>& cases, int argc, char** argv) {
    int failedCases = 0;
    for (const Case& testCase : cases) {
        if (argc > 1) {
            bool chosen = false;
            for (int i = 1; i < argc; ++i)
                chosen = chosen || std::string_view(argv[i]) == testCase.name;
            if (!chosen) continue;
        }
        const int before = failedChecks();
        const ULONGLONG started = GetTickCount64();
        testCase.body();
        const bool passed = failedChecks() == before;
        if (!passed) ++failedCases;
        std::printf("%s %s (%llu ms)\n", passed ? "PASS" : "FAIL", testCase.name,
                    GetTickCount64() - started);
        std::fflush(stdout);
    }
    std::printf("%d of %zu cases failed\n", failedCases, cases.size());
    return failedCases == 0 ? 0 : 1;
}

}  // namespace wintest

// Each ends the case at the first failed check, as later checks would only repeat it.
#define CHECK(expression) \
    if (!::wintest::check(static_cast<bool>(expression), #expression, __FILE__, __LINE__)) return
#define CHECK_EQ(actual, expected) \
    if (!::wintest::checkEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)) return
