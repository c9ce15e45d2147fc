#pragma once

#include <windows.h>

namespace tarnwick::platform {

// The rights a file that this program creates is given in place of its folder's (a file in
// C:\Tarnwick would inherit Modify for Authenticated Users, who could then change what an
// elevated Tarnwick starts): full control for this user, SYSTEM and the Administrators, reading
// for Users where they may read it, nothing inherited. Made for one creation; attributes() is
// nullptr when the descriptor could not be made, and error() then tells why.
class OwnerOnlySecurity {
public:
    enum class Readers { Users, Nobody };

    explicit OwnerOnlySecurity(Readers readers = Readers::Users);
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
    // The access list alone, to set on a file found with other rights; nullptr without one.
    PACL dacl() const;
    DWORD error() const { return error_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
    DWORD error_ = 0;
};

// Whether the open file (opened with READ_CONTROL) belongs to an owner the rights check trusts
// (this user, the Administrators, SYSTEM, TrustedInstaller): anyone else could have made it
// lead elsewhere. False also when the owner cannot be
// read; `error` then holds the system's code, else 0.
bool ownedByUsOrTheSystem(HANDLE file, DWORD& error);

}  // namespace tarnwick::platform
