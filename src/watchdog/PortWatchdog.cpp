// Placeholder until the port watchdog lands.
#include "app/MainForm.h"

bool TfrmMain::IsPortOpen(const QString&, std::uint16_t) { return false; }
void TfrmMain::CheckExe() {}
void TfrmMain::btnSelectExeClick() {}
