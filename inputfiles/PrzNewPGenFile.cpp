// The PrZ reader of the NewPGen kind: header check, template selection from the stored header
// line, and decoding into NewPGen data lines.
#include "inputfiles/PrzNewPGenFile.h"

#include <cstdio>

#include "foundation/IniStore.h"
#include "inputfiles/PrzFormat.h"
#include "inputfiles/SieveWarning.h"

PrzNewPGenFile::PrzNewPGenFile(const char* path) : NewPGenFile(path) {
    description = "PrZ_NewPGen file: ";
}

PrzNewPGenFile::~PrzNewPGenFile() = default;

String PrzNewPGenFile::GetTypeName() { return String("PrZ_NPG_FILE"); }

void PrzNewPGenFile::LoadHeader() {
    PrzHeader header;
    header.Read(file);
    const unsigned flags = header.Flags();
    // The NewPGen bit alone is not enough, because the other two kinds are tested first: 0x09
    // (NewPGen, step by 2) passes, 0x0A (NewPGen and Fermfact) is refused.
    if ((flags & (kPrzFermfact | kPrzApSieve)) || !(flags & kPrzNewPGen))
        throw ReaderError("Error, wrong constructor was called!\n");
    PrzNewPGenHeader sub(file, header.Count());
    if (!header.CodesUsable()) throw ReaderError(kPrzNotValid);
    count = sub.GetCount();
    lineNumber = 0;
    rawLineNumber = 0;
    SelectTemplate(sub.HeaderText(), sub.FirstValue(), sub.FixedN());
    lineNumber = 1;
    // The fixed n is the second number of every pair. With twoValues true the first pair goes
    // straight into startText, so startPending may be set only after this call.
    PrzDecoderInit(decoder, header.CodeWidth(), header.EscapeCount(), sub.FirstValue(), sub.FixedN(),
                   header.Count(), startText, (flags & kPrzStepBy2) != 0, true);
    startPending = true;
}

void PrzNewPGenFile::ParseHeader() { LoadHeader(); }

bool PrzNewPGenFile::ReadLine(char* buf, int size) {
    // Done first, so the caller also gets an empty string at the end of the data and in skip mode.
    if (size > 0) buf[0] = '\0';
    if (startPending) {
        startPending = false;
        if (size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", startText);
        // The count is looked at here only; after the first pair the decoder decides where the
        // data ends.
        return count == 0;  // an empty file yields nothing
    }
    char line[kPrzLineSize];
    if (file && PrzDecodeNext(decoder, file, line, skipMode)) {
        rawLineNumber += 1;
        // In skip mode the decoder leaves line unwritten, so it must not be copied.
        if (!skipMode && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", line);
        return false;
    }
    CloseFile();
    return true;
}

int PrzNewPGenFile::SkipToLine(int n) {
    return SkipFromStart(
        n, &skipMode,
        [this] {
            // The description grows by the sieve's text again; it was printed long before.
            return ReloadHeader([this] { LoadHeader(); });
        },
        [this] {
            // While skipMode is set only the first pair puts text in here; the decoded candidates
            // are just counted.
            char scratch[1024];
            return ReadLine(scratch, sizeof scratch);
        });
}
