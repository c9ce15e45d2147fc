#pragma once

class TfrmMain;

namespace tarnwick {

// The window's whole run, as the entry makes it: the creation sequence, the event loop with the
// window shown, the destruction sequence. Returns the program's exit code.
int runProgram(TfrmMain& frmMain);

}  // namespace tarnwick
