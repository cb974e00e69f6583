// Qorv_Hub on a desktop: the main window's layout (what its dialog resource held) and the
// program's switch to the window back end when an X display opens.
#pragma once

// Installs the window back end when an X display opens; false (headless) without one.
// SIGINT and SIGTERM then close the window as its close box does. When the environment
// names QORV_UI_PROBE, SIGUSR1 writes the window's widgets to "$QORV_UI_PROBE.txt" and a
// screenshot to "$QORV_UI_PROBE.png" (for the window tests).
bool UseHubWindow();
