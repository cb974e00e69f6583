// Starting other programs: a program by its path with an argument vector (never through a
// shell), and a command text through the shell where running shell text is the feature. Also
// the lexical absolute path that the script's SHELL forms before it starts a program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The size of a full-path buffer, terminator included.
inline constexpr size_t kFullPathSize = 1024;

// path made absolute against the current directory, lexically (the file need not exist):
// "." and ".." resolved, runs of '/' made one. An empty path gives the current directory.
// False when the result and its NUL would not fit in kFullPathSize bytes.
bool FullPath(const char* path, std::string& out);

// The argument text of a command line split as the Windows C run time splits it: blanks and
// tabs separate; "..." groups; 2n backslashes before a quote give n backslashes and the quote
// delimits, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandArguments(const char* text);

// A wait without limit.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Starts the program at path with argv[0] = path and the given arguments, the caller's
// environment and working directory and no descriptors beyond 0, 1 and 2, then waits up to
// waitMs milliseconds (on CurrentClock) for it to end: kWaitForever waits until it ends, 0 not
// at all. A program still running after the wait runs on and is not reaped here. True when the
// program was started.
bool SpawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                  uint32_t waitMs);

// Runs text through /bin/sh and waits. The exit status; 128 + the signal number when the
// shell was killed by a signal; -1 when the shell could not be run.
int RunShellCommand(const char* text);

}  // namespace platform
