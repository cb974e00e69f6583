// One wait over every open connection and the listener; each connection is a small state
// machine: header, payload, waiting for its request to run, writing its reply, draining.
#include "server/ServerConnections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/Clock.h"
#include "server/ClientList.h"

namespace {

// The drain before closing, bounded so that a peer that keeps sending cannot hold the server.
constexpr size_t kDrainPiece = 256;
constexpr size_t kDrainMaxBytes = 64 * 1024;
constexpr uint32_t kDrainTimeoutMs = 2000;
// Descriptors kept free for the files a request opens (logs, work files, settings).
constexpr size_t kSpareDescriptors = 64;
constexpr size_t kMostConnections = 4096;
// After the system refused a connection for want of descriptors, the listener rests a while
// instead of waking the loop at once again.
constexpr uint64_t kListenerRestMs = 100;

size_t connectionCap() {
    const size_t descriptors = platform::DescriptorLimit();
    if (descriptors <= kSpareDescriptors + 8) return 8;
    return std::min(descriptors - kSpareDescriptors, kMostConnections);
}

// Kinds of the per-connection errors, each folded with its own repeats.
constexpr char kHeaderError[] = "header";
constexpr char kCutShort[] = "cut short";
constexpr char kDrained[] = "drained";
constexpr char kCloseFailed[] = "close";

bool wouldBlock() { return platform::LastSocketError() == platform::wsa::kWouldBlock; }

}  // namespace

struct ServerConnections::Connection {
    enum class State { Header, Payload, Waiting, Writing, Draining, Done };

    uint64_t id = 0;
    platform::Socket socket;
    State state = State::Header;
    uint64_t accepted = 0;
    uint64_t lastActivity = 0;
    uint64_t deadline = 0;  // of the reply while writing, of the drain while draining
    std::vector<char> bytes = std::vector<char>(kXferHeaderSize);
    size_t got = 0;  // bytes of the frame so far
    XferHeader header;
    std::vector<unsigned char> reply;
    size_t sent = 0;
    ReplyDone done;
    size_t drained = 0;

    bool waitingForFrame() const { return state == State::Header || state == State::Payload; }
    void decide(bool sentWhole) {
        if (done) {
            ReplyDone call = std::move(done);
            done = nullptr;
            call(sentWhole);
        }
    }
};

namespace {

// A frame cut short is never executed: its last line may be a fragment, and the client
// sends the whole frame again later.
std::string cutShortText(const ServerConnections::Connection& c) {
    return "Request of " + ClientList::LogName(c.header.Name().substr(0, kXferMaxNameLength)) + " cut short after " +
           std::to_string(c.got - kXferHeaderSize) + " of " + std::to_string(c.header.nDataLen) +
           " bytes; nothing done";
}

}  // namespace

ServerConnections::ServerConnections(platform::Socket& listener, const Limits& limits, Log log)
    : listener_(listener), limits_(limits), log_(std::move(log)), folder_(log_, limits_.foldWindowMs) {
    if (limits_.maxConnections == 0) limits_.maxConnections = connectionCap();
    listener_.SetNonBlocking(true);
}

ServerConnections::~ServerConnections() {
    CloseAll();
    folder_.Flush(platform::NowMs());
}

void ServerConnections::LogPeerError(const char* kind, const std::string& text) {
    folder_.Report(kind, text, platform::NowMs());
}

void ServerConnections::CloseAll() {
    for (Connection& c : connections_) {
        c.decide(false);
        c.socket.Close();
    }
    connections_.clear();
}

ServerConnections::Iterator ServerConnections::find(uint64_t id) {
    return std::find_if(connections_.begin(), connections_.end(), [id](const Connection& c) { return c.id == id; });
}

void ServerConnections::makeRoom() {
    // The connection waiting longest for its frame goes first, then one only being drained.
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->waitingForFrame() && (oldest == connections_.end() || it->lastActivity < oldest->lastActivity))
            oldest = it;
    if (oldest == connections_.end())
        oldest = std::find_if(connections_.begin(), connections_.end(),
                              [](const Connection& c) { return c.state == Connection::State::Draining; });
    if (oldest != connections_.end()) {
        oldest->socket.Close();
        connections_.erase(oldest);
    }
}

void ServerConnections::acceptAll() {
    for (;;) {
        platform::Socket s = listener_.Accept(0);
        if (!s.IsOpen()) {
            if (listener_.WasShutDown()) listenerFailed_ = true;
            else if (!wouldBlock()) listenerRest_ = platform::NowMs() + kListenerRestMs;
            return;
        }
        if (connections_.size() >= limits_.maxConnections) makeRoom();
        if (connections_.size() >= limits_.maxConnections) continue;  // no room made: refused
        s.SetNonBlocking(true);
        Connection& c = connections_.emplace_back();
        c.id = nextId_++;
        c.socket = std::move(s);
        c.accepted = c.lastActivity = platform::NowMs();
    }
}

void ServerConnections::AcceptPending() {
    if (!listenerFailed_ && platform::NowMs() >= listenerRest_) acceptAll();
}

bool ServerConnections::readSome(Connection& c, std::vector<Frame>& ready) {
    for (;;) {
        const size_t want = c.state == Connection::State::Header ? kXferHeaderSize
                                                                 : kXferHeaderSize + c.header.nDataLen;
        long n = c.socket.ReceiveSome(c.bytes.data() + c.got, want - c.got);
        if (n < 0 && wouldBlock()) return true;
        if (n <= 0) {
            if (c.state == Connection::State::Header) {
                LogPeerError(kHeaderError, "SOCKERR reading xfer header!");
            } else if (c.got > kXferHeaderSize) {
                LogPeerError(kCutShort, cutShortText(c));
            }
            startDrain(c);
            return true;
        }
        c.got += static_cast<size_t>(n);
        c.lastActivity = platform::NowMs();
        if (c.got < want) continue;
        if (c.state == Connection::State::Header) {
            c.header = XferHeader::Unpack(c.bytes.data());
            // Larger than any request may be: closed without a reply and without a log.
            if (c.header.nDataLen >= kXferMaxData) {
                startDrain(c);
                return true;
            }
            c.state = Connection::State::Payload;
            c.bytes.resize(kXferHeaderSize + c.header.nDataLen + 1);
            if (c.header.nDataLen != 0) continue;
        }
        // A NUL after the payload, also when it is empty.
        c.bytes[kXferHeaderSize + c.header.nDataLen] = '\0';
        c.state = Connection::State::Waiting;
        Frame frame;
        frame.id = c.id;
        frame.header = c.header;
        frame.bytes = std::move(c.bytes);
        c.bytes.clear();
        ready.push_back(std::move(frame));
        return true;
    }
}

bool ServerConnections::writeSome(Connection& c) {
    while (c.sent < c.reply.size()) {
        long n = c.socket.SendSome(c.reply.data() + c.sent, c.reply.size() - c.sent);
        if (n < 0 && wouldBlock()) return true;
        if (n <= 0) {
            c.decide(false);
            finish(c);
            return false;
        }
        c.sent += static_cast<size_t>(n);
    }
    c.decide(true);
    startDrain(c);
    return true;
}

void ServerConnections::startDrain(Connection& c) {
    c.socket.ShutdownSend();
    c.state = Connection::State::Draining;
    c.deadline = platform::NowMs() + kDrainTimeoutMs;
}

bool ServerConnections::drainSome(Connection& c) {
    char piece[kDrainPiece];
    while (c.drained < kDrainMaxBytes) {
        // Never past the bound, also when a read returns less than a whole piece.
        long n = c.socket.ReceiveSome(piece, std::min(sizeof piece, kDrainMaxBytes - c.drained));
        if (n < 0 && wouldBlock()) return true;
        if (n <= 0) break;
        c.drained += static_cast<size_t>(n);
    }
    finish(c);
    return false;
}

void ServerConnections::finish(Connection& c) {
    if (c.drained != 0)
        LogPeerError(kDrained, "in before calling closesocket, We got " + std::to_string(c.drained) + " bytes of data!\n");
    if (!c.socket.Close()) LogPeerError(kCloseFailed, "Warning: could not close an http request");
    c.state = Connection::State::Done;
}

bool ServerConnections::checkDeadline(Connection& c, uint64_t now) {
    switch (c.state) {
        case Connection::State::Header:
            if (now < c.accepted + (c.got == 0 ? std::min(limits_.firstByteTimeoutMs, limits_.frameTimeoutMs)
                                               : limits_.frameTimeoutMs))
                return true;
            LogPeerError(kHeaderError, "SOCKERR reading xfer header!");
            break;
        case Connection::State::Payload:
            if (now < c.accepted + limits_.frameTimeoutMs) return true;
            if (c.got > kXferHeaderSize) LogPeerError(kCutShort, cutShortText(c));
            break;
        case Connection::State::Writing:
            if (now < c.deadline) return true;
            c.decide(false);
            break;
        case Connection::State::Draining:
            if (now < c.deadline) return true;
            break;
        case Connection::State::Waiting:
            return true;
        case Connection::State::Done:
            return false;
    }
    finish(c);
    return false;
}

bool ServerConnections::Poll(int maxWaitMs, std::vector<Frame>& ready) {
    if (listenerFailed_) return false;
    uint64_t now = platform::NowMs();
    const bool listening = now >= listenerRest_;
    std::vector<platform::SocketWait> waits;
    waits.reserve(connections_.size() + 1);
    waits.push_back(platform::SocketWait{listener_.Descriptor(), listening, false, false});
    uint64_t wakeAt = now + static_cast<uint64_t>(std::max(maxWaitMs, 0));
    if (!listening) wakeAt = std::min(wakeAt, listenerRest_);
    std::vector<Connection*> polled;
    polled.reserve(connections_.size());
    for (Connection& c : connections_) {
        platform::SocketWait wait{c.socket.Descriptor(), false, false, false};
        uint64_t deadline = c.deadline;
        switch (c.state) {
            case Connection::State::Header:
                wait.read = true;
                deadline = c.accepted + (c.got == 0 ? std::min(limits_.firstByteTimeoutMs, limits_.frameTimeoutMs)
                                                    : limits_.frameTimeoutMs);
                break;
            case Connection::State::Payload:
                wait.read = true;
                deadline = c.accepted + limits_.frameTimeoutMs;
                break;
            case Connection::State::Writing: wait.write = true; break;
            case Connection::State::Draining: wait.read = true; break;
            default: continue;
        }
        wakeAt = std::min(wakeAt, deadline);
        waits.push_back(wait);
        polled.push_back(&c);
    }
    const int timeout = static_cast<int>(wakeAt > now ? std::min<uint64_t>(wakeAt - now, INT32_MAX) : 0);
    if (platform::WaitForSockets(waits, timeout) > 0) {
        for (size_t i = 1; i < waits.size(); ++i) {
            if (!waits[i].ready) continue;
            Connection& c = *polled[i - 1];
            switch (c.state) {
                case Connection::State::Header:
                case Connection::State::Payload: readSome(c, ready); break;
                case Connection::State::Writing: writeSome(c); break;
                case Connection::State::Draining: drainSome(c); break;
                default: break;
            }
        }
        if (waits[0].ready) {
            // A peer sends its frame right after connecting, so a connection that waited in
            // the listener's queue (while a batch was forced) usually has it whole already:
            // read now, it joins this round's frames instead of waiting for the next batch.
            const size_t known = connections_.size();
            acceptAll();
            auto fresh = connections_.begin();
            std::advance(fresh, static_cast<std::ptrdiff_t>(std::min(known, connections_.size())));
            for (; fresh != connections_.end(); ++fresh)
                if (fresh->state == Connection::State::Header) readSome(*fresh, ready);
        }
    }
    now = platform::NowMs();
    folder_.Tick(now);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (checkDeadline(*it, now))
            ++it;
        else
            it = connections_.erase(it);
    }
    return !listenerFailed_;
}

void ServerConnections::Reply(uint64_t id, std::vector<unsigned char> bytes, ReplyDone done) {
    auto it = find(id);
    if (it == connections_.end()) {
        if (done) done(false);
        return;
    }
    it->reply = std::move(bytes);
    it->sent = 0;
    it->done = std::move(done);
    it->state = Connection::State::Writing;
    it->deadline = platform::NowMs() + limits_.frameTimeoutMs;
    // Most replies fit the socket's buffer: written at once, they need no further round.
    if (!writeSome(*it)) connections_.erase(it);
}

void ServerConnections::Close(uint64_t id) {
    auto it = find(id);
    if (it != connections_.end()) startDrain(*it);
}
