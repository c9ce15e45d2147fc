#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceManager.h"

// Stands in for the service manager: answers from a script and records every call, so a test
// can see the order in which handles are opened and closed.
struct ServiceScript {
    bool managerOpens = true;
    bool serviceOpens = true;  // for every open of the service
    bool startAccepted = true;
    // Answers to the status queries in turn; nullopt = the query fails.
    std::deque<std::optional<tarnwick::platform::ServiceStatus>> statuses;
    std::uint32_t failureCode = 5;  // the code of whichever call fails

    std::vector<std::string> calls;
    std::uint32_t lastError = 0;
    // Closing a handle overwrites the last error, as a real close may: a pass that reads the
    // code after closing logs this number instead of the failure's.
    static constexpr std::uint32_t kCloseClobbers = 999;
};

class FakeService final : public tarnwick::platform::Service {
public:
    explicit FakeService(ServiceScript& script) : script_(script) {}
    ~FakeService() override {
        script_.calls.push_back("close service");
        script_.lastError = ServiceScript::kCloseClobbers;
    }
    std::optional<tarnwick::platform::ServiceStatus> queryStatus() override {
        if (script_.statuses.empty()) {
            script_.calls.push_back("query beyond the script");
            script_.lastError = script_.failureCode;
            return std::nullopt;
        }
        script_.calls.push_back("query");
        auto status = script_.statuses.front();
        script_.statuses.pop_front();
        if (!status) script_.lastError = script_.failureCode;
        return status;
    }
    bool start() override {
        script_.calls.push_back("start");
        if (!script_.startAccepted) script_.lastError = script_.failureCode;
        return script_.startAccepted;
    }

private:
    ServiceScript& script_;
};

class FakeConnection final : public tarnwick::platform::ServiceManagerConnection {
public:
    explicit FakeConnection(ServiceScript& script) : script_(script) {}
    ~FakeConnection() override {
        script_.calls.push_back("close manager");
        script_.lastError = ServiceScript::kCloseClobbers;
    }
    std::unique_ptr<tarnwick::platform::Service> openService(const std::string& name,
                                                             std::uint32_t access) override {
        script_.calls.push_back("open service " + name + " " + std::to_string(access));
        if (!script_.serviceOpens) {
            script_.lastError = script_.failureCode;
            return nullptr;
        }
        return std::make_unique<FakeService>(script_);
    }

private:
    ServiceScript& script_;
};

class FakeServiceManager final : public tarnwick::platform::ServiceManager {
public:
    explicit FakeServiceManager(ServiceScript& script) : script_(script) {}
    std::unique_ptr<tarnwick::platform::ServiceManagerConnection> openManager(
        std::uint32_t access) override {
        script_.calls.push_back("open manager " + std::to_string(access));
        if (!script_.managerOpens) {
            script_.lastError = script_.failureCode;
            return nullptr;
        }
        return std::make_unique<FakeConnection>(script_);
    }
    std::uint32_t lastError() const override { return script_.lastError; }

private:
    ServiceScript& script_;
};
