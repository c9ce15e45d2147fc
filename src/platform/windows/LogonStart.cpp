#include <memory>
#include <string>

#include <windows.h>

#include "platform/windows/RegistryKey.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

// Start at logon on Windows: a value of the current user's Run key, which Explorer reads at each
// logon of that user. The value's name is the entry's name, its data the quoted program.

namespace tarnwick::platform {
namespace {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RunKeyLogonStart final : public LogonStart {
public:
    bool add(const std::string& name, const std::string& executable,
             const std::string& argument) override {
        const auto valueName = wideFromUtf8(name);
        const auto program = wideFromUtf8(executable);
        const auto wideArgument = wideFromUtf8(argument);
        if (!valueName || !program || !wideArgument) return fail(GetLastError());
        // Quoted, so that a path with blanks is one program and not a program and arguments;
        // the argument is the program's own, a word without blanks or quotes.
        const std::wstring data = L"\"" + *program + L"\" " + *wideArgument;
        RegistryKey run;
        // The Run key is there on every installed Windows; made if a profile lacks it.
        if (const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                                   KEY_SET_VALUE, nullptr, run.out(), nullptr);
            status != ERROR_SUCCESS)
            return fail(static_cast<DWORD>(status));
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        if (const LSTATUS status =
                RegSetValueExW(run.get(), valueName->c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()), bytes);
            status != ERROR_SUCCESS)
            return fail(static_cast<DWORD>(status));
        return true;
    }

    bool remove(const std::string& name) override {
        const auto valueName = wideFromUtf8(name);
        if (!valueName) return fail(GetLastError());
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, valueName->c_str());
        // No Run key, or no such value in it: there is no entry to remove.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return fail(static_cast<DWORD>(status));
        return true;
    }

    // Explorer starts whatever path a Windows file name can hold.
    bool takes(const std::string&) const override { return true; }

    std::uint32_t lastError() const override { return lastError_; }

private:
    bool fail(DWORD code) {
        lastError_ = code;
        return false;
    }

    DWORD lastError_ = 0;
};

}  // namespace

std::unique_ptr<LogonStart> makeRunKeyLogonStart() { return std::make_unique<RunKeyLogonStart>(); }

}  // namespace tarnwick::platform
