// Placeholder until the tray icon lands.
#include "app/MainForm.h"

void TfrmMain::InitTrayIcon() {}
void TfrmMain::TrayIconDblClick() {}
void TfrmMain::MenuShowClick() {}
void TfrmMain::MenuExitClick() {}
void TfrmMain::FormCloseQuery(bool& CanClose) { CanClose = true; }
