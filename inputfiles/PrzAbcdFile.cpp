// The PrZ reader of the ABCD kinds: kind dispatch, the bracket of the stored header line and
// decoding into ABC data lines.
#include "inputfiles/PrzAbcdFile.h"

#include <cstring>
#include <memory>

#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "inputfiles/AbcdFile.h"
#include "inputfiles/PrzFormat.h"
#include "inputfiles/SieveWarning.h"

namespace {

constexpr char kNotPrzAbcd[] = "Error, Not a valid PrZ_ABCD Sieve file";
constexpr char kWrongConstructor[] = "Error, wrong constructor was called!\n";

// Cuts the text to size - 1 characters and always terminates it; a size of zero or less leaves buf
// untouched.
void CopyOut(char* buf, int size, const std::string& text) {
    if (size <= 0) return;
    const size_t len = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, text.data(), len);
    buf[len] = '\0';
}

void Announce(bool announce, const char* text) {
    if (announce) PrintError("%s", text);
}

}  // namespace

PrzAbcdFile::PrzAbcdFile(const char* path) : AbcFile(path) { description = "PrZ_ABCD File"; }

PrzAbcdFile::~PrzAbcdFile() = default;

String PrzAbcdFile::GetTypeName() { return String("PrZ_FILE"); }

// The header is read before the sub-header because its flags choose the sub-header's class and its
// count is passed on. The flags are tested in a fixed order, so the first match wins when several
// are set.
void PrzAbcdFile::LoadHeader(bool announce) {
    PrzHeader header;
    header.Read(file);
    const unsigned flags = header.Flags();
    std::unique_ptr<PrzSubHeader> sub;
    if (flags & kPrzFermfact) {
        Announce(announce, "Recognized ABCZ (Fermfact) Sieve file: \n");
        sub = std::make_unique<PrzFermfactHeader>(file, header.Count());
    } else if (flags & kPrzApSieve) {
        Announce(announce, "Recognized ABCZ (APSieve) Sieve file: \n");
        sub = std::make_unique<PrzApSieveHeader>(file, header.Count());
    } else if (flags & kPrzNewPGen) {
        Announce(announce, "Recognized ABCZ (NewPGen) Sieve file: \n");
        throw ReaderError(kWrongConstructor);
    } else {
        Announce(announce, "Recognized ABCZ (Generic ABCD) Sieve file: \n");
        sub = std::make_unique<PrzAbcdHeader>(file, header.Count());
    }
    // This has to come before PrzDecoderInit, which shifts by the code width and sizes its gaps by
    // the escape count.
    if (!header.CodesUsable()) throw ReaderError(kPrzNotValid);

    // Only the bracket's first value is checked: the decoded candidates are single values.
    AbcdFile::Bracket bracket = AbcdFile::ParseBracket(sub->HeaderText(), kNotPrzAbcd, true);
    // The counters start over because SkipToLine runs this again on a reader that has already
    // handed out lines.
    lineNumber = 0;
    rawLineNumber = 0;
    ParseAbcHeader(bracket.abcHeader.c_str());
    lineNumber = 1;
    count = sub->GetCount();
    startText = std::move(bracket.text);
    // The bracket's text is the first candidate and is not in the code stream, so ReadLine must
    // give it out before decoding.
    startPending = true;
    // With twoValues false the decoder writes no first line, so this buffer only fills the
    // parameter.
    char unused[kPrzLineSize];
    PrzDecoderInit(decoder, header.CodeWidth(), header.EscapeCount(), sub->FirstValue(),
                   sub->FixedN(), header.Count(), unused, (flags & kPrzStepBy2) != 0, false);
}

void PrzAbcdFile::ParseHeader() { LoadHeader(true); }

bool PrzAbcdFile::ReadLine(char* buf, int size) {
    // Cleared first, so the caller finds an empty text at the end of the data and for values
    // decoded in skip mode.
    if (size > 0) buf[0] = '\0';
    if (startPending) {
        startPending = false;
        CopyOut(buf, size, startText);
        return count == 0;  // an empty file yields nothing
    }
    char line[kPrzLineSize];
    // The decoder returns false both at the candidate count and when the codes run out; either way
    // the file is closed and the end reported.
    if (file && PrzDecodeNext(decoder, file, line, skipMode)) {
        rawLineNumber += 1;
        if (!skipMode) CopyOut(buf, size, line);
        return false;
    }
    CloseFile();
    return true;
}

int PrzAbcdFile::SkipToLine(int n) {
    return SkipFromStart(
        n, &skipMode,
        [this] {
            // Reloads without announcing, so a skip does not print the "Recognized" text again.
            return ReloadHeader([this] { LoadHeader(false); });
        },
        [this] {
            char scratch[4];  // in skip mode only the first candidate is written
            return ReadLine(scratch, sizeof scratch);
        });
}
