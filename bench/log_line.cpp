// The cost of one log line once the log holds its 501 entries, with the view shown and painted
// after each line as it is when the lines come one per timer pass: the real window's AddLog with
// its log file (in the current folder, named after this program), the same window's AddLog
// with the write to the file left out (the file's line is still made), and a bare QPlainTextEdit
// with the same bound, at the log's place and size, in the program's font. All live in one process
// and take turns in batches of 100 lines, so that a busy machine weighs on all alike.
//   log_line LINES
// Prints for the window with its file, the window without the write and the bare view three medians
// each, in microseconds per line: the CPU time of the call itself, then with the layout and
// painting that follow it the wall time and the CPU time of the whole process (all threads).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QWidget>

#include "FloorWindow.h"
#include "Measures.h"
#include "RealServices.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ProgramConstants.h"

namespace {

const QString kText = QStringLiteral("打开服务管理器失败，错误码：2");
constexpr int kBatch = 100;

struct Costs {
    std::vector<double> call, wall, cpu;

    void runBatch(const std::function<void()>& append) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
        double calls = 0;
        for (int i = 0; i < kBatch; ++i) {
            const double callStart = cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
            append();
            calls += cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - callStart;
            // Lays out and paints the view, as the return to the event loop after a pass does.
            QApplication::processEvents();
        }
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        call.push_back(calls / kBatch);
        wall.push_back(spent.count() / kBatch);
        cpu.push_back((cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / kBatch);
    }

    void print() const { std::printf("%.1f %.1f %.1f ", median(call), median(wall), median(cpu)); }
};

// The window's log file, or, switched off, nothing: the same window's line without the write.
class SwitchedLogFile final : public tarnwick::platform::LogFile {
public:
    explicit SwitchedLogFile(tarnwick::platform::LogFile& file) : file_(file) {}

    std::uint32_t append(const std::string& path, std::string_view line) override {
        return on ? file_.append(path, line) : 0;
    }

    std::uint32_t turnOverError() const override { return on ? file_.turnOverError() : 0; }

    bool on = true;

private:
    tarnwick::platform::LogFile& file_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: log_line LINES\n");
        return 2;
    }
    const int lines = std::max(kBatch, std::atoi(argv[1]));
    tarnwick::Application app(argc, argv);

    RealServices real(QDir::current().filePath(QStringLiteral("log_line")));
    SwitchedLogFile logFile(real.systemLogFile());
    real.replaceLogFile(&logFile);
    TfrmMain window(real.services());
    window.move(0, 0);
    window.show();

    QWidget bareWindow;
    QPlainTextEdit* bare = addBareLog(bareWindow);
    bareWindow.move(440, 0);
    bareWindow.show();

    // The line AddLog makes of the text: a time stamp, two spaces, the text.
    const QString line = QStringLiteral("03:00:00  ") + kText;
    const std::function<void()> addLog = [&] {
        logFile.on = true;
        window.AddLog(kText);
    };
    const std::function<void()> addLogWithoutFile = [&] {
        logFile.on = false;
        window.AddLog(kText);
    };
    const std::function<void()> append = [&] { bare->appendPlainText(line); };
    for (int i = 0; i < tarnwick::kLogEntryBound + 10; ++i) {
        addLog();
        append();
    }
    QApplication::processEvents();

    Costs program, withoutFile, floor;
    struct Subject {
        Costs& costs;
        const std::function<void()>& append;
    };
    const Subject subjects[] = {
        {program, addLog}, {withoutFile, addLogWithoutFile}, {floor, append}};
    for (int done = 0, round = 0; done < lines; done += kBatch, ++round) {
        // Each goes first in turn.
        for (int i = 0; i < 3; ++i) {
            const Subject& subject = subjects[(round + i) % 3];
            subject.costs.runBatch(subject.append);
        }
    }
    program.print();
    withoutFile.print();
    floor.print();
    std::printf("\n");
    return 0;
}
