// The server thread: the listen loop, reading one request frame, executing its lines under
// the server's lock, the bookkeeping of the input-file queue, and closing the connection.
#include "server/ServerThread.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Zlib.h"
#include "inputfiles/XferHeader.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/ui/MessageBox.h"
#include "server/CServerDlg.h"

namespace {

constexpr int kBacklog = 50;
constexpr int kSocketBufferBytes = 0x40000;
constexpr uint32_t kRegistrationTimeoutMs = 5000;
// A persistent accept failure (out of descriptors) must not spin.
constexpr uint32_t kAcceptBackoffMs = 100;
// The request with room for a NUL after the largest payload.
constexpr size_t kFrameRoom = kXferHeaderSize + kXferMaxData + 1;
// The drain before closing: pieces of 256 bytes, bounded so that a peer that keeps sending
// cannot hold the server.
constexpr size_t kDrainPiece = 256;
constexpr size_t kDrainMaxBytes = 64 * 1024;
constexpr uint32_t kDrainTimeoutMs = 2000;
constexpr size_t kMaxClientName = kXferMaxNameLength;  // 39

struct FrameBuffers {
    std::vector<char> receive = std::vector<char>(kFrameRoom);
    std::vector<char> inflate = std::vector<char>(kFrameRoom);
};

// A request as read: the header (inflated sizes after inflation) and its NUL-terminated text.
struct Request {
    XferHeader header;
    std::string name;   // szName up to its first NUL, cut to 39 characters
    char* text = nullptr;
    long lastReceive = 0;  // bytes of the last receive call, for the empty-text log
};

// Counts of one request, and what is not yet committed.
struct RequestCounts {
    unsigned nGN = 0;
    unsigned nPR = 0;
    unsigned nND = 0;
    unsigned pendingPR = 0;
    unsigned pendingND = 0;
};

// Receives exactly n bytes before the deadline. The time-out of each receive call alone
// would let a peer that sends a byte now and then hold this one-connection-at-a-time server
// for as long as it likes; the whole frame gets the one time-out instead.
platform::Socket::ReceiveStatus receiveBefore(platform::Socket& conn, char* data, size_t n, size_t& got,
                                              uint64_t deadline, uint32_t sendTimeoutMs) {
    got = 0;
    while (got < n) {
        const uint64_t now = platform::NowMs();
        if (now >= deadline) return platform::Socket::ReceiveStatus::Failed;
        const uint64_t left = deadline - now;
        const uint32_t receiveMs = deadline == UINT64_MAX ? 0 : static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
        conn.SetTimeouts(receiveMs, sendTimeoutMs);
        long received = conn.ReceiveSome(data + got, n - got);
        if (received < 0) return platform::Socket::ReceiveStatus::Failed;
        if (received == 0) return platform::Socket::ReceiveStatus::Closed;
        got += static_cast<size_t>(received);
    }
    return platform::Socket::ReceiveStatus::Complete;
}

bool readRequest(CServerDlg& dlg, platform::Socket& conn, FrameBuffers& buffers, Request& req) {
    char* frame = buffers.receive.data();
    size_t got = 0;
    const uint32_t timeoutMs = dlg.requestTimeoutMs;
    // No time-out set means none here either.
    const uint64_t deadline = timeoutMs != 0 ? platform::NowMs() + timeoutMs : UINT64_MAX;
    if (receiveBefore(conn, frame, kXferHeaderSize, got, deadline, timeoutMs) !=
        platform::Socket::ReceiveStatus::Complete) {
        dlg.PostServerLog("SOCKERR reading xfer header!");
        return false;
    }
    req.header = XferHeader::Unpack(frame);
    req.name = req.header.Name().substr(0, kMaxClientName);
    const uint32_t dataLen = req.header.nDataLen;
    if (dataLen >= kXferMaxData) return false;

    char* payload = frame + kXferHeaderSize;
    if (dataLen != 0 &&
        receiveBefore(conn, payload, dataLen, got, deadline, timeoutMs) != platform::Socket::ReceiveStatus::Complete) {
        // A frame cut short is never executed: its last line may be a fragment, and the
        // client sends the whole frame again later.
        if (got != 0)
            dlg.PostServerLog("Request of %s cut short after %zu of %u bytes; nothing done", req.name.c_str(), got,
                              dataLen);
        return false;
    }
    payload[dataLen] = '\0';
    req.lastReceive = static_cast<long>(dataLen);

    if (req.header.bCompressed == 1) {
        std::memcpy(buffers.inflate.data(), frame, kXferHeaderSize + dataLen);
        unsigned size = kXferMaxData;  // the payload area; its NUL goes after it
        if (!ZUncompress(payload, buffers.inflate.data() + kXferHeaderSize, dataLen, &size)) {
            dlg.PostServerLog("Error, could not decompress the request of %s (%u bytes, announced %d)",
                              req.name.c_str(), dataLen, static_cast<int32_t>(req.header.nTextLen));
            return false;
        }
        payload[size] = '\0';
        if (size != req.header.nTextLen) {
            dlg.PostServerLog("Error, should have decompressed to %d bytes, not %d bytes",
                              static_cast<int32_t>(req.header.nTextLen), static_cast<int32_t>(size));
            return false;
        }
        req.header.bCompressed = 0;
        req.header.nDataLen = req.header.nTextLen = size;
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

// The record index of the client, registering it on the GUI thread when it is new; -1 when
// it could not be registered.
int findOrRegister(CServerDlg& dlg, const std::string& name) {
    ClientList& clients = dlg.clients;
    int index = clients.FindClient(name.c_str());
    if (index != -1) return index;
    const unsigned before = clients.Count();
    // The UI layer withdraws a send that timed out before its handler started, so the
    // registration can never run late on this name.
    dlg.Send(WM_SERVER_NEWCLIENT, 0, reinterpret_cast<intptr_t>(name.c_str()), kRegistrationTimeoutMs);
    if (clients.Count() == before) return -1;
    dlg.clientsGrid.SetItemText(static_cast<int>(clients.Count()), 0, name);
    return clients.FindClient(name.c_str());
}

// The client's record for the results of this commit point.
void recordResults(CServerDlg& dlg, int index, const RequestCounts& counts) {
    ClientStats& rec = dlg.clients.Record(index);
    const unsigned reported = counts.pendingPR + counts.pendingND;
    rec.nWip = rec.nWip > 0 ? rec.nWip - static_cast<int32_t>(reported) : 0;
    rec.nDone += static_cast<int32_t>(counts.pendingPR);
    if (counts.pendingPR != 0) {
        const int32_t now = static_cast<int32_t>(dlg.NowSeconds());
        const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(rec.tLastContact);
        rec.AveRate = static_cast<double>(elapsed) / counts.pendingPR;
        rec.tLastContact = now;
    }
}

// Commits the results collected so far into the logs of the input file the client's last
// hand-out came from, and moves that file's counters.
void commitPending(CServerDlg& dlg, int index, RequestCounts& counts) {
    if (counts.pendingPR == 0 && counts.pendingND == 0) return;
    recordResults(dlg, index, counts);
    std::lock_guard<std::recursive_mutex> queueGuard(dlg.queueLock);
    const std::string name = dlg.clients.CurrentFileName();
    int slot = -1;
    for (unsigned i = 0; i < dlg.fileCount; ++i) {
        if (dlg.queue[i].FileName == name) {
            slot = static_cast<int>(i);
            break;
        }
    }
    if (slot == 0) {
        dlg.clients.CommitResults(dlg.ResultLogs);
    } else {
        // Another queued file, or one no longer queued: its results still go into the logs
        // named after it, never nowhere.
        ResultLogFiles logs;
        logs.Open(name);
        dlg.clients.CommitResults(logs);
        if (slot < 0)
            dlg.PostServerLog("Results of %s for %s, which is not queued, logged beside it",
                              dlg.clients.Record(index).name, name.empty() ? "an unknown file" : name.c_str());
    }
    if (slot >= 0) {
        InputFileInfo& info = dlg.queue[static_cast<unsigned>(slot)];
        info.nWip -= static_cast<int32_t>(counts.pendingPR + counts.pendingND);
        info.nDone += static_cast<int32_t>(counts.pendingPR);
        info.nSkipped += static_cast<int32_t>(counts.pendingND);
    }
    counts.pendingPR = counts.pendingND = 0;
}

// Answers the request's "GN" line from the client's given-back items or the head of the
// queue; the head's counters and, at its end, the rotation of the queue follow at once.
void handOut(CServerDlg& dlg, int index, platform::Socket& conn, const Request& req, const std::string& line,
             RequestCounts& counts) {
    std::lock_guard<std::recursive_mutex> queueGuard(dlg.queueLock);
    FILE* none = nullptr;
    FILE*& file = dlg.fileCount != 0 ? dlg.currentFile : none;
    const std::string fileName = dlg.fileCount != 0 ? dlg.queue[0].FileName : std::string();
    unsigned n = requestedItems(line);
    bool eof = false;
    unsigned skippedLong = 0;
    dlg.clients.HandOutWork(&n, conn, file, &eof, req.header.bCanCompress == 1, dlg.hasHeader, dlg.headerLine,
                            fileName.c_str(), &skippedLong);
    counts.nGN = n;
    dlg.clients.Record(index).nWip += static_cast<int32_t>(n);
    if (dlg.fileCount != 0) {
        dlg.queue[0].nWip += static_cast<int32_t>(n);
        dlg.queue[0].nSkipped += static_cast<int32_t>(skippedLong);
    }
    if (eof) dlg.FinishCurrentFile();
}

void executeRequest(CServerDlg& dlg, platform::Socket& conn, const Request& req) {
    std::vector<std::string> lines;
    const bool wellFormed = splitLines(req.text, lines);

    std::unique_lock<platform::RecursiveLock> clientGuard(dlg.clientsGrid.lock);
    if (!ClientList::IsAcceptableName(req.name.c_str())) return;
    const int index = findOrRegister(dlg, req.name);
    if (index < 1) return;
    if (req.text[0] == '\0') {
        clientGuard.unlock();
        dlg.PostServerLog("Error reading data.  Return %ld WSAError = %d", req.lastReceive, platform::LastSocketError());
        return;
    }
    if (!wellFormed) return;

    ClientList& clients = dlg.clients;
    clients.BeginRequest(req.name.c_str());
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
    commitPending(dlg, index, counts);
    if (workLine) handOut(dlg, index, conn, req, *workLine, counts);
    dlg.UpdateClientRow();
    clientGuard.unlock();

    std::lock_guard<std::recursive_mutex> queueGuard(dlg.queueLock);
    if (dlg.fileCount != 0) dlg.queue[0].nCurOffset = dlg.currentFile ? static_cast<int64_t>(ftello(dlg.currentFile)) : 0;
    dlg.RefreshFilesGrid();
    dlg.SaveSettings();
}

void closeConnection(CServerDlg& dlg, platform::Socket& conn) {
    conn.ShutdownSend();
    {
        std::lock_guard<platform::RecursiveLock> guard(dlg.clientsGrid.lock);
        dlg.clients.EndRequest();
    }
    conn.SetTimeouts(kDrainTimeoutMs, kDrainTimeoutMs);
    const uint64_t deadline = platform::NowMs() + kDrainTimeoutMs;
    size_t drained = 0;
    char piece[kDrainPiece];
    while (drained < kDrainMaxBytes && platform::NowMs() < deadline) {
        long n = conn.ReceiveSome(piece, sizeof piece);
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
    if (drained != 0) dlg.PostServerLog("in before calling closesocket, We got %d bytes of data!\n", static_cast<int>(drained));
    if (!conn.Close()) dlg.PostServerLog("Warning: could not close an http request");
}

void serveConnection(CServerDlg& dlg, platform::Socket& conn, FrameBuffers& buffers) {
    Request req;
    bool read = false;
    {
        std::lock_guard<std::mutex> guard(dlg.socketLock);
        dlg.readingConnection = &conn;
    }
    // A stop that came before the connection was published still ends the read at once.
    if (dlg.stopRequested) conn.ShutdownBoth();
    read = readRequest(dlg, conn, buffers, req);
    {
        std::lock_guard<std::mutex> guard(dlg.socketLock);
        dlg.readingConnection = nullptr;
    }
    if (read) executeRequest(dlg, conn, req);
    closeConnection(dlg, conn);
}

}  // namespace

void ServerThreadProc(CServerDlg* dlg) {
    platform::Socket listener = platform::Socket::CreateStream();
    if (!listener.IsOpen()) {
        ui::MessageBox(dlg, "Warning: could not start an http request, Socket Dead!");
        return;
    }
    listener.SetReuseAddress();
    // On Linux a listen on an unbound socket would quietly pick a random port.
    if (!listener.Bind(dlg->ListenAddress)) {
        ui::MessageBox(dlg, "Error calling listen on this IP/Port!");
        return;
    }
    dlg->OpenResultLogs();
    listener.SetBufferSizes(kSocketBufferBytes);
    {
        std::lock_guard<std::mutex> guard(dlg->socketLock);
        dlg->listenSocket = std::move(listener);
        if (dlg->stopRequested) dlg->listenSocket.ShutdownBoth();
    }

    FrameBuffers buffers;
    platform::Socket& listening = dlg->listenSocket;
    for (;;) {
        if (!listening.Listen(kBacklog)) {
            if (dlg->stopRequested) {
                dlg->threadEnded = true;
                break;
            }
            ui::MessageBox(dlg, "Error calling listen on this IP/Port!");
            break;
        }
        if (dlg->boundPort.load() == 0) {
            platform::Ipv4Endpoint local;
            if (listening.LocalEndpoint(local)) dlg->boundPort = local.port;
        }
        platform::Socket conn = listening.Accept(dlg->requestTimeoutMs);
        if (!conn.IsOpen()) {
            if (dlg->stopRequested) {
                dlg->threadEnded = true;
                break;
            }
            platform::SleepMs(kAcceptBackoffMs);
            continue;
        }
        serveConnection(*dlg, conn, buffers);
    }
    dlg->boundPort = 0;
    std::lock_guard<std::mutex> guard(dlg->socketLock);
    dlg->listenSocket.Close();
}
