// The client end of the framed work protocol: one connection per exchange (Connect, Send,
// optionally Receive, Close), request texts deflated when both sides have zlib.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Socket.h"

// Live tcpip_client2 objects, and whether socket start-up was done by one of them and not
// yet cleaned up. Process-wide and unguarded: objects are made, used and destroyed on one
// thread.
extern int Client2InstanceCount;
extern bool Client2WinsockStarted;

// Return codes beyond the socket ones.
constexpr int kClient2NotConnected = -2;  // Connect -2 means the host was not found
constexpr int kClient2TooLarge = -3;      // Send: the frame would reach the server's limit
// The time a whole frame may take to go out or to arrive, and the most a connect may take.
constexpr uint32_t kClient2FrameDeadlineMs = 300000;
constexpr uint32_t kClient2ConnectTimeoutMs = 30000;

// The IPv4 address (host byte order) to connect to for a host text: a dotted address as it
// is, anything else (also a name that starts with a digit) looked up by name. Empty when
// neither works; platform::LastSocketError() then says why.
std::optional<uint32_t> GetHost(const char* name);

class tcpip_client2 {
public:
    // name: the first 39 characters are sent in every frame; nullptr gives "QorvClient".
    // Binds zlib for this object (the last object to go releases the binding).
    explicit tcpip_client2(const char* name);
    ~tcpip_client2();
    tcpip_client2(const tcpip_client2&) = delete;
    tcpip_client2& operator=(const tcpip_client2&) = delete;

    // 0 connected (also when already connected), -1 port 0, -2 host not found,
    // -4 connection refused or failed.
    int Connect(const char* host, uint16_t port);
    // Ends the connection after draining what the peer still sends (at most 2 s and 64 KiB in
    // all, reported in one text); lastError -3 when unexpected data arrived. Always leaves it
    // unconnected.
    void Close();
    // One request frame carrying text. 0 sent, -1 socket error (lastError says which),
    // -2 not connected, -3 refused before sending because the server could not take it
    // (a payload of 0x40000 bytes or more, or a text of more than 0x40000 bytes with its
    // NUL); lastError is then 10040, message too long: split the text.
    int Send(const char* text, bool noCompress);
    // One reply frame, allocated with malloc (the caller frees it): the 68-byte header,
    // then the text with its NUL, then one more NUL. nullptr for no frame: a socket error,
    // the peer closing early, a payload cut short, an oversize or malformed frame, or a
    // compressed text that does not inflate to exactly its announced size. A compressed
    // reply is returned inflated, with nTextLen = nDataLen = the text's size.
    char* Receive();

    // Every wait of Connect, Send, Receive and Close ends within about 100 ms once *stopFlag
    // is true (the call fails with lastError 10004, WSAEINTR); null: nothing stops them.
    const std::atomic<bool>* stopFlag = nullptr;
    // How long one whole frame may take to go out (Send) or to arrive (Receive), counted on
    // platform::NowMs() from the call's start, and the most a connect may take beside
    // kClient2ConnectTimeoutMs: a peer that sends or reads a byte now and then cannot stretch
    // an exchange beyond it (lastError 10060, WSAETIMEDOUT).
    uint32_t frameDeadlineMs = kClient2FrameDeadlineMs;

    bool connected = false;
    platform::Socket sock;
    char name[40] = {};
    bool zlibAvailable = false;
    int32_t lastError = 0;  // 0, a Windows Sockets error number, -2 or -3 (see above)

private:
    struct Deadline;
    int RefuseOversize(size_t bytes);
    // The socket can be read (or written) before the deadline; false with lastError saying why.
    bool AwaitSocket(bool forWrite, Deadline& deadline);
    bool SendBytes(const unsigned char* data, size_t n);
    platform::Socket::ReceiveStatus ReceiveBytes(void* data, size_t n, size_t& received, Deadline& deadline);
    char* ReceivePayload(const unsigned char* header, uint32_t nDataLen, Deadline& deadline);
    char* Inflate(char* frame);

    // Each object sends from its own buffers, so objects on different threads do not meet.
    std::vector<unsigned char> frameBuffer;
    std::vector<unsigned char> deflateBuffer;
};
