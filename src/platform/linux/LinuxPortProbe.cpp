// Placeholder until the port probe lands: no port answers.
#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {
class Closed final : public PortProbe {
public:
    bool connects(const std::string&, std::uint16_t) override { return false; }
};
}  // namespace
std::unique_ptr<PortProbe> makeLinuxPortProbe() { return std::make_unique<Closed>(); }
}  // namespace tarnwick::platform
