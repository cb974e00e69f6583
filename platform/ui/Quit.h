// The program's request to quit with an exit code (what a settings file without a file
// name leads to): every running modal loop ends with result -1, and the program's main
// returns the code.
#pragma once

namespace ui {

// Any thread.
void PostQuitMessage(int exitCode);
// Whether a quit was asked for, and with which code.
bool QuitRequested(int* exitCode = nullptr);
// Forgets a request (for tests that run several programs in one process).
void ClearQuitRequest();

}  // namespace ui
