// Starting other programs, in place of CreateProcess and the search-path lookup.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts the program at path with these arguments (argv[0] is path) and the program's own
// environment, without waiting for it and never through a shell, so no text in the
// arguments is interpreted. Returns the process id, or -1 when it could not be started.
int StartProgram(const std::string& path, const std::vector<std::string>& args);

// The first folder of PATH that holds fileName, joined with it ("dir/fileName"); an empty
// entry of PATH names the working folder. "" when none does, or when the joined name would
// not fit the 512-character buffer the program has always searched with.
std::string SearchPath(const std::string& fileName);

}  // namespace platform
