// Placeholder until the settings file lands.
#include "app/MainForm.h"

QString TfrmMain::GetIniFileName() const { return {}; }
void TfrmMain::LoadConfig() {}
void TfrmMain::SaveConfig() {}
void TfrmMain::edtPortChange() {}
