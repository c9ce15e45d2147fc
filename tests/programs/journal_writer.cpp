// Writes entries to the system's log through the real platform writer and says on standard
// output how each write went: "sample" writes one entry of each level with fields of its own;
// "burst N" writes N entries as fast as it can and prints how many were taken, how many not,
// the last error code and the milliseconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SystemLog.h"

using namespace tarnwick::platform;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const auto log = makeSystemLog();
    if (std::strcmp(argv[1], "sample") == 0) {
        const SystemLogEntry entries[] = {
            {1000,
             SystemLogLevel::Information,
             "开始监视：设置文件 /srv/tarnwick.ini",
             {{"TARNWICK_SETTINGS", "/srv/tarnwick.ini"}, {"TARNWICK_WATCH", "program"}}},
            {1100,
             SystemLogLevel::Warning,
             "检测到 SQL Server 服务未运行",
             {{"TARNWICK_WATCH", "service"}, {"TARNWICK_NOTE", "two\nlines"}}},
            {1102,
             SystemLogLevel::Error,
             "SQL Server 服务无法启动，错误码：13",
             {{"TARNWICK_CODE", "13"}, {"lower_case", "dropped"}, {"_TRUSTED", "dropped"}}},
        };
        for (const SystemLogEntry& entry : entries) {
            const bool taken = log->write(entry);
            std::printf("%s %u\n", taken ? "taken" : "lost", log->lastError());
        }
        return 0;
    }
    if (std::strcmp(argv[1], "burst") == 0 && argc > 2) {
        const int count = std::atoi(argv[2]);
        const SystemLogEntry entry{1200, SystemLogLevel::Warning, std::string(2000, 'x'), {}};
        int taken = 0;
        int lost = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) (log->write(entry) ? taken : lost)++;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("taken %d lost %d error %u ms %lld\n", taken, lost, log->lastError(),
                    static_cast<long long>(ms));
        return 0;
    }
    return 2;
}
