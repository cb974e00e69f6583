// The answer to a "GN" line: a chunk of work from the client's given-back items or from the
// input file, recorded in the client's "current.wip" and sent as one reply frame.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Zlib.h"
#include "platform/DiskFile.h"
#include "inputfiles/AbcdFile.h"
#include "inputfiles/NewPGenScan.h"
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/XferHeader.h"
#include "server/AbcdCarry.h"
#include "server/ChunkExpander.h"
#include "server/ClientList.h"
#include "server/InputLines.h"
#include "server/ClientListRequest.h"
#include "server/HandOutStaging.h"
#include "server/WorkFiles.h"

namespace {

// The text of one hand-out and where it came from.
struct Chunk {
    std::string text;
    unsigned items = 0;                     // items taken from the input file
    bool fromMissing = false;
    std::vector<std::string> missingTaken;  // items taken from the client's "missing.wip"
    std::vector<std::string> missingLeft;   // its items beyond the request, kept there
    unsigned dropped = 0;                   // lines too long for any reply
    unsigned passedOver = 0;                // data lines that carry no candidate of their own
};

bool fitsChunk(const Chunk& chunk, size_t length) { return chunk.text.size() + length <= kMaxChunkText; }

enum class NextLine { Line, End, NoRoom };

// The next input line that fits the room left in the chunk. A line that does not fit is
// put back for the next hand-out; one that could never fit (longer than a reply holds
// after the header) is dropped and counted.
NextLine nextFittingLine(FILE* f, Chunk& chunk, size_t headerLength, std::string& line) {
    for (;;) {
        off_t start = ftello(f);
        if (!inputlines::ReadRawLine(f, line)) return NextLine::End;
        if (fitsChunk(chunk, line.size())) return NextLine::Line;
        if (line.size() > kMaxChunkText - headerLength) {
            ++chunk.dropped;
            continue;
        }
        fseeko(f, start, SEEK_SET);
        return NextLine::NoRoom;
    }
}

// The NewPGen reader refuses a file whose first data line holds no blank, and a first line
// that does not give both k and n would be read against a k and n the chunk does not carry.
// Later in a file such a line repeats the candidate before it, which an earlier chunk already
// carried, so a NewPGen chunk never starts with one.
bool opensNewPGenChunk(const std::string& line) {
    uint64_t k = 0, n = 0;
    return ScanNewPGenData(line.c_str(), &k, &n) == 2;
}

std::string withLineEnd(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

// Lines of a list as items. Lines that are no items (blank ones, short ABC data lines) are
// consumed and not counted, as the queue does not count them either; lines a NewPGen chunk
// cannot start with are consumed and counted as passed over, as the queue counted them among
// the file's lines.
void takePlainLines(FILE* f, unsigned want, Chunk& chunk, size_t headerLength, const inputlines::ItemRule& rule) {
    std::string line;
    unsigned taken = 0;
    while (taken < want && nextFittingLine(f, chunk, headerLength, line) == NextLine::Line) {
        if (!rule.IsItem(line)) continue;
        if (rule.IsNewPGen() && taken == 0 && !opensNewPGenChunk(line)) {
            ++chunk.passedOver;
            continue;
        }
        chunk.text += line;
        ++taken;
    }
    chunk.items += taken;
}

// End of the input file, seen by peeking one character, so that the hand-out that takes
// the last line already reports it.
bool atEndOfFile(FILE* f) {
    int c = std::fgetc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

std::vector<unsigned char> composeChunk(const std::string& text, bool compress) {
    const unsigned textLen = static_cast<unsigned>(text.size() + 1);  // with its NUL
    XferHeader header;
    header.nTextLen = header.nDataLen = textLen;
    std::vector<unsigned char> frame(kXferHeaderSize + textLen);
    std::memcpy(frame.data() + kXferHeaderSize, text.c_str(), textLen);
    if (compress) {
        std::vector<unsigned char> packed(kXferMaxData);
        unsigned packedLen = kXferDeflateRoom;
        if (ZCompress(packed.data(), text.c_str(), &packedLen, textLen) && packedLen < kXferMaxData) {
            header.bCompressed = 1;
            header.nDataLen = packedLen;
            frame.resize(kXferHeaderSize + packedLen);
            std::memcpy(frame.data() + kXferHeaderSize, packed.data(), packedLen);
        }
    }
    header.Pack(frame.data());
    return frame;
}

std::vector<unsigned char> composeNoData() {
    XferHeader header;
    header.nTextLen = header.nDataLen = sizeof kNoDataReply;
    std::vector<unsigned char> frame(kXferHeaderSize + sizeof kNoDataReply);
    header.Pack(frame.data());
    std::memcpy(frame.data() + kXferHeaderSize, kNoDataReply, sizeof kNoDataReply);
    return frame;
}

}  // namespace

void ClientList::HandOutWork(unsigned* n, const ReplySender& send, FILE*& file, bool* eof, bool compress,
                             bool hasHeader, std::string& headerLine, const char* fileName, unsigned* skipped) {
    HandOutSource source;
    source.requested = *n;
    source.file = &file;
    source.compress = compress;
    source.hasHeader = hasHeader;
    source.headerLine = &headerLine;
    source.fileName = fileName ? fileName : "";
    HandOutResult result = HandOutWork(source);
    CompleteHandOut(result);
    if (result.written && !send(result.reply.data(), result.reply.size())) GiveBack(result);
    *n = result.items;
    *eof = result.eof;
    if (skipped) *skipped = result.skipped;
}

namespace {

// The client's given-back items come first; an empty file counts as none. The file itself is
// left as it is: the staged hand-out replaces it once it is complete.
bool takeMissingItems(const std::string& dir, unsigned want, Chunk& chunk) {
    const std::string path = dir + "/missing.wip";
    std::vector<std::string> lines;
    if (!workfiles::ReadLines(path, lines, true)) return false;
    size_t i = 0;
    for (; i < lines.size() && chunk.missingTaken.size() < want; ++i) {
        if (!fitsChunk(chunk, lines[i].size() + 1)) {
            if (chunk.text.empty()) {
                ++chunk.dropped;
                continue;
            }
            break;
        }
        chunk.text += lines[i];
        chunk.text += '\n';
        chunk.missingTaken.push_back(lines[i]);
    }
    chunk.missingLeft.assign(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
    if (chunk.missingTaken.empty()) return false;
    chunk.fromMissing = true;
    return true;
}

// The chunk of an ABCD file: the header is the first item (its bracket names the next
// candidate), each data line that yields a candidate is one more, and afterwards the header's
// bracket is moved on to the candidate after the chunk, consuming its line.
struct AbcdOutcome {
    BracketStatus status;  // how the header's bracket parsed
    bool carried;          // the header now names a candidate not yet handed out
};

AbcdOutcome takeAbcdChunk(FILE* f, unsigned want, Chunk& chunk, std::string& headerLine) {
    AbcdWalk walk(headerLine);
    chunk.text = withLineEnd(headerLine);
    const size_t headerLength = chunk.text.size();
    chunk.items = 1;
    std::string line;
    while (chunk.items < want && nextFittingLine(f, chunk, headerLength, line) == NextLine::Line) {
        chunk.text += line;
        const AbcdWalk::Line taken = walk.Take(line);
        if (taken == AbcdWalk::Line::Header) headerLine = walk.Header();
        if (taken != AbcdWalk::Line::Nothing) ++chunk.items;
    }
    if (!walk.HasValues()) return {walk.Status(), false};  // no bracket to carry the values in

    // Carry: the next line that yields a candidate becomes the next chunk's header.
    while (inputlines::ReadRawLine(f, line)) {
        if (walk.Take(line) == AbcdWalk::Line::Nothing) continue;
        headerLine = walk.Header();
        return {walk.Status(), true};
    }
    return {walk.Status(), false};
}

}  // namespace

ClientList::HandOutResult ClientList::HandOutWork(const HandOutSource& source) {
    HandOutResult result;
    const unsigned want = std::min(source.requested, kMaxHandOutItems);
    FILE* none = nullptr;
    FILE*& file = source.file ? *source.file : none;
    std::string noHeader;
    std::string& headerLine = source.headerLine ? *source.headerLine : noHeader;
    if (!request_) {
        result.reply = composeNoData();
        return result;
    }
    result.dir = request_->dir;
    result.name = request_->name;
    // "GN 0": an empty chunk; nothing is read and no work file changes.
    if (want == 0) {
        result.reply = composeChunk(std::string(), false);
        return result;
    }

    const std::string& dir = result.dir;
    if (!GiveBackUnreported()) {
        result.written = false;
        return result;
    }
    Chunk chunk;
    bool candidateInHeader = false;  // the file's end does not end the work yet
    const bool fromMissing = takeMissingItems(dir, want, chunk);
    // Where the file and its carried header stood, for a hand-out that cannot be recorded.
    const off_t startOffset = !fromMissing && file ? ftello(file) : 0;
    const std::string headerBefore = headerLine;
    if (!fromMissing) {
        if (!file) {
            result.reply = composeNoData();
            return result;
        }
        if (!source.hasHeader) {
            takePlainLines(file, want, chunk, 0, inputlines::ItemRule::For(false, headerLine));
        } else if (headerLine.compare(0, 5, "ABCD ") == 0) {
            // Queued files are checked for both brackets; this is only a late warning, and it
            // must not wait for the operator while the server's lock is held.
            AbcdOutcome outcome = takeAbcdChunk(file, want, chunk, headerLine);
            candidateInHeader = outcome.carried;
            if (outcome.status == BracketStatus::NoOpen)
                ShowMessage("Error first line is ABCD, but no '[' char found", "Error");
            if (outcome.status == BracketStatus::NoClose)
                ShowMessage("Error first line is ABCD, but no ']' char found", "Error");
        } else {
            chunk.text = withLineEnd(headerLine);
            takePlainLines(file, want, chunk, chunk.text.size(), inputlines::ItemRule::For(true, headerLine));
            // A header with no data line is no file a reader opens: hand out nothing instead.
            if (chunk.items == 0) chunk.text.clear();
        }
    }
    if (chunk.dropped) {
        LogEvent(std::string("Dropped ") + std::to_string(chunk.dropped) +
                 " line(s) too long for a reply while serving " + LogName(request_->name));
    }
    result.skipped = chunk.dropped + chunk.passedOver;

    handoutstaging::Discard(dir);
    if (fromMissing) {
        // Given-back items keep the file name of the commit they came from; the client's
        // "missing.wip" loses them only when the hand-out is completed.
        const std::string pending = handoutstaging::PendingMissingWipPath(dir);
        result.written = RecordHandOut(pending, chunk.missingTaken, chunk.text, false) &&
                         handoutstaging::StageMissing(dir, pending, chunk.missingLeft);
        result.pendingWip = pending;
    } else {
        // A candidate carried into the header from the file's last line goes out with the
        // next hand-out, so the file is not finished before that.
        result.eof = !candidateInHeader && atEndOfFile(file);
        handoutstaging::Position pos{result.eof, result.eof ? 0 : static_cast<int64_t>(ftello(file))};
        const std::string pending = handoutstaging::PendingWipPath(dir, pos);
        result.written = RecordHandOut(pending, {}, chunk.text, chunk.text.empty() ? false : source.hasHeader) &&
                         handoutstaging::Stage(dir, pending, source.fileName);
        result.pendingWip = pending;
    }
    if (!result.written) {
        // Nothing of it stays: the lines are read again by the next hand-out.
        handoutstaging::Discard(dir);
        if (!fromMissing) {
            fseeko(file, startOffset, SEEK_SET);
            headerLine = headerBefore;
        }
        LogEvent("Could not write the work files of " + LogName(request_->name) + "; " +
                 std::to_string(fromMissing ? chunk.missingTaken.size() : chunk.items) + " item(s) not handed out");
        HandOutResult failed;
        failed.written = false;
        failed.dir = dir;
        failed.name = result.name;
        return failed;
    }
    result.staged = true;
    if (!fromMissing) {
        request_->fileName = source.fileName;
        if (result.eof) {
            std::fclose(file);
            file = nullptr;
        }
    }
    result.items = chunk.items;
    result.fromMissing = chunk.fromMissing;
    result.missingTaken = std::move(chunk.missingTaken);
    result.missingLeft = std::move(chunk.missingLeft);
    result.reply = composeChunk(chunk.text, source.compress);
    return result;
}

void ClientList::CompleteHandOut(const HandOutResult& result) {
    if (result.staged) handoutstaging::Complete(result.dir, result.pendingWip);
}

void ClientList::DropHandOut(const HandOutResult& result) {
    if (result.staged) handoutstaging::Discard(result.dir);
}

bool ClientList::GiveBackUnreported() {
    const std::string wipPath = request_->dir + "/current.wip";
    std::vector<std::string> old;
    if (!workfiles::ReadLines(wipPath, old, true)) return true;
    old.erase(std::remove(old.begin(), old.end(), std::string()), old.end());
    if (!old.empty()) {
        // Items that came from "missing.wip" are still in the global listing.
        const bool listed = workfiles::Exists(request_->dir + "/wasmissing.wip");
        if (!AppendGivenBack(old, !listed)) {
            LogEvent("Could not give back the unreported items of " + LogName(request_->name));
            return false;
        }
        LogEvent(LogName(request_->name) + ": " + std::to_string(old.size()) +
                 " unreported item(s) of the last hand-out given back");
    }
    request_->undo.KeepFile(wipPath);
    return RetireWip(wipPath);
}

bool ClientList::RecordHandOut(const std::string& wipPath, const std::vector<std::string>& missingTaken,
                               const std::string& text, bool hasHeader) {
    const std::string dir = request_->dir;
    // The folder's last "current.wip" is the file the new one is written into.
    const std::string spare = workfiles::SpareOf(dir + "/current.wip");
    if (!missingTaken.empty()) return workfiles::WriteReusing(wipPath, workfiles::JoinLines(missingTaken, "\n"), spare);
    if (!hasHeader) {
        // Every item ends with a line end, so that a last line without one is tracked too.
        return workfiles::WriteReusing(wipPath, text.empty() ? text : withLineEnd(text), spare);
    }
    const std::string tmpPath = dir + "/tmp.wip";
    const std::string tmpSpare = workfiles::SpareOf(tmpPath);
    bool ok = workfiles::WriteReusing(tmpPath, text, tmpSpare);
    if (ok) {
        ChunkExpansion expansion = ExpandChunkFile(tmpPath);
        // A chunk no reader opens still goes out (its lines are the client's to judge); its
        // "current.wip" is then empty, as nothing in it can be matched.
        ok = workfiles::WriteReusing(wipPath, workfiles::JoinLines(expansion.expressions, "\r\n"), spare);
        if (!expansion.error.empty()) LogEvent("expansion failed: " + expansion.error);
    }
    workfiles::Retire(tmpPath, tmpSpare);
    return ok;
}

bool ClientList::GiveBack(const HandOutResult& result) {
    const std::string& dir = result.dir;
    if (dir.empty() || !result.written) return true;  // nothing was taken
    const std::string wipPath = dir + "/current.wip";
    std::vector<std::string> items;
    bool ok = true;
    if (result.fromMissing) {
        // Back where they were; the global listing still holds them.
        items = result.missingTaken;
        std::vector<std::string> all = items;
        all.insert(all.end(), result.missingLeft.begin(), result.missingLeft.end());
        ok = platform::WriteFileAtomically(dir + "/missing.wip", workfiles::JoinLines(all, "\n"));
        workfiles::Remove(dir + "/wasmissing.wip");
    } else if (result.staged) {
        workfiles::ReadLines(wipPath, items, true);
        items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
        ok = workfiles::AppendLines(dir + "/missing.wip", items, "\n", true) &&
             workfiles::AppendLines("missing.wip", items, "\n", true);
    } else {
        return true;  // an empty chunk or "NoData": nothing to give back
    }
    if (!ok) {
        // They stay in "current.wip", where the client's next request finds them.
        std::string text = "Reply to " + LogName(result.name) + " could not be sent, and its " +
                           std::to_string(items.size()) + " item(s) could not be given back; they stay in " + wipPath;
        LogEvent(text);
        return false;
    }
    workfiles::Retire(wipPath, workfiles::SpareOf(wipPath));
    LogEvent("Reply to " + LogName(result.name) + " could not be sent; " + std::to_string(items.size()) +
             " item(s) given back");
    return true;
}
