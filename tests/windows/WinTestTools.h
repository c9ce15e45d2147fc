#pragma once

// Helpers shared by the Windows test programs: paths beside the test program, files, UTF-8.

#include <string>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "platform/windows/WideText.h"

namespace wintest {

inline std::string utf8(const std::wstring& text) { return tarnwick::platform::utf8FromWide(text); }

// `text` as UTF-16LE after its byte-order mark, as the profile functions write a Unicode file.
inline std::string utf16le(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A program built beside the running test program.
inline std::wstring besideMe(const std::wstring& name) {
    wchar_t self[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::wstring folder = self;
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// A new, empty folder under the prefix's temporary folder.
inline std::wstring freshFolder(const std::wstring& name) {
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    // A fresh prefix may not have made its temporary folder yet.
    CreateDirectoryW(temporary, nullptr);
    const std::wstring folder =
        std::wstring(temporary) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

inline bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string readFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string content(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    content.resize(read);
    return content;
}

inline bool writeFile(const std::wstring& path, const std::string& content) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size();
    CloseHandle(file);
    return ok;
}

// The value of "key=value" on a line of its own in a report, or "".
inline std::string reportValue(const std::string& report, const std::string& key) {
    const std::string marker = key + "=";
    std::size_t line = 0;
    while (line < report.size()) {
        std::size_t end = report.find('\n', line);
        if (end == std::string::npos) end = report.size();
        if (report.compare(line, marker.size(), marker) == 0)
            return report.substr(line + marker.size(), end - line - marker.size());
        line = end + 1;
    }
    return {};
}

// The file's DACL in the security descriptor language ("D:P(A;;FA;;;SY)..."), as the system
// keeps it; empty when it cannot be read.
inline std::string daclOf(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    std::string dacl;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        dacl = utf8(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return dacl;
}

// This process's user's SID as text, read by the test itself.
inline std::string userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    unsigned char buffer[256] = {};
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
    CloseHandle(token);
    wchar_t* text = nullptr;
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return {};
    const std::string sid = utf8(text);
    LocalFree(text);
    return sid;
}

}  // namespace wintest
