// The client end of the plain line protocol of NETWORK files: one persistent TCP connection,
// texts sent as they are, replies read with a short polling receive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Socket.h"

// Live tcpip_client objects and whether socket start-up was done by one of them.
// Process-wide and unguarded: objects are made and destroyed on one thread.
extern int tcpipClientCount;
extern bool winsockStarted;

// The IPv4 address (host byte order) of a host text: a name beginning with a letter is looked
// up by name; anything else must be a dotted address that has a reverse entry (no entry: no
// address). Empty when the host is not found.
std::optional<uint32_t> LookupHost(const char* name);

class tcpip_client {
public:
    tcpip_client();
    // Ends an open connection as Close does.
    ~tcpip_client();
    tcpip_client(const tcpip_client&) = delete;
    tcpip_client& operator=(const tcpip_client&) = delete;

    // 0 connected; -1 already connected, port 0 (low 16 bits) or host not found; -2 the
    // connection failed (lastError says why; the client stays unconnected).
    int Connect(const char* host, int port);
    // The text without its NUL. 0 sent, -1 send error, -2 not connected. Never raises SIGPIPE.
    int Send(const char* text);
    // What one receive returned, NUL-terminated in recvBuf; "" when the peer has closed; null
    // on failure, with lastError 10035 when nothing arrived within timeoutMs (polled in steps
    // of 30 ms; 0 waits without limit), -2 without a connection.
    const char* Receive(int timeoutMs);
    // Ends the sending direction, reads what the peer still sends for a short while, closes:
    // a close with unread data would reset the connection and could lose what was sent last.
    void Close();

    static constexpr size_t kReceiveSize = 16384;

    bool wsOk = false;
    bool connected = false;
    platform::Socket sock;
    int32_t lastError = 0;
    char recvBuf[kReceiveSize] = {};
};
