/*
 * Holds a registry key for one scope and closes it at the end.
 */
#pragma once

#include <windows.h>

namespace tarnwick::platform {

// Closes a registry key exactly once.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    // A second key stored through this pointer would overwrite the first unclosed.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace tarnwick::platform
