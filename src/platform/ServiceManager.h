#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::platform {

// Service states, numbered as the Windows service manager numbers them, so the watchdog's
// logic and its log read the same on every platform.
constexpr std::uint32_t kServiceStopped = 1;
constexpr std::uint32_t kServiceStartPending = 2;
constexpr std::uint32_t kServiceStopPending = 3;
constexpr std::uint32_t kServiceRunning = 4;

// Access rights asked for when opening; an implementation may map or ignore them.
constexpr std::uint32_t kManagerConnect = 0x0001;
constexpr std::uint32_t kServiceQueryStatus = 0x0004;
constexpr std::uint32_t kServiceStart = 0x0010;

struct ServiceStatus {
    // Most statuses know no checkpoint; a brace list of state and hint stays enough for them.
    constexpr ServiceStatus(std::uint32_t state = 0, std::uint32_t hint = 0,
                            std::optional<std::uint32_t> progress = std::nullopt)
        : currentState(state), waitHint(hint), checkPoint(progress) {}

    std::uint32_t currentState = 0;
    std::uint32_t waitHint = 0;  // the service's own estimate, in ms, of its pending operation
    // The service's progress count through a pending operation, which it raises as it goes on;
    // nothing where the manager keeps none (systemd).
    std::optional<std::uint32_t> checkPoint;
};

// An open service. Destroying it closes it.
class Service {
public:
    virtual ~Service() = default;
    // nullopt when the query failed; the manager's lastError() then tells why.
    virtual std::optional<ServiceStatus> queryStatus() = 0;
    // true when the manager accepted the start request; it does not wait for the service.
    virtual bool start() = 0;
};

// An open connection to the service manager. Destroying it closes it; services opened
// through it must be destroyed first.
class ServiceManagerConnection {
public:
    virtual ~ServiceManagerConnection() = default;
    // nullptr when the service cannot be opened (also when it does not exist).
    virtual std::unique_ptr<Service> openService(const std::string& name, std::uint32_t access) = 0;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // nullptr when the manager cannot be reached.
    virtual std::unique_ptr<ServiceManagerConnection> openManager(std::uint32_t access) = 0;
    // The system error code of the last failed call made through this object or anything
    // opened from it, taken right after that call.
    virtual std::uint32_t lastError() const = 0;
};

}  // namespace tarnwick::platform
