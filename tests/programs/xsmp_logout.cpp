// A minimal X11 session manager (XSMP) for desktop tests: starts one program as a client of
// the session, and on SIGUSR1 logs the session out the way a desktop does at log-off or
// shut-down: "save yourself" with shutdown, then "die" once the client has saved.
//   xsmp_logout PROGRAM
// Prints what happens, one line each. Exit code 0 when the client agreed to the end of the
// session and then ended with code 0; 1 when it cancelled the log-off, did not end within ten
// seconds of "die", or ended otherwise; 2 on a set-up error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/SM/SMlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The callbacks below write this state and the loop in main reads it. Both run on one thread,
// since the callbacks are called from within IceProcessMessages, so no locking is needed. It
// describes a single client.
struct Session {
    SmsConn client = nullptr;
    bool registered = false;
    bool saveDone = false;
    bool saveSucceeded = false;
    bool interactionCancelled = false;
};

Session session;

// Flushes after every line, so that a test reading through a pipe sees each step when it happens
// and not at exit.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The previous id, if the client sent one, is ours to free. It is not checked: the client gets a
// fresh id either way, and returning 1 accepts the registration.
Status registerClient(SmsConn conn, SmPointer, char* previousId) {
    if (previousId) std::free(previousId);
    char* id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    std::free(id);
    session.registered = true;
    say("client registered");
    return 1;
}
// Permission is given at once, because there are no other clients whose turn would have to come
// first.
void interactRequest(SmsConn conn, SmPointer, int) {
    say("client asks to interact");
    SmsInteract(conn);
}
// A cancellation is only noted here. The loop in main acts on it once the client has also reported
// the end of its save.
void interactDone(SmsConn, SmPointer, Bool cancelShutdown) {
    if (cancelShutdown) {
        session.interactionCancelled = true;
        say("client cancels the log-off");
    }
}
// Requests by the client to start a save are ignored; here a log-off begins with SIGUSR1 alone.
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void saveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }
// A failed save also sets saveDone, so the loop stops waiting; saveSucceeded then decides between
// "die" and giving up.
void saveYourselfDone(SmsConn, SmPointer, Bool success) {
    session.saveDone = true;
    session.saveSucceeded = success;
    say(success ? "client saved" : "client refused to save");
}
// The ICE connection has to be fetched before SmsCleanUp frees the session connection it is read
// from. With shutdown negotiation off, IceCloseConnection closes without asking the other side
// first. Clearing session.client keeps main from sending to a connection that is gone.
void closeConnection(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    say("client closed the connection");
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    session.client = nullptr;
}
// Properties are not kept, but the callback owns them: each one is freed, then the array that held
// them.
void setProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}
void deleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// Every bit set in the mask needs its callback filled in below. The client is stored here, before
// it has registered, which is why main also checks the registered flag before it starts a log-off.
Status newClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    session.client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// The test's display is private: any local client may join this session.
Bool anyHost(char*) { return True; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xsmp_logout PROGRAM\n");
        return 2;
    }
    char error[256] = "";
    if (!SmsInitialize("tarnwick-test", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 2;
    }
    int listenCount = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&listenCount, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 2;
    }
    // Only the local socket is offered to the client.
    std::string address;
    for (int i = 0; i < listenCount; ++i) {
        // Lets a client without an authentication cookie be admitted through anyHost.
        IceSetHostBasedAuthProc(listeners[i], anyHost);
        char* id = IceGetListenConnectionString(listeners[i]);
        // rfind with position 0 is a prefix test: "local/host:/tmp/x" matches, "tcp/host:4000"
        // does not. The first match is kept.
        if (address.empty() && std::string(id).rfind("local/", 0) == 0) address = id;
        std::free(id);
    }
    if (address.empty()) {
        std::fprintf(stderr, "no local ICE socket\n");
        return 2;
    }
    // Has to be set before the spawn, as the child gets its copy of the environment there and
    // finds the session manager through this variable.
    setenv("SESSION_MANAGER", address.c_str(), 1);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGCHLD);
    // Blocked before the spawn, so that SIGUSR1 cannot end this process by its default action and
    // both signals wait to be read from signalFd.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The child would otherwise inherit the blocked SIGUSR1 and SIGCHLD. The empty mask takes
    // effect only with the flag set below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    char* childArgv[] = {argv[1], nullptr};
    if (posix_spawn(&child, argv[1], nullptr, &attributes, childArgv, environ) != 0) {
        std::perror("posix_spawn");
        return 2;
    }
    std::printf("client pid %d\n", static_cast<int>(child));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    bool dieSent = false;
    Clock::time_point dieAt;
    std::vector<IceConn> connections;
    // -1 means the child has not been reaped yet.
    int childStatus = -1;
    for (;;) {
        // Rebuilt on each pass, since connections come and go. The order is signalFd, listeners,
        // connections: with two listeners the first connection is at index 3.
        std::vector<pollfd> fds;
        fds.push_back({signalFd, POLLIN, 0});
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn conn : connections) fds.push_back({IceConnectionNumber(conn), POLLIN, 0});
        // The 100 ms limit lets the ten-second check below run even when nothing arrives.
        poll(fds.data(), fds.size(), 100);

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            // SIGCHLD is read here too, but only serves to wake the poll; waitpid below does the
            // reaping.
            if (read(signalFd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGUSR1) {
                if (session.client && session.registered) {
                    say("log-off: save yourself, shutdown");
                    SmsSaveYourself(session.client, SmSaveBoth, True, SmInteractStyleAny, False);
                } else {
                    // The request is not remembered; the test has to send SIGUSR1 again.
                    say("log-off asked before the client registered");
                }
            }
        }
        int status = 0;
        if (childStatus == -1 && waitpid(child, &status, WNOHANG) == child) {
            childStatus = status;
            if (WIFEXITED(status))
                std::printf("client exited with code %d\n", WEXITSTATUS(status));
            else
                std::printf("client ended by signal %d\n", WTERMSIG(status));
            std::fflush(stdout);
            break;
        }
        for (int i = 0; i < listenCount; ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            IceAcceptStatus accepted;
            IceConn conn = IceAcceptConnection(listeners[i], &accepted);
            if (!conn) continue;
            // The ICE handshake is completed here, and only an accepted connection joins the
            // polled list.
            while (IceConnectionStatus(conn) == IceConnectPending)
                if (IceProcessMessages(conn, nullptr, nullptr) != IceProcessMessagesSuccess) break;
            if (IceConnectionStatus(conn) == IceConnectAccepted) connections.push_back(conn);
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const pollfd& fd = fds[1 + listenCount + i];
            if (!(fd.revents & (POLLIN | POLLHUP))) continue;
            if (IceProcessMessages(connections[i], nullptr, nullptr) != IceProcessMessagesSuccess) {
                // Erasing shifts the later connections away from their entries in fds, so the pass
                // stops here. Their unread data makes the next poll report them again.
                connections.erase(connections.begin() + static_cast<long>(i));
                break;
            }
        }
        if (session.saveDone && !dieSent) {
            // Leaves with the child unreaped, so the code after the loop kills it and returns 1.
            if (!session.saveSucceeded || session.interactionCancelled) break;
            if (session.client) SmsDie(session.client);
            say("die");
            dieSent = true;
            dieAt = Clock::now();
        }
        if (dieSent && Clock::now() - dieAt > std::chrono::seconds(10)) {
            say("client still running ten seconds after die");
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 1;
        }
    }
    IceFreeListenObjs(listenCount, listeners);
    if (childStatus == -1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }
    // Ending with code 0 is not enough: a client that exits before "die" was sent gives 1.
    const bool ok = dieSent && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
    return ok ? 0 : 1;
}
