/*
 * Builds the security descriptor for files this program creates, and judges who owns an open file.
 * The constructor puts the current user's SID into an SDDL text and has Windows turn it into a
 * descriptor, which the object keeps until its destructor frees it. The attributes and the list
 * from dacl() point into that descriptor, so neither may be used once the object is gone. The
 * ownership check needs no such object: it reads the owner through the handle and passes both SIDs
 * on as text.
 */
#include "platform/windows/FileSecurity.h"

#include <memory>
#include <optional>
#include <string>

#include <aclapi.h>
#include <sddl.h>

#include "platform/SecurityRules.h"
#include "platform/windows/TokenUser.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {
namespace {

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity(Readers readers) {
    const std::optional<std::wstring> sid = wideFromUtf8(currentUserSid());
    if (!sid || sid->empty()) {
        // The last error may be zero here, which a caller would read as success, so a fixed code
        // takes its place.
        error_ = GetLastError() ? GetLastError() : ERROR_INVALID_SID;
        return;
    }
    // P: protected, so that nothing of the folder's rights is inherited.
    std::wstring sddl = L"D:P(A;;FA;;;" + *sid + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    if (readers == Readers::Users) sddl += L"(A;;FR;;;BU)";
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

PACL OwnerOnlySecurity::dacl() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted))
        return nullptr;
    return dacl;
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
    // The owner SID points into this descriptor, which must therefore live until sidText has read
    // it.
    const std::unique_ptr<void, LocalFreeDeleter> descriptor(rawDescriptor);
    const std::string ownerSid = sidText(owner);
    const std::string userSid = currentUserSid();
    if (ownerSid.empty() || userSid.empty()) {
        error = GetLastError() ? GetLastError() : ERROR_INVALID_SID;
        return false;
    }
    // The owners the start-up rights check trusts, TrustedInstaller among them: a log file it
    // owns (under Program Files) is the system's own, not another user's.
    return isTrustedSid(ownerSid, userSid);
}

}  // namespace tarnwick::platform
