// Placeholder until the systemd layer lands: a manager that cannot be reached.
#include <cerrno>

#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {
class Unreachable final : public ServiceManager {
public:
    std::unique_ptr<ServiceManagerConnection> openManager(std::uint32_t) override { return {}; }
    std::uint32_t lastError() const override { return ENOSYS; }
};
}  // namespace
std::unique_ptr<ServiceManager> makeSystemdServiceManager() {
    return std::make_unique<Unreachable>();
}
}  // namespace tarnwick::platform
