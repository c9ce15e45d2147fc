#include "platform/windows/FileSecurity.h"

#include <memory>
#include <string>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

namespace tarnwick::platform {
namespace {

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The SID of this process's user, as GetTokenInformation gives it; empty on failure, with
// GetLastError() telling why.
std::vector<BYTE> tokenUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool read =
        size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
    const DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    if (!read) return {};
    return buffer;
}

PSID sidOf(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
    std::vector<BYTE> user = tokenUser();
    if (user.empty()) {
        error_ = GetLastError();
        return;
    }
    wchar_t* rawSid = nullptr;
    if (!ConvertSidToStringSidW(sidOf(user), &rawSid)) {
        error_ = GetLastError();
        return;
    }
    const std::unique_ptr<wchar_t, LocalFreeDeleter> sid(rawSid);
    // P: protected, so that nothing of the folder's rights is inherited.
    const std::wstring sddl =
        std::wstring(L"D:P(A;;FA;;;") + sid.get() + L")(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
        error_ = GetLastError();
        descriptor_ = nullptr;
        return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
    if (descriptor_) LocalFree(descriptor_);
}

bool ownedByUsOrTheSystem(HANDLE file, DWORD& error) {
    error = 0;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
    error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &rawDescriptor);
    if (error != ERROR_SUCCESS) return false;
    const std::unique_ptr<void, LocalFreeDeleter> descriptor(rawDescriptor);
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(owner, WinLocalSystemSid))
        return true;
    std::vector<BYTE> user = tokenUser();
    if (user.empty()) {
        error = GetLastError();
        return false;
    }
    return EqualSid(owner, sidOf(user)) != 0;
}

}  // namespace tarnwick::platform
