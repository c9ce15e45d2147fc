#pragma once

#include <string>

namespace tarnwick::platform {

// One argument of a command line as the C run-time and CommandLineToArgvW read it back: in
// double quotes, a quote inside escaped with a backslash, and the backslashes before a quote
// (or before the closing one) doubled, so that none of them escapes it.
std::wstring quotedArgument(const std::wstring& argument);

}  // namespace tarnwick::platform
