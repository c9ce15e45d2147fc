// Placeholder until the scheduled restart lands.
#include "app/MainForm.h"

void TfrmMain::ApplySchedule() {}
void TfrmMain::DoScheduledRestart() {}
void TfrmMain::TimerScheduleTimer() {}
void TfrmMain::btnSchSelectExeClick() {}
void TfrmMain::btnSchApplyClick() {}
