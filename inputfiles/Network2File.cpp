// Network2File: batches from the work server, results staged on disk until delivered, and the
// exit sequence that hands results and the unread rest of the batch over to the next run.
#include "inputfiles/Network2File.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/XferHeader.h"
#include "inputfiles/tcpip_client2.h"
#include "platform/Clock.h"
#include "platform/DiskFile.h"

std::string DoneStaging;
uint64_t DoneFlushDeadline = 0;

namespace {

constexpr char kBatchFile[] = "NetWork2.wip";
constexpr char kDoneFile[] = "NetWork2.don";
constexpr char kRestFile[] = "NetWork2_.wip";
constexpr char kDefaultName[] = "Qorv_Client";
constexpr int kDefaultBatchSize = 5;
constexpr int kDefaultWaitMinutes = 5;
// lineNumber until a login or a resume point gives it a meaning.
constexpr int kNoResumePoint = INT_MAX;

// Rooms of the control file's lines; longer lines are cut, never split into the next line.
constexpr size_t kNameLineRoom = 127;
constexpr size_t kHostRoom = 255;
constexpr size_t kNumberRoom = 9;

// A request frame's text with its NUL must stay below the server's limit.
constexpr size_t kFrameTextRoom = kXferMaxData - 2;

// Waits: the login retry, a failed connect, "NoData" and a connection reset.
constexpr int kLoginWaitSteps = 300;
constexpr uint32_t kLoginStepMs = 1000;
constexpr int kConnectWaitSteps = 300;
constexpr uint32_t kWaitStepMs = 100;
constexpr int kResetSteps = 50;
constexpr uint32_t kSettleMs = 250;  // after a delivery, before the next connection
// Once the abort flag is set the exit still delivers, but gives a server that cannot take the
// results at once no longer than this per exchange: they stay in "NetWork2.don" either way.
constexpr uint32_t kExitDeadlineAfterAbortMs = 2000;

// The kinds of batch the server sends; anything else is not work this source may run.
bool IsServedKind(const String& tag) {
    return tag == "SIMPLE_FILE" || tag == "NEWPGEN_FILE" || tag == "ABC_FILE" || tag == "ABCD_FILE";
}

bool IsHex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The text's bytes that form whole lines and fit one frame: all of it when it fits, else up
// to the last line end within the room; 0 when its first line alone is too long.
size_t FrameCut(const std::string& text, size_t room) {
    if (text.size() <= room) return text.size();
    size_t end = text.rfind('\n', room - 1);
    return end == std::string::npos ? 0 : end + 1;
}

// The loaded results as lines the server takes: no CR (a file from an older CRLF run), no
// empty line (an empty line ends the server's reading of a frame) and no last line cut short
// by a crash while it was being written.
std::string CleanResults(const std::string& raw) {
    std::string clean;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == std::string::npos) break;  // unterminated: a torn write
        std::string line = raw.substr(start, end - start);
        std::erase(line, '\r');
        if (!line.empty()) clean += line + "\n";
        start = end + 1;
    }
    return clean;
}

}  // namespace

Network2File::Network2File(const char* path) : InputFile(path) {
    lineNumber = kNoResumePoint;
    LoadDone();
    OpenBatch(false);  // the batch of the last run, when there is one
    ResumeBatch();
}

Network2File::~Network2File() {
    if (doneFile) {
        std::fclose(doneFile);
        doneFile = nullptr;
    }
    if (headerParsed) {
        client->stopFlag = nullptr;
        if (bAbortRequested.load(std::memory_order_relaxed)) client->frameDeadlineMs = kExitDeadlineAfterAbortMs;
        const std::string results = pending;
        if (!DeliverAtExit()) {
            RewriteDone(false);  // everything undelivered, the staged tail included
        } else if (SaveRestOfBatch()) {
            // Only now: until the rest is saved, the delivered results mark where the old
            // batch file goes on.
            std::remove(kDoneFile);
        } else {
            // The old batch stays; the results, delivered already, are kept to resume it after
            // the last reported line (the server takes them again without harm).
            pending = results;
            RewriteDone(false);
        }
    }
    DoneStaging.clear();
    delete client;
    delete batch;
}

std::string Network2File::ReportedExpression(const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.rfind("PR ", 0) == 0) text.erase(0, 3);
    if (text.rfind("C_", 0) == 0) text.erase(0, 2);
    size_t open = text.rfind(" [");
    if (open != std::string::npos && text.back() == ']' && IsHex(text.substr(open + 2, text.size() - open - 3)))
        text.erase(open);
    return text;
}

void Network2File::LoadDone() {
    std::string raw;
    if (platform::ReadWholeFile(kDoneFile, raw)) {
        pending = CleanResults(raw);
        if (pending != raw) platform::WriteFileAtomically(kDoneFile, pending);
    }
    // Appending only: every later write goes to the end, after what was loaded.
    doneFile = std::fopen(kDoneFile, "a");
}

void Network2File::OpenBatch(bool fetched) {
    char* error = nullptr;
    batch = OpenUntrustedInputFile(kBatchFile, nullptr, &error);
    if (!batch && fetched) PrintInfo("%s\n", error);
    if (batch && !IsServedKind(batch->GetTypeName())) {
        PrintInfo("The batch from the server is a %s, not work this client runs\n", batch->GetTypeName().data);
        delete batch;
        batch = nullptr;
    }
}

// Positions the batch after the line of the last result kept from the last run.
void Network2File::ResumeBatch() {
    if (!batch || pending.empty()) return;
    size_t start = pending.rfind('\n', pending.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    const std::string token = ReportedExpression(pending.substr(start));
    if (token.empty()) return;
    lineNumber = 0;
    String line;
    while (batch->GetNextLine(line, nullptr, nullptr) == 0) {
        ++lineNumber;
        if (token == line.data) return;
    }
    // No line matches: the whole batch counts as done and the next line starts a new one.
}

void Network2File::ParseHeader() {
    PrintError("Recognized Network2 file: ");
    std::string name = kDefaultName;
    waitMinutes = kDefaultWaitMinutes;
    if (ini) {
        // The keys live in [Qorv]; a later store instance has no section selected.
        std::lock_guard<platform::RecursiveLock> guard(IniStore::lock());
        String previous;
        const bool hadSelection = ini->selectedSection != nullptr;
        ini->GetSelectedSection(previous);
        ini->SelectSection("Qorv");
        String value, dflt(kDefaultName);
        ini->GetString(value, String("Netork2WhoAmIName"), &dflt, true);
        ini->GetInt(&waitMinutes, String("Network2NoDataTimeoutWaitMinutes"), kDefaultWaitMinutes, true);
        if (hadSelection) ini->SelectSection(previous.data);
        // The server refuses a request without a name.
        if (value.length != 0) name = value.data;
    }
    if (waitMinutes < 0) waitMinutes = 0;
    std::strncpy(clientName, name.c_str(), sizeof clientName - 1);
    client = new tcpip_client2(clientName);
    client->stopFlag = &bAbortRequested;  // no wait of an exchange outlasts an abort

    ReadControlFile();
    LogIn();
    headerParsed = true;
}

bool Network2File::ReadControlLine(std::string& out, size_t room) {
    out.clear();
    char piece[1024];
    bool any = false;
    while (!ReadLine(piece, sizeof piece) && piece[0] != '\0') {
        any = true;
        out += piece;
        if (!out.empty() && out.back() == '\n') break;
    }
    if (!any) return false;
    size_t end = out.find_first_of("\r\n");
    if (end != std::string::npos) out.erase(end);
    if (out.size() > room) out.erase(room);
    return true;
}

void Network2File::ReadControlFile() {
    std::string line;
    if (!ReadControlLine(line, kNameLineRoom)) {
        CloseFile();
        throw ReaderError("Not a valid file");
    }
    PrintInfo("Line is %s\n", line.c_str());
    if (!ReadControlLine(line, kHostRoom)) {
        CloseFile();
        throw ReaderError("Not a valid network file, No HOST line");
    }
    std::strncpy(host, line.c_str(), sizeof host - 1);
    if (!ReadControlLine(line, kNumberRoom)) {
        CloseFile();
        throw ReaderError("Not a valid network file, No PORT line");
    }
    port = std::atoi(line.c_str());
    if (!ReadControlLine(line, kNumberRoom)) {
        PrintInfo("Line3 failed\n");
        batchSize = kDefaultBatchSize;
        return;
    }
    batchSize = std::atoi(line.c_str());
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    verbose = line.find(",v") != std::string::npos;
    reportComposites = line.find(",c") != std::string::npos;
    reportResidue = line.find(",r") != std::string::npos;
    // A batch of no lines would have the client ask again and again for nothing.
    if (batchSize < 1) batchSize = 1;
}

void Network2File::LogIn() {
    const uint16_t p = static_cast<uint16_t>(port & 0xFFFF);
    if (client->Connect(host, p) != 0) {
        if (lineNumber != kNoResumePoint) {
            PrintInfo("login connect failed to server at %s : %d\n", host, port);
            PrintInfo("However, there is still work left. Proceeding with that\n");
            return;
        }
        do {
            PrintInfo("login connect failed to server at %s : %d\nTry Again in 5 minutes\n", host, port);
            for (int i = 0; i <= kLoginWaitSteps; ++i) {
                if (bAbortRequested.load(std::memory_order_relaxed)) {
                    CloseFile();
                    throw ReaderError("Exiting, can't contact server");
                }
                if (i < kLoginWaitSteps) platform::SleepMs(kLoginStepMs);
            }
        } while (client->Connect(host, p) != 0);
    }
    if (lineNumber == kNoResumePoint) lineNumber = 0;
    if (ini) ini->SetCurLineNum(lineNumber);
    client->Send(LoginText(clientName, client->zlibAvailable).c_str(), true);
    client->Close();
}

int Network2File::GetNextLine(String& out, Integer* value, char* valueSet) {
    if (valueSet) *valueSet = 0;
    for (;;) {
        if (batch && batch->GetNextLine(out, value, valueSet) == 0) break;
        if (batch && freshBatch) {
            // A batch of no work: asking again at once would only get the same.
            PrintInfo("The batch from the server holds no work, ");
            WaitMinutes();
        }
        delete batch;
        batch = nullptr;
        std::remove(kBatchFile);
        lineNumber = 0;

        char* frame = FetchBatch();
        if (!frame) return -1;
        const bool stored = StoreBatch(frame);
        std::free(frame);
        client->Close();
        if (stored) OpenBatch(true);
        if (!batch) {
            WaitMinutes();
            continue;
        }
        freshBatch = true;
        // A batch that arrived while the abort was set is kept for the next run, not worked on.
        if (bAbortRequested.load(std::memory_order_relaxed)) return -1;
    }
    freshBatch = false;
    curLine = out;
    lineNumber += 1;
    if (ini) ini->SetCurLineNum(lineNumber);
    return 0;
}

char* Network2File::FetchBatch() {
    for (;;) {
        if (!ConnectWithRetry()) return nullptr;
        if (!pending.empty()) {
            if (DeliverPendingFrame()) {
                client->Close();
                platform::SleepMs(kSettleMs);
            }
            continue;
        }
        if (verbose) PrintInfo("Getting %d expressions ", batchSize);
        if (!SendOrWait(GetWorkLine(batchSize).c_str())) continue;
        char* frame = client->Receive();
        if (!frame && bAbortRequested.load(std::memory_order_relaxed)) {
            client->Close();
            return nullptr;
        }
        if (!frame) {
            PrintInfo(" No work from server at this time, ");
            WaitMinutes();
            continue;
        }
        if (std::strcmp(frame + kXferHeaderSize, kNoDataReply) == 0) {
            std::free(frame);
            WaitMinutes();
            continue;
        }
        return frame;
    }
}

// The text up to its NUL becomes the batch file; a NUL written into it would be read as one
// more line.
bool Network2File::StoreBatch(const char* frame) {
    const XferHeader h = XferHeader::Unpack(frame);
    const size_t announced = h.nTextLen ? h.nTextLen - 1 : 0;
    const char* text = frame + kXferHeaderSize;
    const std::string batchText(text, strnlen(text, std::min<size_t>(announced, h.nDataLen)));
    return platform::WriteFileAtomically(kBatchFile, batchText);
}

bool Network2File::DeliverPendingFrame() {
    const size_t cut = FrameCut(pending, kFrameTextRoom);
    if (cut == 0) {
        DropOversizeLine();
        return false;
    }
    if (!SendOrWait(pending.substr(0, cut).c_str())) return false;
    pending.erase(0, cut);
    RewriteDone(true);
    return true;
}

bool Network2File::ConnectWithRetry() {
    if (bAbortRequested.load(std::memory_order_relaxed)) return false;
    const uint16_t p = static_cast<uint16_t>(port & 0xFFFF);
    for (int result; (result = client->Connect(host, p)) != 0;) {
        PrintInfo("Trying to connect to server.  Return %d Error %d\n", result, client->lastError);
        for (int i = 0; i < kConnectWaitSteps; ++i)
            if (!WaitStep(kWaitStepMs)) return false;
    }
    return true;
}

bool Network2File::SendOrWait(const char* text) {
    if (!*text) return true;
    const int result = client->Send(text, false);
    if (result == 0) return true;
    // Said before Close, which resets the connection's error code.
    const int32_t e = client->lastError;
    const bool reset = e == platform::wsa::kConnectionReset;
    if (verbose || !reset) PrintInfo("Error sending PRP to server.  Return %d Error %d ", result, e);
    client->Close();
    if (bAbortRequested.load(std::memory_order_relaxed)) return false;  // the send was stopped
    if (reset) WaitAfterReset();
    else WaitMinutes();
    return false;
}

bool Network2File::WaitStep(uint32_t ms) {
    platform::SleepMs(ms);
    return !bAbortRequested.load(std::memory_order_relaxed);
}

bool Network2File::WaitMinutes() {
    client->Close();
    PrintInfo("will retry in %d minutes\n", waitMinutes);
    const int64_t steps = static_cast<int64_t>(waitMinutes) * 600 + 1;
    for (int64_t i = 0; i < steps; ++i)
        if (!WaitStep(kWaitStepMs)) break;
    return false;
}

bool Network2File::WaitAfterReset() {
    client->Close();
    if (verbose) PrintInfo("will retry in ~5 seconds\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < kResetSteps; ++i) {
        const int r = std::rand();
        if (!WaitStep(static_cast<uint32_t>(2 * ((r % 53) + (r % 47))))) break;
    }
    return false;
}

void Network2File::ProcessResult(int isPrime, char* hasReport, String* /*report*/) {
    if (hasReport) *hasReport = 0;
    std::string line;
    if (isPrime) line = PrimeLine(curLine.data);
    else if (!reportComposites) return;
    else if (reportResidue) line = CompositeLine(curLine.data, LastResidue);
    else line = CompositeLine(curLine.data);
    StageResult(line);
}

void Network2File::StageResult(const std::string& line) {
    const uint64_t now = platform::NowMs();
    if (pending.empty()) {
        DoneStaging.clear();
        DoneFlushDeadline = now;
    }
    pending += line;
    if (DoneStaging.size() + line.size() > kDoneStagingSize) {
        WriteStaging();
        DoneFlushDeadline = now + kDoneFlushIntervalMs;
    }
    DoneStaging += line;
    if (DoneFlushDeadline < now) {
        WriteStaging();
        DoneFlushDeadline = now + kDoneFlushIntervalMs;
    }
}

void Network2File::WriteStaging() {
    if (doneFile && !DoneStaging.empty()) {
        std::fwrite(DoneStaging.data(), 1, DoneStaging.size(), doneFile);
        platform::ForceToDisk(doneFile);
    }
    DoneStaging.clear();
}

// "NetWork2.don" becomes exactly the undelivered results; nothing staged is then left over.
void Network2File::RewriteDone(bool reopen) {
    if (doneFile) {
        std::fclose(doneFile);
        doneFile = nullptr;
    }
    platform::WriteFileAtomically(kDoneFile, pending);
    DoneStaging.clear();
    if (reopen) doneFile = std::fopen(kDoneFile, "a");
}

// No expression of a batch is this long; a line that fits no frame could never be delivered
// and would hold back every result after it.
void Network2File::DropOversizeLine() {
    const size_t end = pending.find('\n');
    ForceNextError = true;
    PrintError("Error, a result line of %d characters does not fit a frame; it is dropped\n", static_cast<int>(end));
    pending.erase(0, end == std::string::npos ? pending.size() : end + 1);
    RewriteDone(doneFile != nullptr);
}

// Pending results in frames that the server takes, "LO" in the last; each frame on its own
// connection, one attempt each.
bool Network2File::DeliverAtExit() {
    const std::string logout = LogoutLine(clientName);
    const uint16_t p = static_cast<uint16_t>(port & 0xFFFF);
    for (;;) {
        const bool last = pending.size() + logout.size() <= kFrameTextRoom;
        const size_t cut = last ? pending.size() : FrameCut(pending, kFrameTextRoom);
        if (!last && cut == 0) {
            DropOversizeLine();
            continue;
        }
        int result = client->Connect(host, p);
        if (result != 0) {
            PrintInfo("Error connecting to server to send the DID NOT DO results.  Return %d Error %d\n", result,
                      client->lastError);
            return false;
        }
        const std::string text = pending.substr(0, cut) + (last ? logout : std::string());
        result = client->Send(text.c_str(), false);
        if (result != 0) {
            PrintInfo("Error sending PRP data to server.  Return %d Error %d ", result, client->lastError);
            client->Close();
            return false;
        }
        client->Close();
        pending.erase(0, cut);
        if (last) return true;
        RewriteDone(false);
    }
}

bool Network2File::SaveRestOfBatch() {
    if (!batch) return true;
    std::string rest;
    String line;
    while (batch->GetNextLine(line, nullptr, nullptr) == 0 && line.length != 0) {
        rest += line.data;
        rest += '\n';
    }
    delete batch;
    batch = nullptr;
    bool saved;
    if (rest.empty()) {
        std::remove(kRestFile);
        saved = std::remove(kBatchFile) == 0 || errno == ENOENT;
    } else {
        saved = WriteRest(rest);
    }
    if (!saved) {
        const int error = errno;
        if (!rest.empty()) std::remove(kRestFile);
        ForceNextError = true;
        PrintError("Error, the rest of the batch could not be saved to %s (error %d); %s and %s are kept\n", kBatchFile,
                   error, kBatchFile, kDoneFile);
    }
    platform::SleepMs(kSettleMs);
    return saved;
}

// "NetWork2_.wip" written whole and forced, then moved over the old batch in one step.
bool Network2File::WriteRest(const std::string& rest) {
    FILE* out = std::fopen(kRestFile, "w");
    if (!out) return false;
    bool ok = std::fwrite(rest.data(), 1, rest.size(), out) == rest.size();
    ok = platform::ForceToDisk(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    return ok && std::rename(kRestFile, kBatchFile) == 0;
}

int Network2File::SkipToLine(int) { return 0; }

void Network2File::PrintDescription() {
    ForceNextError = true;
    PrintError("Network FileV2\n");
}

String Network2File::GetTypeName() { return String("NETWORK_FILE"); }
