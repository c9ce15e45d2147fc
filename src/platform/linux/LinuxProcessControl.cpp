// Placeholder until the process layer lands: nothing can be started.
#include <cerrno>

#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {
class Nothing final : public ProcessControl {
public:
    bool isStartableFile(const std::string&) override { return false; }
    std::optional<StartedProcess> start(const std::string&) override { return {}; }
    // Returns at once without waiting, so this 0 does not tell whether a process has ended.
    std::uint32_t waitNoTimeout(std::uint32_t) override { return 0; }
    void closeHandle(std::uint32_t) override {}
    std::uint32_t openProcess(std::uint32_t) override { return 0; }
    bool terminate(std::uint32_t) override { return false; }
    // A constant, not a stored errno: it reads the same after any call and even before the first,
    // so it cannot tell which call failed.
    std::uint32_t lastError() const override { return ENOSYS; }
};
}  // namespace
std::unique_ptr<ProcessControl> makeLinuxProcessControl() { return std::make_unique<Nothing>(); }
}  // namespace tarnwick::platform
