// Placeholder until process launch and termination land.
#include "app/MainForm.h"

bool TfrmMain::StartExe(const QString&, std::uint32_t& process, std::uint32_t& pid) {
    process = 0;
    pid = 0;
    return false;
}
bool TfrmMain::KillProcess(std::uint32_t) { return false; }
