// Prints the full path of the program whose window is the foreground window, as Windows (or
// Wine) keeps it, or nothing when there is none. Wine does not hand a foreground window that is
// already shown on to the X window manager, so its own record is what can be read there.
#include <cstdio>

#include <windows.h>

int main() {
    DWORD process = 0;
    if (const HWND window = GetForegroundWindow()) GetWindowThreadProcessId(window, &process);
    const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) return 1;
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    const bool named = QueryFullProcessImageNameW(handle, 0, path, &length) != 0;
    CloseHandle(handle);
    if (!named) return 1;
    std::printf("%ls\n", path);
    return 0;
}
