// RunProcess: starts a program for the script's SHELL command and waits for it.
#pragma once
#include <cstdint>

// The time-out that waits until the program ends.
inline constexpr uint32_t kRunProcessInfinite = 0xFFFFFFFFu;

// Starts the program at path (no shell) with the argument text split as a Windows command line
// splits it (null or empty: no arguments); with wait, waits up to timeoutMs for its end. 1 when
// the program was started, 0 when not (no path, or it cannot be run). The exit code is not read.
int RunProcess(const char* path, const char* arguments, bool wait, uint32_t timeoutMs);
