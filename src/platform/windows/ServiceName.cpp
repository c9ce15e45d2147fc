#include "platform/ServiceName.h"

#include "platform/windows/WideText.h"

namespace tarnwick::platform {
namespace {

// The service manager's bound on a service's name, in UTF-16 units.
constexpr std::size_t kLongestServiceName = 256;

}  // namespace

// The service manager's rule for a service's name: not empty, at most 256 characters, neither
// "/" nor "\"; and no control character, which no service's name holds and a log would show raw.
std::optional<std::string> managedServiceName(const std::string& configured) {
    const std::optional<std::wstring> wide = wideFromUtf8(configured);
    if (!wide || wide->empty() || wide->size() > kLongestServiceName) return std::nullopt;
    for (const wchar_t c : *wide) {
        if (c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
    }
    return configured;
}

}  // namespace tarnwick::platform
