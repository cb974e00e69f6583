// Turns a hand-out chunk under a NewPGen, ABC or ABCD header into the expressions the client
// will test, with the same readers the client uses, so "current.wip" can record them.
#pragma once
#include <string>
#include <vector>

struct ChunkExpansion {
    bool opened = false;                   // a reader took the file
    std::vector<std::string> expressions;  // one per data line that yields one, in order
    std::string error;                     // why the reader refused or stopped, else empty
};

// Reads the chunk file at path through the restricted reader factory (a chunk is outside
// data: it never runs a script or opens a connection). A reader that throws while reading
// keeps the expressions produced so far and its text in error.
ChunkExpansion ExpandChunkFile(const std::string& path);
