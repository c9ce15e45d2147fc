#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <systemd/sd-bus.h>

#include "platform/ServiceName.h"
#include "platform/linux/LinuxPlatform.h"

// The service manager on Linux is systemd, reached over the system bus with sd-bus. Windows
// names a service, systemd a unit; managedServiceName (ServiceName.h) maps the one to the other.
// systemd checks the caller's rights per call, so the access asked for at open is not used.

namespace tarnwick::platform {
namespace {

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kJobInterface = "org.freedesktop.systemd1.Job";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// A starting unit gives no estimate of its own; one second keeps the wait responsive. Nor does
// systemd count a start's progress: the status leaves the checkpoint unknown rather than make up
// one that moves or stands, so only the bound of the wait ends a long start.
constexpr std::uint32_t kStartPendingWaitHint = 1000;

// The longest the window waits for any one answer of the bus. sd-bus's own default of 25 s
// would hold the window that long for every call a frozen manager never answers.
constexpr std::chrono::microseconds kBusCallTimeout = std::chrono::seconds(5);

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_unref(bus); }
};
using BusRef = std::unique_ptr<sd_bus, BusUnref>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;

struct FreeString {
    void operator()(char* text) const { std::free(text); }
};
using OwnedString = std::unique_ptr<char, FreeString>;

class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error_); }

    sd_bus_error* get() { return &error_; }
    // The positive errno of a failed call that returned `result`.
    int errnoOf(int result) const {
        if (sd_bus_error_is_set(&error_)) return sd_bus_error_get_errno(&error_);
        return -result;
    }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// The last error of a manager and of everything opened through it; shared so that a service
// outliving its manager by mistake writes into live memory.
using ErrorSlot = std::shared_ptr<std::uint32_t>;

bool isStartJob(const char* jobType) {
    return std::strcmp(jobType, "start") == 0 || std::strcmp(jobType, "restart") == 0 ||
           std::strcmp(jobType, "reload-or-start") == 0;
}

// One consistent reading of the unit: systemd answers a GetAll from one state of its loop,
// so the state and the job cannot contradict each other.
struct UnitSnapshot {
    std::string activeState;
    std::string jobPath = "/";  // "/" when no job is queued
};

class SystemdService final : public Service {
public:
    SystemdService(BusRef bus, std::string unitName, std::string unitPath, ErrorSlot lastError)
        : bus_(std::move(bus)),
          unitName_(std::move(unitName)),
          unitPath_(std::move(unitPath)),
          lastError_(std::move(lastError)) {}

    std::optional<ServiceStatus> queryStatus() override {
        // A job that ends between the two reads leaves the unit in a new state: read again.
        constexpr int kAttempts = 3;
        int jobError = EIO;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            auto snapshot = readUnit();
            if (!snapshot) return std::nullopt;
            const std::string& state = snapshot->activeState;
            if (state == "active" || state == "reloading") return ServiceStatus{kServiceRunning, 0};
            if (state == "activating")
                return ServiceStatus{kServiceStartPending, kStartPendingWaitHint};
            const bool stopping = state == "deactivating";
            const ServiceStatus notStarting{stopping ? kServiceStopPending : kServiceStopped, 0};
            if ((state != "inactive" && state != "failed" && !stopping) || snapshot->jobPath == "/")
                return notStarting;
            // Right after systemd accepts a start, the unit still shows inactive (or failed, from
            // an earlier try) while its start job waits in the queue: that is a starting unit.
            // So is one still stopping when a start arrives: systemd cancels the stop job and
            // queues the start behind the stop that is under way.
            BusError error;
            char* jobType = nullptr;
            const int r =
                sd_bus_get_property_string(bus_.get(), kSystemd, snapshot->jobPath.c_str(),
                                           kJobInterface, "JobType", error.get(), &jobType);
            OwnedString owned(jobType);
            if (r >= 0) {
                if (isStartJob(owned.get()))
                    return ServiceStatus{kServiceStartPending, kStartPendingWaitHint};
                return notStarting;
            }
            jobError = error.errnoOf(r);
            // A read that timed out is not tried again: each try would wait the whole bound.
            if (jobError == ETIMEDOUT) break;
        }
        *lastError_ = static_cast<std::uint32_t>(jobError);
        return std::nullopt;
    }

    bool start() override {
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_call(bus_.get(), &raw, kSystemd, kManagerPath,
                                               kManagerInterface, "StartUnit");
        MessageRef call(raw);
        if (r >= 0) r = sd_bus_message_append(call.get(), "ss", unitName_.c_str(), "replace");
        // The program never asks for elevation: without rights the start is refused.
        if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(call.get(), 0);
        if (r < 0) return fail(-r);
        BusError error;
        sd_bus_message* rawReply = nullptr;
        // 0: the bus's own bound. A start that times out may still be carried out once the
        // manager wakes; the next pass then finds the service running.
        r = sd_bus_call(bus_.get(), call.get(), 0, error.get(), &rawReply);
        MessageRef reply(rawReply);
        if (r < 0) return fail(error.errnoOf(r));
        return true;
    }

private:
    bool fail(int code) {
        *lastError_ = static_cast<std::uint32_t>(code);
        return false;
    }

    std::optional<UnitSnapshot> readUnit() {
        BusError error;
        sd_bus_message* rawReply = nullptr;
        int r = sd_bus_call_method(bus_.get(), kSystemd, unitPath_.c_str(), kPropertiesInterface,
                                   "GetAll", error.get(), &rawReply, "s", kUnitInterface);
        MessageRef reply(rawReply);
        if (r < 0) {
            fail(error.errnoOf(r));
            return std::nullopt;
        }
        UnitSnapshot snapshot;
        r = parseProperties(reply.get(), snapshot);
        if (r < 0) {
            fail(-r);
            return std::nullopt;
        }
        return snapshot;
    }

    static int parseProperties(sd_bus_message* reply, UnitSnapshot& snapshot) {
        int r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
        if (r < 0) return r;
        while ((r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
            const char* name = nullptr;
            r = sd_bus_message_read(reply, "s", &name);
            if (r < 0) return r;
            if (std::strcmp(name, "ActiveState") == 0) {
                const char* value = nullptr;
                r = sd_bus_message_read(reply, "v", "s", &value);
                if (r < 0) return r;
                snapshot.activeState = value;
            } else if (std::strcmp(name, "Job") == 0) {
                std::uint32_t id = 0;
                const char* path = nullptr;
                r = sd_bus_message_read(reply, "v", "(uo)", &id, &path);
                if (r < 0) return r;
                snapshot.jobPath = path;
            } else {
                r = sd_bus_message_skip(reply, "v");
                if (r < 0) return r;
            }
            r = sd_bus_message_exit_container(reply);
            if (r < 0) return r;
        }
        if (r < 0) return r;
        return sd_bus_message_exit_container(reply);
    }

    BusRef bus_;
    std::string unitName_;
    std::string unitPath_;
    ErrorSlot lastError_;
};

class SystemdConnection final : public ServiceManagerConnection {
public:
    SystemdConnection(BusRef bus, ErrorSlot lastError)
        : bus_(std::move(bus)), lastError_(std::move(lastError)) {}

    std::unique_ptr<Service> openService(const std::string& name, std::uint32_t) override {
        // No name but a service's goes out: reboot.target would be a unit like any other.
        const std::optional<std::string> managed = managedServiceName(name);
        if (!managed) return fail(EINVAL);
        const std::string& unitName = *managed;
        BusError error;
        sd_bus_message* rawReply = nullptr;
        int r = sd_bus_call_method(bus_.get(), kSystemd, kManagerPath, kManagerInterface,
                                   "LoadUnit", error.get(), &rawReply, "s", unitName.c_str());
        MessageRef reply(rawReply);
        if (r < 0) return fail(error.errnoOf(r));
        const char* path = nullptr;
        r = sd_bus_message_read(reply.get(), "o", &path);
        if (r < 0) return fail(-r);
        const std::string unitPath = path;

        // systemd hands out an object for any well-formed name; only its load state tells
        // whether such a unit exists.
        BusError loadError;
        char* loadState = nullptr;
        r = sd_bus_get_property_string(bus_.get(), kSystemd, unitPath.c_str(), kUnitInterface,
                                       "LoadState", loadError.get(), &loadState);
        OwnedString owned(loadState);
        if (r < 0) return fail(loadError.errnoOf(r));
        if (std::strcmp(owned.get(), "not-found") == 0) return fail(ENOENT);

        return std::make_unique<SystemdService>(BusRef(sd_bus_ref(bus_.get())), unitName, unitPath,
                                                lastError_);
    }

private:
    std::unique_ptr<Service> fail(int code) {
        *lastError_ = static_cast<std::uint32_t>(code);
        return nullptr;
    }

    BusRef bus_;
    ErrorSlot lastError_;
};

// Runs the connection until the bus has greeted us, for at most a few seconds (sd-bus alone
// would wait out its 90 s authentication time-out on a peer that has gone quiet). 0 when ready,
// else a negative errno.
int awaitGreeting(sd_bus* bus) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kBusCallTimeout;
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r > 0) return 0;
        if (r < 0) return r;
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return r;
        if (r > 0) continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return -ETIMEDOUT;
        r = sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
        if (r < 0 && r != -EINTR) return r;
    }
}

class SystemdServiceManager final : public ServiceManager {
public:
    std::unique_ptr<ServiceManagerConnection> openManager(std::uint32_t) override {
        // Honours DBUS_SYSTEM_BUS_ADDRESS, which lets tests bring their own systemd.
        sd_bus* raw = nullptr;
        const int r = sd_bus_open_system(&raw);
        BusRef bus(raw);
        if (r < 0) {
            *lastError_ = static_cast<std::uint32_t>(-r);
            return nullptr;
        }
        // Every call below without a time-out of its own (all of them) waits this long at most.
        if (const int set = sd_bus_set_method_call_timeout(
                bus.get(), static_cast<std::uint64_t>(kBusCallTimeout.count()));
            set < 0) {
            *lastError_ = static_cast<std::uint32_t>(-set);
            return nullptr;
        }
        // sd-bus connects lazily: waiting for the bus's greeting here makes a bus that accepts
        // but does not speak a failure to reach the manager, not one to open the service.
        if (const int greeted = awaitGreeting(bus.get()); greeted < 0) {
            *lastError_ = static_cast<std::uint32_t>(-greeted);
            return nullptr;
        }
        return std::make_unique<SystemdConnection>(std::move(bus), lastError_);
    }

    std::uint32_t lastError() const override { return *lastError_; }

private:
    ErrorSlot lastError_ = std::make_shared<std::uint32_t>(0);
};

}  // namespace

std::unique_ptr<ServiceManager> makeSystemdServiceManager() {
    return std::make_unique<SystemdServiceManager>();
}

}  // namespace tarnwick::platform
