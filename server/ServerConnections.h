// The server thread's connections: many at once, all non-blocking, watched with poll. A
// connection's request frame is collected as its bytes arrive and handed out once whole, in
// the order frames complete, so that the requests still run one at a time; its reply is
// written as the peer takes it, and then the connection is drained and closed. No peer can
// hold another: each has a deadline for its whole frame, a shorter one for its first byte and
// one for taking its reply, and the number of open connections is capped (a silent
// connection gives way to a new one first). No peer can grow the server's memory either: a
// frame's buffer grows only as its bytes arrive, and frames and replies together stay within
// a budget (the frame that waited longest for its next bytes, then the reply that waited
// longest for its peer, make room).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "inputfiles/XferHeader.h"
#include "platform/Socket.h"
#include "server/LogFolder.h"

class ServerConnections {
public:
    struct Limits {
        uint32_t frameTimeoutMs = 30000;      // accept to whole frame; also for taking the reply
        uint32_t firstByteTimeoutMs = 10000;  // accept to the first byte
        size_t maxConnections = 0;            // 0: from the process's descriptor limit
        uint32_t foldWindowMs = 10000;        // repeats of a per-connection error counted this long
        // Bytes that frames being read, frames waiting to run and replies not yet taken may
        // hold together; never less than one largest frame.
        size_t maxHeldBytes = size_t{16} << 20;
    };
    using Log = std::function<void(const std::string& text)>;
    // Told whether a reply reached the peer's side whole (false: dropped at its deadline or
    // by an error).
    using ReplyDone = std::function<void(bool sent)>;

    // A whole request frame: the 68 header bytes and the payload with a NUL after it.
    struct Frame {
        uint64_t id = 0;
        std::vector<char> bytes;  // header, payload, NUL
        XferHeader header;
    };

    ServerConnections(platform::Socket& listener, const Limits& limits, Log log);
    ~ServerConnections();
    ServerConnections(const ServerConnections&) = delete;
    ServerConnections& operator=(const ServerConnections&) = delete;

    // Waits at most maxWaitMs for the sockets, then accepts, reads, writes and drains what is
    // ready and closes connections past their deadlines. Frames that became whole are
    // appended to ready. False once the listener fails (it was shut down).
    bool Poll(int maxWaitMs, std::vector<Frame>& ready);

    // Takes the connections waiting in the listener's queue, so that a long run of requests
    // does not leave new peers to overflow it; frames already whole come with the next Poll.
    void AcceptPending();
    // Starts the reply of a frame's connection (done is called once it is decided).
    void Reply(uint64_t id, std::vector<unsigned char> bytes, ReplyDone done);
    // Ends a frame's connection without a reply.
    void Close(uint64_t id);
    // Closes every connection at once (the thread is stopping); pending replies count as not
    // sent.
    void CloseAll();
    // Logs an error a peer's frame caused, folded with the repeats of its kind (kind: a
    // constant naming the event).
    void LogPeerError(const char* kind, const std::string& text);

    size_t OpenCount() const { return connections_.size(); }
    // Bytes held for frames (being read, or handed out and not yet answered) and for replies
    // not yet taken; at most the budget, but for one reply that must be kept. A connection's
    // 68 header bytes are its fixed state, which the cap bounds.
    size_t HeldBytes() const { return heldBytes_; }
    size_t MaxHeldBytes() const { return limits_.maxHeldBytes; }

    struct Connection;

private:
    using Iterator = std::list<Connection>::iterator;

    void acceptAll(std::vector<Frame>& ready);
    void makeRoom();
    Iterator remove(Iterator it);
    // Each returns false when the connection is finished and to be removed.
    bool readSome(Connection& c, std::vector<Frame>& ready);
    bool writeSome(Connection& c);
    bool drainSome(Connection& c);
    bool checkDeadline(Connection& c, uint64_t now);
    // The payload buffer's next size; false when the budget has no room for it now.
    bool growFrame(Connection& c);
    void completeFrame(Connection& c, std::vector<Frame>& ready);
    // Closes other connections until extra more bytes fit the budget; false when they do
    // not (what holds the rest cannot be given up).
    bool makeRoomFor(const Connection& c, size_t extra);
    Connection* evictionVictim(const Connection& c);
    void hold(Connection& c, size_t bytes);
    void release(Connection& c);
    void startDrain(Connection& c);
    void finish(Connection& c);
    Iterator find(uint64_t id);

    platform::Socket& listener_;
    Limits limits_;
    Log log_;
    LogFolder folder_;
    std::list<Connection> connections_;
    std::vector<Frame> early_;  // whole when AcceptPending read them
    size_t heldBytes_ = 0;
    uint64_t nextId_ = 1;
    bool listenerFailed_ = false;
    uint64_t listenerRest_ = 0;  // the listener is not watched before this time
};
