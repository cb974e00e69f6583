// Positioning from the start of the file, shared by the readers that decode or sum their
// candidates (ABCD and the two PrZ readers).
#include <cstdio>

#include "foundation/IniStore.h"
#include "inputfiles/InputFile.h"

bool InputFile::RestartFile() {
    // The file was closed at the end of the data: open it again.
    if (!file) file = std::fopen(filePath, "r");
    if (!file) {
        atEnd = true;
        return false;
    }
    std::rewind(file);
    std::clearerr(file);
    if (ini) ini->SetCurFileProcessing(true);
    atEnd = false;
    return true;
}

int InputFile::SkipFromStart(int n, bool* skipMode, const std::function<bool()>& restart,
                             const std::function<bool()>& readOne) {
    struct Flag {
        bool* flag;
        explicit Flag(bool* f) : flag(f) { *flag = true; }
        ~Flag() { *flag = false; }
    } skipping(skipMode);

    if (!RestartFile()) return -1;
    if (!restart()) {
        atEnd = true;
        return -1;
    }
    return ReadForwardTo(n, readOne);
}

int InputFile::ReadForwardTo(int n, const std::function<bool()>& readOne) {
    while (lineNumber < n) {
        if (readOne()) {
            if (ini) ini->SetCurFileProcessing(false);
            atEnd = true;
            return -1;
        }
        lineNumber += 1;
    }
    if (ini) ini->SetCurLineNum(lineNumber);
    return 0;
}
