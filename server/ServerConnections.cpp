// One wait over every open connection and the listener; each connection is a small state
// machine: header, payload, waiting for its request to run, writing its reply, draining.
// Every byte a connection holds for its frame or reply is counted against the budget.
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
// Accepts of one round: a flood that connects faster than the loop accepts must not keep it
// from the connections it has (the listener's queue holds 50).
constexpr size_t kMostAcceptsPerRound = 64;
// After the system refused a connection for want of descriptors, the listener rests a while
// instead of waking the loop at once again.
constexpr uint64_t kListenerRestMs = 100;
// A payload's buffer starts this large and then doubles as its bytes arrive, so that what a
// header announces costs nothing before it is sent. A request for work with the results of
// its last chunk usually fits at once.
constexpr size_t kFirstPayloadPiece = 2048;
// The largest frame (header, payload, NUL): the budget always has room for one.
constexpr size_t kLargestFrame = kXferHeaderSize + kXferMaxData + 1;

// Kinds of the per-connection errors, each folded with its own repeats.
constexpr char kHeaderError[] = "header";
constexpr char kCutShort[] = "cut short";
constexpr char kDrained[] = "drained";
constexpr char kCloseFailed[] = "close";

size_t connectionCap() {
    const size_t descriptors = platform::DescriptorLimit();
    if (descriptors <= kSpareDescriptors + 8) return 8;
    return std::min(descriptors - kSpareDescriptors, kMostConnections);
}

bool wouldBlock() { return platform::LastSocketError() == platform::wsa::kWouldBlock; }

// Gives a buffer's memory back, not only its contents.
template <class T>
void freeVector(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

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
    size_t held = 0;      // what this connection counts against the budget
    bool paused = false;  // its frame could not grow this round: not read until the next

    bool waitingForFrame() const { return state == State::Header || state == State::Payload; }
    bool silent() const { return state == State::Header && got == 0; }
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
    limits_.maxHeldBytes = std::max(limits_.maxHeldBytes, kLargestFrame);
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
    early_.clear();
    heldBytes_ = 0;
}

ServerConnections::Iterator ServerConnections::find(uint64_t id) {
    return std::find_if(connections_.begin(), connections_.end(), [id](const Connection& c) { return c.id == id; });
}

ServerConnections::Iterator ServerConnections::remove(Iterator it) {
    hold(*it, 0);
    return connections_.erase(it);
}

void ServerConnections::hold(Connection& c, size_t bytes) {
    heldBytes_ = heldBytes_ - c.held + bytes;
    c.held = bytes;
}

void ServerConnections::release(Connection& c) {
    freeVector(c.bytes);
    freeVector(c.reply);
    hold(c, 0);
}

void ServerConnections::makeRoom() {
    // Finished connections go first, then the silent ones, oldest first: a connection that has
    // sent nothing has cost its peer nothing, while one accepted earlier in the same round may
    // already have its frame read. Then one only being drained (its reply is delivered), and
    // last the frame that has waited longest for its next bytes.
    const size_t before = connections_.size();
    for (auto it = connections_.begin(); it != connections_.end();)
        it = it->state == Connection::State::Done ? remove(it) : std::next(it);
    if (connections_.size() < before) return;
    auto pick = [this](auto better) {
        auto best = connections_.end();
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (better(*it, best == connections_.end() ? nullptr : &*best)) best = it;
        return best;
    };
    auto victim = pick([](const Connection& c, const Connection* best) {
        return c.silent() && (!best || c.accepted < best->accepted);
    });
    if (victim == connections_.end())
        victim = pick([](const Connection& c, const Connection* best) {
            return c.state == Connection::State::Draining && (!best || c.deadline < best->deadline);
        });
    if (victim == connections_.end())
        victim = pick([](const Connection& c, const Connection* best) {
            return c.waitingForFrame() && (!best || c.lastActivity < best->lastActivity);
        });
    if (victim != connections_.end()) {
        victim->socket.Close();
        remove(victim);
    }
}

void ServerConnections::acceptAll(std::vector<Frame>& ready) {
    for (size_t accepted = 0; accepted < kMostAcceptsPerRound; ++accepted) {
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
        // A peer sends its frame right after connecting, so a connection that waited in the
        // listener's queue usually has it whole already: read now, before a connection
        // accepted after it could push it out, and it joins this round's frames.
        readSome(c, ready);
    }
}

void ServerConnections::AcceptPending() {
    if (!listenerFailed_ && platform::NowMs() >= listenerRest_) acceptAll(early_);
}

ServerConnections::Connection* ServerConnections::evictionVictim(const Connection& c) {
    // The frame that waited longest for its next bytes, then the reply that waited longest
    // for its peer; a frame handed out to run is never given up.
    Connection* victim = nullptr;
    for (Connection& o : connections_)
        if (&o != &c && o.state == Connection::State::Payload && (!victim || o.lastActivity < victim->lastActivity))
            victim = &o;
    if (victim) return victim;
    for (Connection& o : connections_)
        if (&o != &c && o.state == Connection::State::Writing && (!victim || o.deadline < victim->deadline))
            victim = &o;
    return victim;
}

bool ServerConnections::makeRoomFor(const Connection& c, size_t extra) {
    while (heldBytes_ + extra > limits_.maxHeldBytes) {
        Connection* victim = evictionVictim(c);
        if (!victim) return false;
        if (victim->state == Connection::State::Payload) {
            if (victim->got > kXferHeaderSize) LogPeerError(kCutShort, cutShortText(*victim));
        } else {
            victim->decide(false);
        }
        finish(*victim);
    }
    return true;
}

bool ServerConnections::growFrame(Connection& c) {
    const size_t whole = kXferHeaderSize + c.header.nDataLen + 1;
    const size_t next = std::min(whole, std::max(2 * c.bytes.size(), kXferHeaderSize + kFirstPayloadPiece));
    if (next > c.held && !makeRoomFor(c, next - c.held)) return false;
    c.bytes.reserve(next);  // exactly this much, not the doubling a resize may choose
    c.bytes.resize(next);
    hold(c, c.bytes.capacity());
    return true;
}

void ServerConnections::completeFrame(Connection& c, std::vector<Frame>& ready) {
    // A NUL after the payload, also when it is empty; the buffer has room for it.
    const size_t end = kXferHeaderSize + c.header.nDataLen;
    c.bytes.resize(end + 1);
    c.bytes[end] = '\0';
    // Still counted, until the frame is answered or closed.
    c.state = Connection::State::Waiting;
    Frame frame;
    frame.id = c.id;
    frame.header = c.header;
    frame.bytes = std::move(c.bytes);
    c.bytes = {};
    ready.push_back(std::move(frame));
}

bool ServerConnections::readSome(Connection& c, std::vector<Frame>& ready) {
    for (;;) {
        const bool whole = c.state == Connection::State::Payload && c.got == kXferHeaderSize + c.header.nDataLen;
        // A full buffer grows, also for the NUL after a whole payload.
        if (c.got == c.bytes.size() && !growFrame(c)) {
            c.paused = true;
            return true;
        }
        if (whole) {
            completeFrame(c, ready);
            return true;
        }
        const size_t want = c.state == Connection::State::Header
                                ? kXferHeaderSize
                                : std::min(c.bytes.size(), kXferHeaderSize + c.header.nDataLen);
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
        if (c.state == Connection::State::Header && c.got == kXferHeaderSize) {
            c.header = XferHeader::Unpack(c.bytes.data());
            // Larger than any request may be: closed without a reply and without a log.
            if (c.header.nDataLen >= kXferMaxData) {
                startDrain(c);
                return true;
            }
            c.state = Connection::State::Payload;
        }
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
    release(c);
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
    release(c);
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
    // Frames read while the last batch ran are this round's first; the round does not wait.
    const bool haveEarly = !early_.empty();
    for (Frame& f : early_) ready.push_back(std::move(f));
    early_.clear();
    uint64_t now = platform::NowMs();
    const bool listening = now >= listenerRest_;
    std::vector<platform::SocketWait> waits;
    waits.reserve(connections_.size() + 1);
    waits.push_back(platform::SocketWait{listener_.Descriptor(), listening, false, false});
    uint64_t wakeAt = haveEarly ? now : now + static_cast<uint64_t>(std::max(maxWaitMs, 0));
    if (!listening) wakeAt = std::min(wakeAt, listenerRest_);
    std::vector<Connection*> polled;
    polled.reserve(connections_.size());
    for (Connection& c : connections_) {
        platform::SocketWait wait{c.socket.Descriptor(), false, false, false};
        uint64_t deadline = c.deadline;
        const bool paused = c.paused;
        c.paused = false;  // the budget may have room again: the round tries once more
        switch (c.state) {
            case Connection::State::Header:
                wait.read = true;
                deadline = c.accepted + (c.got == 0 ? std::min(limits_.firstByteTimeoutMs, limits_.frameTimeoutMs)
                                                    : limits_.frameTimeoutMs);
                break;
            case Connection::State::Payload:
                // A paused frame is read again after this wait, not woken by its bytes.
                wait.read = !paused;
                deadline = paused ? now : c.accepted + limits_.frameTimeoutMs;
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
    if (platform::WaitForSockets(waits, timeout) > 0 || timeout == 0) {
        for (size_t i = 1; i < waits.size(); ++i) {
            Connection& c = *polled[i - 1];
            const bool retry = c.state == Connection::State::Payload && !waits[i].read;
            if (!waits[i].ready && !retry) continue;
            switch (c.state) {
                case Connection::State::Header:
                case Connection::State::Payload: readSome(c, ready); break;
                case Connection::State::Writing: writeSome(c); break;
                case Connection::State::Draining: drainSome(c); break;
                default: break;
            }
        }
        if (waits[0].ready) acceptAll(ready);
    }
    now = platform::NowMs();
    folder_.Tick(now);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (checkDeadline(*it, now))
            ++it;
        else
            it = remove(it);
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
    // The reply replaces its frame in the budget; it is kept, others make room for it.
    hold(*it, it->reply.capacity());
    makeRoomFor(*it, 0);
    // Most replies fit the socket's buffer: written at once, they need no further round.
    if (!writeSome(*it)) remove(it);
}

void ServerConnections::Close(uint64_t id) {
    auto it = find(id);
    if (it != connections_.end()) startDrain(*it);
}
