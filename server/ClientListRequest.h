// The state of the request being served, shared by the registry, hand-out and commit
// sources of ClientList (not for the outside).
#pragma once
#include <string>
#include <vector>

#include "server/ClientList.h"
#include "server/FrameUndo.h"

struct ClientList::RequestState {
    // Texts of the request's result lines, without "PR ", "PR C_" or "ND ".
    std::vector<std::string> primes;
    std::vector<std::string> composites;
    std::vector<std::string> notDone;
    std::string name;      // first 39 characters, a-z upper-cased
    std::string dir;       // "data/" + the folder name
    std::string fileName;  // first line of "current.FName", or empty
    int clientIndex = 0;   // the client's record
    FrameUndo undo;        // what the request changed, to take back when it fails
    bool holdStats = false;
    bool statsDue = false;
};
