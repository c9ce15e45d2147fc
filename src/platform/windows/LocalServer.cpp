#include "platform/LocalServer.h"

#include <optional>

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "platform/LocalPeer.h"
#include "platform/windows/KernelHandle.h"
#include "platform/windows/TokenUser.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {
namespace {

// A cancelled connect or read ends at once; this only bounds a system that lets it hang (in
// waits of a millisecond or more).
constexpr int kCancelWaits = 1000;
// Operations ended of one instance in one turn of the event loop: clients that connect and go
// away without end are served in later turns, as the event stays set, and others meanwhile.
constexpr int kStepsPerTurn = 64;

// One instance of the pipe: it waits for a client, then reads that client's line.
struct Instance {
    enum class Step { Listening, Reading, Broken };

    explicit Instance(HANDLE handle) : pipe(handle) {}
    KernelHandle pipe;
    OVERLAPPED overlapped{};
    Step step = Step::Listening;
    bool pending = false;
    unsigned long long connectedAs = 0;  // which connection it reads, counted from the first
    char received[LocalServer::kLongestRequest] = {};
    std::size_t size = 0;
};

// Full access for this process's user alone, whatever the token hands new objects: without it
// an elevated instance's pipe would keep out the same user's unelevated starts.
std::optional<std::wstring> userOnlyAccess() {
    const std::string user = currentUserSid();
    if (user.empty()) return std::nullopt;
    return wideFromUtf8("D:P(A;;FA;;;" + user + ")");
}

}  // namespace

struct LocalServer::Connections {
    // Manual reset, and shared by every instance's connect and read.
    std::optional<KernelHandle> done;
    std::vector<std::unique_ptr<Instance>> instances;
    unsigned long long connections = 0;

    ~Connections() {
        // The system writes into an OVERLAPPED until its operation has ended: one that would
        // not end is left where it is.
        for (auto& instance : instances)
            if (!stop(*instance)) instance.release();
    }

    // Cancels what is under way and waits for it to end; false when it did not. Not with
    // GetOverlappedResult's wait, which would wake at the event that another instance set.
    static bool stop(Instance& instance) {
        if (!instance.pending) return true;
        CancelIoEx(instance.pipe.get(), &instance.overlapped);
        for (int waited = 0; !HasOverlappedIoCompleted(&instance.overlapped); ++waited) {
            if (waited == kCancelWaits) return false;
            Sleep(1);
        }
        instance.pending = false;
        return true;
    }

    void listenAgain(Instance& instance) {
        if (!stop(instance)) {
            instance.step = Instance::Step::Broken;
            return;
        }
        DisconnectNamedPipe(instance.pipe.get());
        instance.step = Instance::Step::Listening;
        instance.size = 0;
    }

    // A client is at the other end: heard when it is this user.
    void connected(Instance& instance) {
        if (!peerIsSameUser(reinterpret_cast<std::intptr_t>(instance.pipe.get()))) {
            listenAgain(instance);
            return;
        }
        instance.step = Instance::Step::Reading;
        instance.connectedAs = ++connections;
    }

    // Starts the instance's next operation; false when there is nothing to wait for.
    bool start(Instance& instance) {
        instance.overlapped = OVERLAPPED{};
        instance.overlapped.hEvent = done->get();
        BOOL started = FALSE;
        if (instance.step == Instance::Step::Listening) {
            started = ConnectNamedPipe(instance.pipe.get(), &instance.overlapped);
        } else {
            started = ReadFile(instance.pipe.get(), instance.received + instance.size,
                               static_cast<DWORD>(kLongestRequest - instance.size), nullptr,
                               &instance.overlapped);
        }
        const DWORD error = started ? ERROR_SUCCESS : GetLastError();
        if (started || error == ERROR_IO_PENDING) {
            instance.pending = true;
            return true;
        }
        if (instance.step == Instance::Step::Reading) {
            // The client went away before a whole line.
            listenAgain(instance);
        } else if (error == ERROR_PIPE_CONNECTED) {
            // It connected before the instance was told to wait, which then ends at once.
            connected(instance);
        } else if (error == ERROR_NO_DATA) {
            // It connected and went away before.
            listenAgain(instance);
        } else {
            instance.step = Instance::Step::Broken;
            return false;
        }
        return true;
    }

    // What has ended of the instance's operations, until one is under way.
    void advance(Instance& instance, std::vector<std::string>& taken) {
        for (int steps = 0; instance.step != Instance::Step::Broken; ++steps) {
            if (steps == kStepsPerTurn) {
                SetEvent(done->get());
                return;
            }
            if (!instance.pending) {
                if (!start(instance)) return;
                continue;
            }
            DWORD got = 0;
            const BOOL ended =
                GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &got, FALSE);
            if (!ended && GetLastError() == ERROR_IO_INCOMPLETE) return;
            instance.pending = false;
            if (!ended) {
                listenAgain(instance);
                continue;
            }
            if (instance.step == Instance::Step::Listening) {
                connected(instance);
                continue;
            }
            instance.size += got;
            const std::string_view line(instance.received, instance.size);
            const std::size_t end = line.find('\n');
            if (end != std::string_view::npos) {
                taken.emplace_back(line.substr(0, end));
                listenAgain(instance);
            } else if (instance.size >= kLongestRequest) {
                listenAgain(instance);
            }
        }
    }

    // Clients that connect and never write would otherwise hold every instance, and a later
    // start could not connect: while none listens, the one connected longest is let go.
    void keepOneListening() {
        Instance* oldest = nullptr;
        for (auto& instance : instances) {
            if (instance->step == Instance::Step::Listening) return;
            if (instance->step == Instance::Step::Reading &&
                (!oldest || instance->connectedAs < oldest->connectedAs))
                oldest = instance.get();
        }
        if (oldest) listenAgain(*oldest);
    }
};

LocalServer::LocalServer() : connections_(std::make_unique<Connections>()) {}

LocalServer::~LocalServer() = default;

bool LocalServer::listen(const std::string& name) {
    Connections& c = *connections_;
    if (c.done) return false;
    const auto path = wideFromUtf8("\\\\.\\pipe\\" + name);
    const auto access = userOnlyAccess();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!path || !access ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(access->c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    // Not inherited, as neither the event is.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::unique_ptr<Instance>> instances;
    for (std::size_t i = 0; done.valid() && i < kMostConnections; ++i) {
        // The first instance only where there is none: a pipe someone else made first under
        // the name, with rights and a server of their choosing, is not joined.
        const DWORD first = i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
        // No buffer: a client's write ends once this server has read it, so a client knows
        // that its request was taken.
        const HANDLE pipe = CreateNamedPipeW(
            path->c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            static_cast<DWORD>(kMostConnections), 0, 0, 0, &attributes);
        if (pipe == INVALID_HANDLE_VALUE) break;
        instances.push_back(std::make_unique<Instance>(pipe));
        // Wine ignores the flag, and makes one more instance of the pipe found; the count of
        // instances tells the same where it does.
        DWORD current = 0;
        if (i == 0 &&
            (!GetNamedPipeHandleStateW(pipe, nullptr, &current, nullptr, nullptr, nullptr, 0) ||
             current != 1))
            break;
    }
    LocalFree(descriptor);
    if (instances.size() != kMostConnections) return false;
    c.done.emplace(done.release());
    c.instances = std::move(instances);
    // A client may connect already; takeRequests() starts the waiting.
    SetEvent(c.done->get());
    return true;
}

std::intptr_t LocalServer::handle() const {
    const Connections& c = *connections_;
    return c.done ? reinterpret_cast<std::intptr_t>(c.done->get()) : -1;
}

std::vector<std::string> LocalServer::takeRequests() {
    std::vector<std::string> taken;
    Connections& c = *connections_;
    if (!c.done) return taken;
    // Reset before looking: an operation that ends after it sets the event again.
    ResetEvent(c.done->get());
    for (auto& instance : c.instances) c.advance(*instance, taken);
    c.keepOneListening();
    for (auto& instance : c.instances) c.advance(*instance, taken);
    return taken;
}

}  // namespace tarnwick::platform
