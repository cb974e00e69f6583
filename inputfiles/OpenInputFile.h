// The reader factory: picks the reader class by a file's first line, constructs it and attaches
// the ini store. A restricted form serves files whose content comes from outside (the server's
// work files, a client's fetched batches): it never runs a script or opens a connection.
#pragma once

class IniStore;
class InputFile;

// The classes the factory chooses between, in the order its tests are made.
enum class InputKind {
    NewPGen,     // "%I64u:%c:%d:%d:%d" with all five fields
    Cpap,        // "QK CPAP-"
    Abc,         // "ABC "
    Abcd,        // "ABCD "
    Abc2,        // "ABC2 "
    PrzNewPGen,  // "PrZ", header flag 8 set
    PrzAbcd,     // "PrZ", header flag 8 clear
    Network2,    // "NETWORK2"
    Network,     // "NETWORK"
    Script,      // "SCRIPT"
    Check,       // result lines
    Simple,      // anything else
};

// The type tag of the class chosen for kind ("NETWORK_FILE" for both network sources).
const char* InputKindTag(InputKind kind);

// The kind chosen for a first line as ReadLine returns it (leading blanks removed, line end
// kept). przFlags is byte 6 of the file's 16-byte header (0 when the file is shorter).
InputKind ClassifyFirstLine(const char* line, unsigned char przFlags);

// Reads path's first line (and for "PrZ" its binary header) and classifies it; false when the
// path cannot be opened as a regular file.
bool ClassifyInputFile(const char* path, InputKind* kind);

// The reader for path with ini attached (null: no resume bookkeeping), or null. The caller
// deletes the reader. When errorText is given it points at this thread's error text, valid
// until the thread's next call: empty on success, else "Error opening file %s" or
// "Error %s opening file %s" (the reader's thrown text, the path), cut to 259 characters.
InputFile* OpenInputFile(const char* path, IniStore* ini, char** errorText);

// As OpenInputFile, but only as the plain reader or a sieve-file reader: a file whose first line
// names a script, a network source or a result file is read as plain lines.
InputFile* OpenUntrustedInputFile(const char* path, IniStore* ini, char** errorText);

// Script readers live in the interpreter's library, which builds on this one: a program that
// runs scripts installs their constructor here once, before it opens files
// (InstallScriptReader, inputfiles/script/ScriptFile.h). Until then OpenInputFile refuses a
// script file with "Error No script interpreter opening file %s". The maker throws as a
// reader's constructor does. Returns the maker installed before (null: none).
using ScriptReaderMaker = InputFile* (*)(const char* path);
ScriptReaderMaker SetScriptReaderMaker(ScriptReaderMaker maker);
