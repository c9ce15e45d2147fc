#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform {

// The full path of this program's own executable, as the system gives it. The settings file,
// the log and the instance guard are named after it, so a program that cannot tell its path as
// text cannot run: Qt would hand it an empty path, and each of those files would land in the
// current folder.
struct ExecutablePath {
    enum class Form {
        Text,     // the path, in UTF-8
        NotText,  // the path holds what no text holds (on Linux bytes that are no UTF-8)
        Unknown,  // the system would not tell it
    };
    Form form = Form::Unknown;
    // Text: the path. NotText: the path as far as it can be shown, each byte that is no text
    // written as "\xFF" (on Windows each lone surrogate as "\uD800"). Unknown: empty.
    std::string path;
    // Unknown: the system's error code.
    std::uint32_t error = 0;
};

ExecutablePath executablePath();

}  // namespace tarnwick::platform
