// Placeholder until the SQL Server watchdog lands.
#include "app/MainForm.h"

bool TfrmMain::IsSQLServerRunning() { return false; }
bool TfrmMain::StartSQLServer() { return false; }
void TfrmMain::CheckSQLServer() {}
void TfrmMain::btnSQLNowClick() {}
