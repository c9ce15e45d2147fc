// The port watchdog's own costs against their floors, in one process:
// - the CPU time of the window's port check (IsPortOpen, what each pass does to the port) against
//   a bare C connect and close (bare_connect.c), on a port that answers and on one that refuses,
//   taking turns in batches of 100;
// - the wall time of a pass that finds the port of a program it started silent: it kills the
//   program, pauses 1 s and starts it again; the floor is that pause.
//   port_pass CHECKS SLEEPER RESTARTS
// SLEEPER is a program that runs until it is killed. Prints the medians: microseconds of CPU per
// check for the window and the bare connect on the open port, then on the refused one, then
// milliseconds per restarting pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QLineEdit>

#include "Measures.h"
#include "RealServices.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "bare_connect.h"

namespace {

constexpr int kBatch = 100;

// A socket bound to a free port of 127.0.0.1; listening or not.
int boundSocket(bool listening, std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(fd, 128) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("port_pass: socket");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return fd;
}

// CPU per check, one median of batch means for each side; the two sides take turns. After each
// check the listener, if any, takes the connection off its queue (not counted), so that the queue
// never fills.
void compare(int checks, int listener, const std::function<bool()>& program,
             const std::function<bool()>& floor, bool expected) {
    std::vector<double> programCosts, floorCosts;
    for (int done = 0; done < checks; done += kBatch) {
        const bool programFirst = (done / kBatch) % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool isProgram = (side == 0) == programFirst;
            const auto& check = isProgram ? program : floor;
            double spent = 0;
            for (int i = 0; i < kBatch; ++i) {
                const double start = cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
                const bool answered = check();
                spent += cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - start;
                if (answered != expected) {
                    std::fprintf(stderr, "port_pass: a check gave the wrong answer\n");
                    std::exit(1);
                }
                if (listener >= 0) close(accept(listener, nullptr, nullptr));
            }
            (isProgram ? programCosts : floorCosts).push_back(spent / kBatch);
        }
    }
    std::printf("%.2f %.2f ", median(programCosts), median(floorCosts));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: port_pass CHECKS SLEEPER RESTARTS\n");
        return 2;
    }
    const int checks = std::max(kBatch, std::atoi(argv[1]));
    const QString sleeper = QString::fromLocal8Bit(argv[2]);
    const int restarts = std::max(1, std::atoi(argv[3]));
    tarnwick::Application app(argc, argv);

    // The settings file, were anything saved, goes to the current folder.
    const RealServices real(QDir::current().filePath("port_pass"));
    TfrmMain window(real.services());
    const QString localHost = QStringLiteral("127.0.0.1");

    std::uint16_t openPort = 0;
    std::uint16_t refusedPort = 0;
    const int listener = boundSocket(true, openPort);
    // Bound and not listening: the port stays ours, and a connection to it is refused.
    const int silent = boundSocket(false, refusedPort);

    compare(
        checks, listener, [&] { return window.IsPortOpen(localHost, openPort); },
        [&] { return bare_connect_close(openPort) != 0; }, true);
    compare(
        checks, -1, [&] { return window.IsPortOpen(localHost, refusedPort); },
        [&] { return bare_connect_close(refusedPort) != 0; }, false);

    // The first pass starts the program; each later one finds it running with its port silent.
    window.edtExePath->setText(sleeper);
    window.edtPort->setText(QString::number(refusedPort));
    window.CheckExe();
    if (window.exe2Pid() == 0) {
        std::fprintf(stderr, "port_pass: %s did not start\n", argv[2]);
        return 1;
    }
    std::vector<double> passes;
    for (int i = 0; i < restarts; ++i) {
        const std::uint32_t before = window.exe2Pid();
        const auto start = std::chrono::steady_clock::now();
        window.CheckExe();
        const std::chrono::duration<double, std::milli> spent =
            std::chrono::steady_clock::now() - start;
        if (window.exe2Pid() == 0 || window.exe2Pid() == before) {
            std::fprintf(stderr, "port_pass: the pass did not restart the program\n");
            if (window.exe2Pid() != 0) window.KillProcess(window.exe2Pid());
            return 1;
        }
        passes.push_back(spent.count());
    }
    window.KillProcess(window.exe2Pid());
    std::printf("%.1f\n", median(passes));
    close(listener);
    close(silent);
    return 0;
}
