// The script reader's entry in the reader factory, which cannot name ScriptFile itself: the
// interpreter is built on the readers.
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/script/ScriptFile.h"

namespace {

InputFile* MakeScriptReader(const char* path) { return new ScriptFile(path); }

}  // namespace

void InstallScriptReader() { SetScriptReaderMaker(MakeScriptReader); }
