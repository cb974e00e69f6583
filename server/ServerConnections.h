// The server thread's connections: many at once, all non-blocking, watched with poll. A
// connection's request frame is collected as its bytes arrive and handed out once whole, in
// the order frames complete, so that the requests still run one at a time; its reply is
// written as the peer takes it, and then the connection is drained and closed. No peer can
// hold another: each has a deadline for its whole frame, a shorter one for its first byte and
// one for taking its reply, and the number of open connections is capped (the oldest
// connection still waiting for its frame gives way to a new one).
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
    // does not leave new peers to overflow it.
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
    size_t MaxConnections() const { return limits_.maxConnections; }

    struct Connection;

private:
    using Iterator = std::list<Connection>::iterator;

    void acceptAll();
    void makeRoom();
    // Each returns false when the connection is finished and to be removed.
    bool readSome(Connection& c, std::vector<Frame>& ready);
    bool writeSome(Connection& c);
    bool drainSome(Connection& c);
    bool checkDeadline(Connection& c, uint64_t now);
    void startDrain(Connection& c);
    void finish(Connection& c);
    Iterator find(uint64_t id);

    platform::Socket& listener_;
    Limits limits_;
    Log log_;
    LogFolder folder_;
    std::list<Connection> connections_;
    uint64_t nextId_ = 1;
    bool listenerFailed_ = false;
    uint64_t listenerRest_ = 0;  // the listener is not watched before this time
};
