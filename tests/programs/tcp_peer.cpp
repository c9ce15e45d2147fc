// A small TCP program that the process tests start, kill and probe.
//
// The watchdog starts a program with its own path as the only argument, so the behaviour comes
// from the environment variable TARNWICK_PEER (inherited from the test) or, when the program is
// started by hand, from its first argument. Both hold ";"-separated settings:
//   mode=answer    listen on 127.0.0.1:port and accept (and at once close) every connection
//   mode=silent    never open the port
//   mode=full      listen with the smallest backlog, fill the accept queue, never accept
//   mode=helper    start a helper process (same process group) that answers on the port,
//                  while this process itself opens nothing
//   escape=1       the helper leaves the process group for one of its own (still in the session)
//   breed=N        the helper, once it answers, starts N more processes, one every 2 ms, each
//                  in a process group of its own, living for the lifetime
//   leader=exit    this process ends as soon as the helper is started
//   port=N         the port
//   after=MS       mode=answer only: open the port this long after the start (a program that
//                  loads its data first)
//   stop=FILE      stop answering (close the listener, keep running) once FILE exists
//   lifetime=MS    exit after this long (default 120000, so nothing outlives a test for long)
//   report=FILE    append one line per process start, and one when the port is open:
//                  start <pid> <sid> <pgid> <cwd> <argc> <argv0> <fd0> <fd1> <fd2> <fds> <role>
//                  listening <pid>
//                  breeding <pid>   (once the helper has started its first process)
//                  (tab-separated; fds lists every open descriptor number)

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> parseSettings(const std::string& text) {
    std::map<std::string, std::string> settings;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(';', begin);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(begin, end - begin);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos) settings[item.substr(0, equals)] = item.substr(equals + 1);
        begin = end + 1;
    }
    return settings;
}

std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length < 0) return "-";
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string openDescriptors() {
    std::string list;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return "-";
    const int own = dirfd(folder);
    std::vector<int> numbers;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) numbers.push_back(fd);
    }
    closedir(folder);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        list += (i ? "," : "") + std::to_string(numbers[i]);
    return list;
}

void appendLine(const std::string& file, const std::string& line) {
    if (file.empty()) return;
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per line, so that lines of several processes do not interleave.
    const ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

void reportStart(const std::string& file, int argc, char** argv, const char* role) {
    char cwd[4096] = "-";
    if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "-");
    const std::string line = "start\t" + std::to_string(getpid()) + "\t" +
                             std::to_string(getsid(0)) + "\t" + std::to_string(getpgid(0)) + "\t" +
                             cwd + "\t" + std::to_string(argc) + "\t" + (argc > 0 ? argv[0] : "-") +
                             "\t" + linkTarget("/proc/self/fd/0") + "\t" +
                             linkTarget("/proc/self/fd/1") + "\t" + linkTarget("/proc/self/fd/2") +
                             "\t" + openDescriptors() + "\t" + role + "\n";
    appendLine(file, line);
}

int listenOn(int port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects to our own listener until the kernel stops completing connections: from then on
// the accept queue is full and further attempts are silently dropped.
std::vector<int> fillAcceptQueue(int port) {
    std::vector<int> clients;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        clients.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        pollfd watched{fd, POLLOUT, 0};
        if (poll(&watched, 1, 300) == 0) break;  // dropped: the queue is full
    }
    return clients;
}

bool exists(const std::string& file) {
    struct stat info {};
    return !file.empty() && stat(file.c_str(), &info) == 0;
}

// Accepts and closes connections until the lifetime ends or the stop file appears.
// Processes that keep appearing, each in a process group of its own, while somebody may be
// trying to end them all.
void breed(int count, const std::string& report, Clock::time_point end) {
    for (int made = 0; made < count && Clock::now() < end; ++made) {
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            std::this_thread::sleep_until(end);
            _exit(0);
        }
        if (made == 0) appendLine(report, "breeding\t" + std::to_string(getpid()) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void serve(int listener, const std::string& stopFile, Clock::time_point end) {
    while (Clock::now() < end) {
        if (listener >= 0 && exists(stopFile)) {
            close(listener);
            listener = -1;
        }
        if (listener < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        pollfd watched{listener, POLLIN, 0};
        if (poll(&watched, 1, 50) > 0) {
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) close(connection);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* fromEnvironment = std::getenv("TARNWICK_PEER");
    const std::string text = argc > 1 ? argv[1] : (fromEnvironment ? fromEnvironment : "");
    auto settings = parseSettings(text);
    const std::string mode = settings["mode"].empty() ? "answer" : settings["mode"];
    const int port = std::atoi(settings["port"].c_str());
    const std::string report = settings["report"];
    const std::string stopFile = settings["stop"];
    const long lifetime =
        settings["lifetime"].empty() ? 120000 : std::atol(settings["lifetime"].c_str());
    const auto end = Clock::now() + std::chrono::milliseconds(lifetime);

    reportStart(report, argc, argv, "main");

    if (mode == "helper") {
        const pid_t helper = fork();
        if (helper == 0) {
            if (settings["escape"] == "1") setpgid(0, 0);
            reportStart(report, argc, argv, "helper");
            const int listener = listenOn(port, 16);
            if (listener < 0) return 2;
            appendLine(report, "listening\t" + std::to_string(getpid()) + "\n");
            breed(std::atoi(settings["breed"].c_str()), report, end);
            serve(listener, stopFile, end);
            return 0;
        }
        if (settings["leader"] == "exit") return 0;
        std::this_thread::sleep_until(end);
        return 0;
    }
    if (mode == "silent") {
        std::this_thread::sleep_until(end);
        return 0;
    }
    if (mode == "full") {
        const int listener = listenOn(port, 0);
        if (listener < 0) return 2;
        const std::vector<int> clients = fillAcceptQueue(port);
        appendLine(report, "listening\t" + std::to_string(getpid()) + "\n");
        std::this_thread::sleep_until(end);
        return clients.empty() ? 3 : 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(settings["after"].c_str())));
    const int listener = listenOn(port, 16);
    if (listener < 0) return 2;
    appendLine(report, "listening\t" + std::to_string(getpid()) + "\n");
    serve(listener, stopFile, end);
    return 0;
}
