#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform {

class PortProbe {
public:
    virtual ~PortProbe() = default;
    // True exactly when a TCP connection to host:port was established; it is closed at once
    // without data. host is a dotted IPv4 address.
    virtual bool connects(const std::string& host, std::uint16_t port) = 0;
};

}  // namespace tarnwick::platform
