// The server thread: the connection loop, decoding each whole request frame, executing its
// lines under the server's lock, the bookkeeping of the input-file queue, and the order that
// makes each reply durable: results and hand-outs are forced to disk and the queue's position
// saved before any reply of the batch goes out.
#include "server/ServerThread.h"

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Zlib.h"
#include "inputfiles/XferHeader.h"
#include "platform/Clock.h"
#include "platform/ForceBatch.h"
#include "platform/Socket.h"
#include "server/ServerConnections.h"
#include "server/ServerCore.h"

namespace {

constexpr int kBacklog = 50;
constexpr int kSocketBufferBytes = 0x40000;
constexpr uint32_t kRegistrationTimeoutMs = 5000;
// The loop looks at the stop flag at least this often.
constexpr int kStopCheckMs = 200;
constexpr size_t kMaxClientName = kXferMaxNameLength;  // 39

// A request as read: the header (inflated sizes after inflation) and its NUL-terminated text.
struct Request {
    XferHeader header;
    std::string name;   // szName up to its first NUL, cut to 39 characters
    char* text = nullptr;
    long lastReceive = 0;  // bytes of the payload, for the empty-text log
};

// Counts of one request, and what is not yet committed.
struct RequestCounts {
    unsigned nGN = 0;
    unsigned nPR = 0;
    unsigned nND = 0;
    unsigned pendingPR = 0;
    unsigned pendingND = 0;
};

// The text of a whole frame, inflated when it came deflated; false when it is to be closed
// without an answer. Its errors are the peer's, folded with their repeats.
bool decodeFrame(ServerConnections& connections, ServerConnections::Frame& frame, std::vector<char>& inflated,
                 Request& req) {
    req.header = frame.header;
    req.name = req.header.Name().substr(0, kMaxClientName);
    const uint32_t dataLen = req.header.nDataLen;
    char* payload = frame.bytes.data() + kXferHeaderSize;
    req.lastReceive = static_cast<long>(dataLen);
    if (req.header.bCompressed == 1) {
        const int32_t announced = static_cast<int32_t>(req.header.nTextLen);
        inflated.assign(kXferMaxData + 1, '\0');
        unsigned size = kXferMaxData;  // the payload area; its NUL goes after it
        if (!ZUncompress(inflated.data(), payload, dataLen, &size)) {
            connections.LogPeerError("inflate", "Error, could not decompress the request of " +
                                                    ClientList::LogName(req.name) + " (" + std::to_string(dataLen) +
                                                    " bytes, announced " + std::to_string(announced) + ")");
            return false;
        }
        inflated[size] = '\0';
        if (size != req.header.nTextLen) {
            connections.LogPeerError("inflated size", "Error, should have decompressed to " + std::to_string(announced) +
                                                          " bytes, not " + std::to_string(static_cast<int32_t>(size)) +
                                                          " bytes");
            return false;
        }
        req.header.bCompressed = 0;
        req.header.nDataLen = req.header.nTextLen = size;
        req.text = inflated.data();
        return true;
    }
    req.text = payload;
    return true;
}

// The lines of the text up to its first empty line. False when one of them lacks the blank
// after its two-letter command: such a frame is refused whole, so nothing of it is executed.
bool splitLines(const char* text, std::vector<std::string>& lines) {
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 0) break;
        if (len < 3 || p[2] != ' ') return false;
        lines.emplace_back(p, len);
        if (!end) break;
        p = end + 1;
    }
    return true;
}

// "GN n": the leading decimal after "GN " (none: 0); negative values wrap as the unsigned
// count they always were, and the hand-out caps them.
unsigned requestedItems(const std::string& line) {
    long long value = std::strtoll(line.c_str() + 3, nullptr, 10);
    if (value > static_cast<long long>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned>(static_cast<uint32_t>(value));
}

// The record index of the client, registering it on the showing thread when it is new; -1 when
// it could not be registered.
int findOrRegister(ServerCore& core, const std::string& name) {
    ClientList& clients = core.clients;
    int index = clients.FindClient(name.c_str());
    if (index != -1) return index;
    const unsigned before = clients.Count();
    // A registration that timed out is withdrawn before it starts, so it can never run late
    // on this name.
    core.Host().RegisterClient(name, kRegistrationTimeoutMs);
    if (clients.Count() == before) return -1;
    core.Host().ShowNewClient(static_cast<int>(clients.Count()), name);
    return clients.FindClient(name.c_str());
}

// Counters move by what the frame answered; they never wrap.
void reduceCount(int32_t& counter, unsigned by) {
    counter = static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(counter) - by));
}

void raiseCount(int32_t& counter, unsigned by) {
    counter = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(counter) + by));
}

// The client's record for the results of this commit point: the counters by the results that
// answered an item, the rate by every result line.
void recordResults(ServerCore& core, int index, const RequestCounts& counts, const ClientList::CommitOutcome& outcome) {
    ClientStats& rec = core.clients.Record(index);
    reduceCount(rec.nWip, outcome.done + outcome.skipped);
    raiseCount(rec.nDone, outcome.done);
    if (counts.pendingPR != 0) {
        const int32_t now = static_cast<int32_t>(core.Host().NowSeconds());
        const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(rec.tLastContact);
        rec.AveRate = static_cast<double>(elapsed) / counts.pendingPR;
        rec.tLastContact = now;
    }
}

// Commits the results collected so far into the logs of the input file the client's last
// hand-out came from, and moves that file's counters. False when they could not all be
// written (the caller takes the frame back).
bool commitPending(ServerCore& core, int index, RequestCounts& counts) {
    if (counts.pendingPR == 0 && counts.pendingND == 0) return true;
    InputQueue& queue = core.inputs;
    std::lock_guard<std::recursive_mutex> queueGuard(queue.lock);
    const std::string name = core.clients.CurrentFileName();
    int slot = -1;
    for (unsigned i = 0; i < queue.fileCount; ++i) {
        if (queue.queue[i].FileName == name) {
            slot = static_cast<int>(i);
            break;
        }
    }
    ClientList::CommitOutcome outcome;
    if (slot == 0) {
        outcome = core.clients.CommitResults(queue.ResultLogs);
    } else {
        // Another queued file, or one no longer queued: its results still go into the logs
        // named after it, never nowhere.
        ResultLogFiles logs;
        logs.Open(name);
        outcome = core.clients.CommitResults(logs);
        if (slot < 0)
            core.PostServerLog("Results of %s for %s, which is not queued, logged beside it",
                              ClientList::LogName(core.clients.Record(index).name).c_str(), name.empty() ? "an unknown file" : name.c_str());
    }
    if (!outcome.written) return false;
    recordResults(core, index, counts, outcome);
    if (slot >= 0) {
        InputFileInfo& info = queue.queue[static_cast<unsigned>(slot)];
        reduceCount(info.nWip, outcome.done + outcome.skipped);
        raiseCount(info.nDone, outcome.done);
        raiseCount(info.nSkipped, outcome.skipped);
    }
    counts.pendingPR = counts.pendingND = 0;
    return true;
}

// What a request leaves to do once the batch's writes are on disk: its reply, and the
// hand-out whose staged files become the client's; and what it changed, to take it back
// when the batch's writes fail.
struct Answer {
    uint64_t connection = 0;
    bool reply = false;
    ClientList::HandOutResult handOut;
    bool executed = false;  // the request changed something that undo takes back
    FrameUndo undo;
    int index = 0;
    ClientStats recordBefore;
    InputQueue::Snapshot queueBefore;
};

// Answers the request's "GN" line from the client's given-back items or the head of the
// queue; the head's counters and, at its end, the rotation of the queue follow at once.
// False when the hand-out could not be written (nothing of it is left).
bool handOut(ServerCore& core, int index, const Request& req, const std::string& line, RequestCounts& counts,
             Answer& answer) {
    InputQueue& queue = core.inputs;
    std::lock_guard<std::recursive_mutex> queueGuard(queue.lock);
    ClientList::HandOutSource source;
    source.requested = requestedItems(line);
    source.file = queue.fileCount != 0 ? &queue.currentFile : nullptr;
    source.compress = req.header.bCanCompress == 1;
    source.hasHeader = queue.hasHeader;
    source.headerLine = &queue.headerLine;
    source.fileName = queue.fileCount != 0 ? queue.queue[0].FileName : std::string();
    answer.handOut = core.clients.HandOutWork(source);
    const ClientList::HandOutResult& result = answer.handOut;
    if (!result.written) return false;
    answer.reply = true;
    counts.nGN = result.items;
    raiseCount(core.clients.Record(index).nWip, result.items);
    if (queue.fileCount != 0) {
        raiseCount(queue.queue[0].nWip, result.items);
        raiseCount(queue.queue[0].nSkipped, result.skipped);
    }
    if (result.eof) queue.FinishHead();
    return true;
}

// Takes a request back: its work files and logs, the client's record and the queue as the
// request found them.
void takeBack(ServerCore& core, Answer& answer) {
    ClientList::DropHandOut(answer.handOut);
    answer.reply = false;
    if (!answer.executed) return;
    answer.executed = false;
    const bool restored = answer.undo.Restore();
    ClientStats& rec = core.clients.Record(answer.index);
    rec = answer.recordBefore;
    core.clients.UpdateStats(rec.name, answer.index, 0.0);
    core.inputs.Restore(answer.queueBefore);
    if (!restored)
        core.PostServerLog("Could not put back every work file of %s", ClientList::LogName(rec.name).c_str());
}

// Runs the request's lines; what is left to do after the batch's writes is in answer. A
// peer's empty frame is logged through its connections, folded with its repeats.
void executeRequest(ServerCore& core, ServerConnections& connections, const Request& req, Answer& answer) {
    std::vector<std::string> lines;
    const bool wellFormed = splitLines(req.text, lines);

    std::unique_lock<platform::RecursiveLock> clientGuard(core.serverLock);
    if (!ClientList::IsAcceptableName(req.name.c_str())) return;
    const int index = findOrRegister(core, req.name);
    if (index < 1) return;
    if (req.text[0] == '\0') {
        clientGuard.unlock();
        connections.LogPeerError("empty text", "Error reading data.  Return " + std::to_string(req.lastReceive) +
                                                   " WSAError = " + std::to_string(platform::LastSocketError()));
        return;
    }
    if (!wellFormed) return;

    ClientList& clients = core.clients;
    clients.BeginRequest(req.name.c_str());
    clients.HoldStats();
    answer.executed = true;
    answer.index = index;
    answer.recordBefore = clients.Record(index);
    answer.queueBefore = core.inputs.Save();
    RequestCounts counts;
    // One hand-out per request (its first "GN" line), and only after every result of the
    // frame is committed: the results answer the items out before this request, wherever
    // the client put them in the frame, and must never meet the new chunk.
    const std::string* workLine = nullptr;
    for (const std::string& line : lines) {
        const char* cmd = line.c_str();
        if (std::strncmp(cmd, "GN", 2) == 0) {
            if (!workLine) workLine = &line;
        } else if (std::strncmp(cmd, "PR", 2) == 0) {
            clients.AddResult(cmd);
            ++counts.nPR;
            ++counts.pendingPR;
        } else if (std::strncmp(cmd, "ND", 2) == 0) {
            clients.AddNotDone(cmd);
            ++counts.nND;
            ++counts.pendingND;
        } else if (std::strncmp(cmd, "LI", 2) == 0) {
            clients.Login();
        } else if (std::strncmp(cmd, "LO", 2) == 0) {
            clients.KeepWip();
        }
    }
    // A reply is sent only for what the disk holds: a frame whose results, give-back or
    // hand-out could not be written is taken back whole and closed unanswered.
    bool written = commitPending(core, index, counts);
    if (written && workLine) written = handOut(core, index, req, *workLine, counts, answer);
    if (written) {
        // After the hand-out, so that the file counts the items now out.
        const ClientStats& rec = clients.Record(index);
        clients.WriteHeldStats(rec.nWip != answer.recordBefore.nWip || rec.nDone != answer.recordBefore.nDone);
        answer.undo = clients.TakeUndo();
    } else {
        answer.undo = clients.TakeUndo();
        takeBack(core, answer);
        core.PostServerLog("Could not record the request of %s; closed without its reply",
                          ClientList::LogName(req.name).c_str());
    }
    // A count below zero (an edited stats file) counts as none from here on, shown as "Unk".
    ClientStats& shown = clients.Record(index);
    if (shown.nWip < 0) shown.nWip = 0;
    core.Host().ShowClientRow();
    clients.EndRequest();
    clientGuard.unlock();

    InputQueue& queue = core.inputs;
    std::lock_guard<std::recursive_mutex> queueGuard(queue.lock);
    if (queue.fileCount != 0) queue.queue[0].nCurOffset = queue.currentFile ? static_cast<int64_t>(ftello(queue.currentFile)) : 0;
    queue.Refresh();
}

// Requests that are ready together share their disk flushes: each is executed in order with
// its forced writes only noted, then every noted file is forced once, the queue is saved, the
// staged hand-outs are put in place, and only then do the replies go out.
class RequestBatch {
public:
    RequestBatch(ServerCore& core, ServerConnections& connections) : core_(core), connections_(connections) {}

    void Run(std::vector<ServerConnections::Frame>& frames) {
        for (ServerConnections::Frame& frame : frames) {
            Request req;
            std::vector<char> inflated;
            if (!decodeFrame(connections_, frame, inflated, req)) {
                connections_.Close(frame.id);
                continue;
            }
            // A client's second request must see its first one's work files in place.
            const std::string folder = ClientList::DirectoryName(req.name.c_str());
            if (clientsInBatch_.count(folder)) Finish();
            clientsInBatch_.insert(folder);
            if (!batch_) batch_ = std::make_unique<platform::ForceBatch>();
            Answer answer;
            answer.connection = frame.id;
            executeRequest(core_, connections_, req, answer);
            executed_ = true;
            answers_.push_back(std::move(answer));
            connections_.AcceptPending();
        }
        Finish();
    }

private:
    void Finish() {
        // What failed to reach the disk acknowledges nothing: the batch's replies stay unsent.
        bool saved = true;
        // The settings' new file is written while the batch's files are forced; its rename
        // waits for them, since the saved queue is what makes the staged hand-outs count.
        if (batch_) batch_->Start();
        if (executed_) {
            std::lock_guard<std::recursive_mutex> queueGuard(core_.inputs.lock);
            saved = core_.SaveSettings();
        }
        if (batch_) {
            saved = batch_->Flush() && saved;
            batch_.reset();
        }
        if (!saved) {
            // Nothing of the batch is acknowledged, so nothing of it may stay: each request is
            // taken back, the last first, and the queue stands where the saved settings say.
            core_.PostServerLog("Could not save the settings; %zu request(s) closed without their reply", answers_.size());
            std::lock_guard<platform::RecursiveLock> guard(core_.serverLock);
            for (auto it = answers_.rbegin(); it != answers_.rend(); ++it) takeBack(core_, *it);
            std::lock_guard<std::recursive_mutex> queueGuard(core_.inputs.lock);
            core_.inputs.Refresh();
        }
        for (Answer& answer : answers_) {
            if (!answer.reply) {
                connections_.Close(answer.connection);
                continue;
            }
            ClientList::CompleteHandOut(answer.handOut);
            auto handOut = std::make_shared<ClientList::HandOutResult>(std::move(answer.handOut));
            std::vector<unsigned char> reply = std::move(handOut->reply);
            ServerCore* core = &core_;
            connections_.Reply(answer.connection, std::move(reply), [core, handOut](bool sent) {
                if (sent) return;
                std::lock_guard<platform::RecursiveLock> guard(core->serverLock);
                core->clients.GiveBack(*handOut);
            });
        }
        answers_.clear();
        clientsInBatch_.clear();
        executed_ = false;
    }

    ServerCore& core_;
    ServerConnections& connections_;
    std::unique_ptr<platform::ForceBatch> batch_;
    std::vector<Answer> answers_;
    std::set<std::string> clientsInBatch_;
    bool executed_ = false;
};

}  // namespace

void ServerThreadProc(ServerCore* core) {
    platform::Socket listener = platform::Socket::CreateStream();
    if (!listener.IsOpen()) {
        core->Host().ShowBox("Warning: could not start an http request, Socket Dead!", "");
        return;
    }
    listener.SetReuseAddress();
    // On Linux a listen on an unbound socket would quietly pick a random port.
    if (!listener.Bind(core->ListenAddress)) {
        core->Host().ShowBox("Error calling listen on this IP/Port!", "");
        return;
    }
    core->inputs.OpenResultLogs();
    listener.SetBufferSizes(kSocketBufferBytes);
    {
        std::lock_guard<std::mutex> guard(core->socketLock);
        core->listenSocket = std::move(listener);
        if (core->stopRequested) core->listenSocket.ShutdownBoth();
    }

    platform::Socket& listening = core->listenSocket;
    if (!listening.Listen(kBacklog)) {
        if (core->stopRequested) {
            core->threadEnded = true;
        } else {
            core->Host().ShowBox("Error calling listen on this IP/Port!", "");
        }
        std::lock_guard<std::mutex> guard(core->socketLock);
        core->listenSocket.Close();
        return;
    }
    platform::Ipv4Endpoint local;
    if (listening.LocalEndpoint(local)) core->boundPort = local.port;

    ServerConnections::Limits limits;
    // No time-out set means none.
    limits.frameTimeoutMs = core->requestTimeoutMs != 0 ? core->requestTimeoutMs : UINT32_MAX;
    limits.firstByteTimeoutMs = core->firstByteTimeoutMs;
    limits.maxConnections = core->maxConnections;
    limits.foldWindowMs = core->foldWindowMs;
    {
        ServerConnections connections(listening, limits,
                                      [core](const std::string& text) { core->PostServerLog("%s", text.c_str()); });
        RequestBatch batch(*core, connections);
        std::vector<ServerConnections::Frame> ready;
        while (!core->stopRequested) {
            ready.clear();
            if (!connections.Poll(kStopCheckMs, ready)) break;
            if (!ready.empty()) batch.Run(ready);
        }
        // A reply not yet taken by its peer gives its items back.
        connections.CloseAll();
    }
    core->threadEnded = core->stopRequested.load();
    core->boundPort = 0;
    std::lock_guard<std::mutex> guard(core->socketLock);
    core->listenSocket.Close();
}
