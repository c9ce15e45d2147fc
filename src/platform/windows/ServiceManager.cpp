/*
 * Reaches Windows services in three steps: the manager opens a connection, the connection opens a
 * service, and the service is queried or started. A step that fails returns null, nullopt or false
 * and leaves its error code in one DWORD, which the manager owns and its connections and services
 * refer to. The manager must therefore outlive them all, while a service keeps no reference to its
 * connection.
 */
#include <memory>

#include <windows.h>

#include "platform/ServiceName.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

// Closes a handle from OpenSCManagerW or OpenServiceW exactly once.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ScHandle() {
        if (handle_) CloseServiceHandle(handle_);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

class ScmService final : public Service {
public:
    ScmService(SC_HANDLE handle, DWORD& lastError) : handle_(handle), lastError_(lastError) {}

    std::optional<ServiceStatus> queryStatus() override {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(handle_.get(), &status)) {
            lastError_ = GetLastError();
            return std::nullopt;
        }
        return ServiceStatus{status.dwCurrentState, status.dwWaitHint, status.dwCheckPoint};
    }

    bool start() override {
        // Returns once the start is under way, not once the service runs: queryStatus() may still
        // report SERVICE_START_PENDING afterwards. The handle must have been opened with
        // SERVICE_START.
        if (!StartServiceW(handle_.get(), 0, nullptr)) {
            lastError_ = GetLastError();
            return false;
        }
        return true;
    }

private:
    ScHandle handle_;
    DWORD& lastError_;
};

class ScmConnection final : public ServiceManagerConnection {
public:
    ScmConnection(SC_HANDLE handle, DWORD& lastError) : handle_(handle), lastError_(lastError) {}

    std::unique_ptr<Service> openService(const std::string& name, std::uint32_t access) override {
        const auto wideName = wideFromUtf8(name);
        if (!wideName) {
            // Read before another call can change it. An empty name converts without error and is
            // turned away by the name check below.
            lastError_ = GetLastError();
            return nullptr;
        }
        // Only a service's name goes out, as the window checks before it opens the manager.
        if (!managedServiceName(name)) {
            // The name check gives no error code of its own, so one is set here.
            lastError_ = ERROR_INVALID_NAME;
            return nullptr;
        }
        const SC_HANDLE service = OpenServiceW(handle_.get(), wideName->c_str(), access);
        if (!service) {
            lastError_ = GetLastError();
            return nullptr;
        }
        return std::make_unique<ScmService>(service, lastError_);
    }

private:
    ScHandle handle_;
    DWORD& lastError_;
};

// The access masks of the portable interface are the Service Control Manager's own numbers, so
// they pass through unchanged.
static_assert(kManagerConnect == SC_MANAGER_CONNECT);
static_assert(kServiceQueryStatus == SERVICE_QUERY_STATUS);
static_assert(kServiceStart == SERVICE_START);
// These two are states, not access rights: queryStatus() passes dwCurrentState on unchanged, so it
// can be compared with them directly.
static_assert(kServiceStartPending == SERVICE_START_PENDING);
static_assert(kServiceRunning == SERVICE_RUNNING);

class ScmServiceManager final : public ServiceManager {
public:
    std::unique_ptr<ServiceManagerConnection> openManager(std::uint32_t access) override {
        // The local machine's active services database.
        const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
        if (!manager) {
            lastError_ = GetLastError();
            return nullptr;
        }
        return std::make_unique<ScmConnection>(manager, lastError_);
    }

    std::uint32_t lastError() const override { return lastError_; }

private:
    // Success does not reset it, so it tells something only right after a failed call.
    DWORD lastError_ = 0;
};

}  // namespace

std::unique_ptr<ServiceManager> makeScmServiceManager() {
    return std::make_unique<ScmServiceManager>();
}

}  // namespace tarnwick::platform
