// Takes a guard of Tarnwick's first, as another program might, and holds it until it is ended:
//   guard_taker lock PATH READY    an exclusive lock on the whole file PATH (made when missing)
//   guard_taker mutex NAME READY   the named mutex NAME, made with an empty access list (nobody
//                                  else may open it) and owned, as an older guard was squatted
// Writes "held" into the file READY once it holds it; exits 1 when it cannot.
#include <string_view>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const std::wstring_view kind = argv[1];
    if (kind == L"lock") {
        const HANDLE file =
            CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        if (file == INVALID_HANDLE_VALUE ||
            !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                        MAXDWORD, &whole))
            return 1;
    } else if (kind == L"mutex") {
        SECURITY_DESCRIPTOR descriptor{};
        ACL empty{};
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !InitializeAcl(&empty, sizeof empty, ACL_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE))
            return 1;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
        const HANDLE mutex = CreateMutexW(&attributes, TRUE, argv[2]);
        if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    } else {
        return 2;
    }
    const HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (ready == INVALID_HANDLE_VALUE || !WriteFile(ready, "held", 4, &written, nullptr)) return 1;
    CloseHandle(ready);
    for (;;) Sleep(INFINITE);
}
