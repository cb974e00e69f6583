// NetworkFile: the control file, the batch request with its polling wait, the splitting of a
// reply that may come in several pieces, and the give-back at the end.
#include "inputfiles/NetworkFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/OutputSink.h"
#include "inputfiles/tcpip_client.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace {

constexpr int kDefaultBatch = 5;
// Buffers of the control file's lines (the line end included).
constexpr int kLineBuffer = 128;
constexpr int kNumberBuffer = 10;
// The wait for a reply: 31 receives of about 30 ms, the request repeated after every
// fourth empty one.
constexpr int kReceiveMs = 30;
constexpr int kEmptyReceives = 30;
constexpr uint32_t kGiveBackSettleMs = 100;

void CutAtLineEnd(char* text) { text[std::strcspn(text, "\r\n")] = '\0'; }

}  // namespace

NetworkFile::NetworkFile(const char* path) : InputFile(path), client(std::make_unique<tcpip_client>()) {}

NetworkFile::~NetworkFile() {
    std::string giveBack;
    for (int i = nextHeld; i < heldCount; ++i) giveBack += "ND " + heldLines[static_cast<size_t>(i)] + "\n";
    client->Send(giveBack.c_str());
    platform::SleepMs(kGiveBackSettleMs);
    client.reset();  // closes after the peer had its chance to read the give-back
}

void NetworkFile::ParseHeader() {
    PrintError("Recognized Network file: ");
    char line[kLineBuffer];
    if (ReadLine(line, kLineBuffer)) throw ReaderError("Not a valid file");
    char host[kLineBuffer];
    if (ReadLine(host, kLineBuffer)) throw ReaderError("Not a valid network file");
    CutAtLineEnd(host);
    char portLine[kNumberBuffer];
    if (ReadLine(portLine, kNumberBuffer)) throw ReaderError("Not a valid network file");
    char countLine[kNumberBuffer];
    if (ReadLine(countLine, kNumberBuffer)) {
        batchCount = kDefaultBatch;
    } else {
        batchCount = std::atoi(countLine);
        if (batchCount > kMaxBatch) batchCount = kMaxBatch;
    }
    if (client->Connect(host, std::atoi(portLine)) != 0) throw ReaderError("Can't find server");
    lineNumber = 0;
}

int NetworkFile::GetNextLine(String& out, Integer*, char* valueSet) {
    if (valueSet) *valueSet = 0;
    if (nextHeld >= heldCount && !FetchBatch()) return -1;
    out = String(heldLines[static_cast<size_t>(nextHeld)].c_str());
    nextHeld += 1;
    curLine = out;
    return 0;
}

bool NetworkFile::FetchBatch() {
    heldLines.clear();
    heldCount = nextHeld = 0;
    const std::string request = "GN " + std::to_string(batchCount) + "\n";
    if (client->Send(request.c_str()) != 0) return false;

    int receives = 1;
    const char* reply = client->Receive(kReceiveMs);
    for (int i = 0; !reply; ++i) {
        if (i == kEmptyReceives) return false;
        if (client->lastError != platform::wsa::kWouldBlock) return false;
        if ((i & 3) == 3 && client->Send(request.c_str()) != 0) return false;
        reply = client->Receive(kReceiveMs);
        ++receives;
    }
    if (*reply == '\0') return false;  // the server closed the connection
    std::string partial;
    TakeLines(reply, partial);

    // A line cut by a segment boundary: its end is on the way.
    while (static_cast<int>(heldLines.size()) < batchCount && !partial.empty() && receives <= kEmptyReceives) {
        reply = client->Receive(kReceiveMs);
        ++receives;
        if (!reply) {
            if (client->lastError != platform::wsa::kWouldBlock) break;
            continue;
        }
        if (*reply == '\0') break;
        TakeLines(reply, partial);
    }
    // A tail whose line end never came is no line: it must not be joined to the start of
    // the next reply, which would make an expression nobody sent.
    heldCount = static_cast<int>(heldLines.size());
    return heldCount > 0;
}

void NetworkFile::TakeLines(const char* text, std::string& partial) {
    const char* p = text;
    while (*p && static_cast<int>(heldLines.size()) < batchCount) {
        const char* end = std::strchr(p, '\n');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (partial.size() < kMaxLineLength) partial.append(p, std::min(length, kMaxLineLength - partial.size()));
        if (!end) return;  // the line goes on in the next piece
        partial.erase(std::min(partial.find_first_of("\r\n"), partial.size()));
        heldLines.push_back(std::move(partial));
        partial.clear();
        p = end + 1;
    }
    if (*p)
        PrintInfo("Warning, the server sent more than the %d lines asked for; the rest is dropped\n", batchCount);
}

void NetworkFile::ProcessResult(int isPrime, char* hasReport, String*) {
    if (hasReport) *hasReport = 0;
    if (isPrime) client->Send(("PR " + std::string(curLine.data) + "\n").c_str());
}

int NetworkFile::SkipToLine(int) { return 0; }

void NetworkFile::PrintDescription() {
    ForceNextError = true;
    PrintError("Network File\n");
}

String NetworkFile::GetTypeName() { return String("NETWORK_FILE"); }
