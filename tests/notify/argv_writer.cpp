// A command the notification tests run. It writes the arguments it was given, each ended by a
// NUL, into "args.<its process id>" in its working folder (Windows: UTF-16LE, as it got them;
// elsewhere the bytes it got). With ARGV_WRITER_STAY set it then runs until it is killed.
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    std::ofstream out("args." + std::to_string(GetCurrentProcessId()), std::ios::binary);
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument(argv[i]);
        out.write(reinterpret_cast<const char*>(argument.c_str()),
                  static_cast<std::streamsize>((argument.size() + 1) * sizeof(wchar_t)));
    }
    out.close();
    if (std::getenv("ARGV_WRITER_STAY"))
        for (;;) Sleep(1000);
    return 0;
}
#else
#include <unistd.h>

int main(int argc, char** argv) {
    std::ofstream out("args." + std::to_string(getpid()), std::ios::binary);
    for (int i = 1; i < argc; ++i)
        out.write(argv[i], static_cast<std::streamsize>(std::string(argv[i]).size() + 1));
    out.close();
    if (std::getenv("ARGV_WRITER_STAY"))
        for (;;) pause();
    return 0;
}
#endif
