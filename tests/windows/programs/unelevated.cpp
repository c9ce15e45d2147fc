// Runs a program as the same user without elevation: with the limited token that the system
// links to this process's elevated one (Wine runs programs elevated, as an administrator whom
// UAC elevated). Waits for it and returns its exit code.
//   unelevated PROGRAM [ARGUMENT...]   (the command line after this program's own name)
#include <string>

#include <windows.h>

int main() {
    // The command line after this program's name, as given.
    const wchar_t* rest = GetCommandLineW();
    bool quoted = false;
    for (; *rest && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest)
        if (*rest == L'"') quoted = !quoted;
    while (*rest == L' ' || *rest == L'\t') ++rest;
    if (!*rest) return 2;
    std::wstring commandLine = rest;

    HANDLE own = nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    HANDLE limited = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) ||
        !GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size) ||
        !DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                          TokenPrimary, &limited))
        return 3;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(limited, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &process))
        return 4;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 5;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
