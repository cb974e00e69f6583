// A scripted work-protocol peer on 127.0.0.1 for client and server tests: it accepts one
// connection at a time on a free port and hands each to a test's handler, which reads and
// writes raw bytes with the frame helpers below. Connections carry time-outs, so a test
// whose peer misbehaves fails instead of hanging.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inputfiles/XferHeader.h"
#include "platform/Socket.h"

class LoopbackFrameServer {
public:
    using Handler = std::function<void(platform::Socket& connection)>;

    // Listens at once; handler runs on the server's thread for every connection, which is
    // closed when it returns.
    explicit LoopbackFrameServer(Handler handler, uint32_t ioTimeoutMs = 5000);
    ~LoopbackFrameServer();  // stops listening and waits for the thread
    LoopbackFrameServer(const LoopbackFrameServer&) = delete;
    LoopbackFrameServer& operator=(const LoopbackFrameServer&) = delete;

    uint16_t Port() const { return port_; }
    int Connections() const { return connections_.load(); }

private:
    void Serve();

    Handler handler_;
    uint32_t ioTimeoutMs_;
    platform::Socket listener_;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// One frame as it came off the wire.
struct WireFrame {
    XferHeader header;
    std::vector<unsigned char> payload;  // nDataLen bytes
    std::string text;                    // the payload inflated when bCompressed is 1 (empty
                                         // when it would not inflate), else the payload; with its NUL
    bool inflated = false;               // the payload was a stream that inflated to nTextLen bytes
};

// Reads one whole frame; nullopt when the peer closes or fails before it is complete.
std::optional<WireFrame> ReadWireFrame(platform::Socket& s);
// Bytes until the peer closes (or the time-out): what a test expects to be nothing.
std::vector<unsigned char> ReadRest(platform::Socket& s);

// Header bytes followed by payload bytes, as given (no checks: tests send hostile frames).
std::vector<unsigned char> FrameBytes(const XferHeader& h, const std::vector<unsigned char>& payload);
// A reply frame carrying text plus its NUL, plain or deflated with the system zlib.
std::vector<unsigned char> ReplyFrame(const std::string& text, bool compress);

// The system zlib's own one-shot calls, bound directly, so that tests check our streams
// against an independent implementation of the format.
std::vector<unsigned char> SystemDeflate(const std::vector<unsigned char>& data);
// Inflates into at most maxLen bytes; nullopt when the stream is bad or larger.
std::optional<std::vector<unsigned char>> SystemInflate(const std::vector<unsigned char>& stream,
                                                        size_t maxLen);
