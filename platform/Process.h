// Starting other programs, in place of CreateProcess, the search-path lookup and _fullpath: a
// program by its path with an argument vector (never through a shell), and a command text
// through the shell where running shell text is the feature.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Starts the program at path with these arguments (argv[0] is path) and the program's own
// environment, without waiting for it and never through a shell, so no text in the
// arguments is interpreted. The program gets no descriptors beyond 0, 1 and 2. Returns the
// process id, or -1 when it could not be started.
int StartProgram(const std::string& path, const std::vector<std::string>& args);

// A wait without limit.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// StartProgram, then waits up to waitMs milliseconds (on CurrentClock) for the program to end:
// kWaitForever waits until it ends, 0 not at all. A program still running after the wait runs
// on and is not reaped here. True when the program was started.
bool SpawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                  uint32_t waitMs);

// Runs text through /bin/sh and waits. The exit status; 128 + the signal number when the
// shell was killed by a signal; -1 when the shell could not be run.
int RunShellCommand(const char* text);

// The first folder of PATH that holds fileName, joined with it ("dir/fileName"); an empty
// entry of PATH names the working folder. "" when none does, or when the joined name would
// not fit the 512-character buffer the program has always searched with.
std::string SearchPath(const std::string& fileName);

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

}  // namespace platform
