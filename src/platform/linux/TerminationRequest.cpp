#include "platform/TerminationRequest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tarnwick::platform {
namespace {

// Carries SIGTERM from its handler into the event loop: a handler may only write to a
// descriptor, and it can reach nothing but a variable at file scope.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request that has not been read; this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

class TerminationSignal final : public TerminationRequest {
public:
    TerminationSignal() {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }

    ~TerminationSignal() override {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::close(terminationPipe[0]);
        ::close(terminationPipe[1]);
        terminationPipe[0] = terminationPipe[1] = -1;
    }

    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

    int descriptor() const override { return terminationPipe[0]; }

    void drain() override {
        char drained[16];
        while (::read(terminationPipe[0], drained, sizeof drained) > 0) {
        }
    }
};

}  // namespace

std::unique_ptr<TerminationRequest> catchTerminationRequest() {
    // One pipe for the one handler of the process.
    if (terminationPipe[0] >= 0) return nullptr;
    // Close-on-exec keeps the pipe out of the programs that the watchdogs start.
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "Cannot watch for SIGTERM: %s\n", std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<TerminationSignal>();
}

}  // namespace tarnwick::platform
