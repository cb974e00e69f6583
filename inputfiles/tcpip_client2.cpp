// tcpip_client2 over BSD sockets. Every length a reply announces is checked before it
// sizes a buffer, and a reply that is not exactly one whole text is never handed on.
#include "inputfiles/tcpip_client2.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "foundation/OutputSink.h"
#include "foundation/Zlib.h"
#include "inputfiles/XferHeader.h"
#include "platform/Clock.h"

int Client2InstanceCount = 0;
bool Client2WinsockStarted = false;

namespace {

// Socket buffer sizes of a connection: a whole frame fits.
constexpr int kSocketBufferBytes = 0x40000;
// Waits on the socket come in slices of this length, each followed by a look at the stop flag.
constexpr int kWaitSliceMs = 100;
// The drain before closing, as the server bounds its own: at most this long and this much.
constexpr uint32_t kDrainTimeoutMs = 2000;
constexpr size_t kDrainMaxBytes = 64 * 1024;
// Extra inflate room beyond the announced size, so that a slightly larger stream is
// reported as a size mismatch rather than as a failed inflate.
constexpr unsigned kInflateSlack = 10;

int32_t ClampToInt(size_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// Heap frame: header, n payload bytes, NUL. Null when it cannot be had.
char* AllocateFrame(size_t n) { return static_cast<char*>(std::malloc(kXferHeaderSize + n + 1)); }

void ReportMalformed(const XferHeader& h) {
    PrintInfo("Error, server reply is not one whole text (text %u bytes, data %u bytes)\n", h.nTextLen,
              h.nDataLen);
}

// A payload text must be its announced length and end with its NUL; anything else is
// not a text the caller may act on.
bool IsWholeText(const char* text, uint32_t length) { return length >= 1 && text[length - 1] == '\0'; }

}  // namespace

// An exchange's end: on the program's clock (tests move it), and on the real one as well, so
// that a clock that stands still cannot make a wait endless.
struct tcpip_client2::Deadline {
    explicit Deadline(uint32_t ms)
        : atMs(platform::NowMs() + ms), realEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    // What is left of it, 0 once it has passed.
    uint64_t LeftMs() const {
        const uint64_t now = platform::NowMs();
        if (now >= atMs || std::chrono::steady_clock::now() >= realEnd) return 0;
        return atMs - now;
    }
    uint64_t atMs;
    std::chrono::steady_clock::time_point realEnd;
};

std::optional<uint32_t> GetHost(const char* name) {
    uint32_t address = 0;
    if (!name || !platform::ResolveIpv4(name, address)) return std::nullopt;
    return address;
}

tcpip_client2::tcpip_client2(const char* clientName) {
    const char* source = clientName ? clientName : "QorvClient";
    std::strncpy(name, source, sizeof name - 1);
    name[sizeof name - 1] = '\0';

    if (!Client2WinsockStarted) {
        if (platform::SocketsStartup()) {
            Client2WinsockStarted = true;
        } else {
            ForceNextError = true;
            PrintError("Error %d starting up WinSock!\n", platform::LastSocketError());
        }
    }
    zlibAvailable = LoadZlib();
    Client2InstanceCount += 1;
}

tcpip_client2::~tcpip_client2() {
    if (connected) {
        Close();
        if (lastError == -3) PrintInfo("in tcpip_client2::~tcpip_client2, Close read data Error code%d\n", -3);
    }
    if (Client2InstanceCount == 1 && Client2WinsockStarted) {
        platform::SocketsCleanup();
        Client2WinsockStarted = false;
    }
    Client2InstanceCount -= 1;
    // The binding has no user count: only the last object may release it.
    if (Client2InstanceCount == 0) UnloadZlib();
}

int tcpip_client2::Connect(const char* host, uint16_t port) {
    lastError = 0;
    if (connected) return 0;
    sock = platform::Socket();
    if (port == 0) {
        PrintInfo("in tcpip_client2::Connect, Remote port is zero, so failing!\n");
        return -1;
    }
    std::optional<uint32_t> address = GetHost(host);
    if (!address) {
        lastError = platform::LastSocketError();
        PrintInfo("in tcpip_client2::Connect, GetHost() failed with error code %d\n", lastError);
        return -2;
    }

    sock = platform::Socket::CreateStream();
    const uint32_t timeout = std::min(kClient2ConnectTimeoutMs, std::max<uint32_t>(frameDeadlineMs, 1));
    if (!sock.IsOpen() || !sock.Connect(platform::Ipv4Endpoint{*address, port}, timeout, stopFlag)) {
        const int32_t error = platform::LastSocketError();
        PrintInfo("in tcpip_client2::Connect, connect() failed with error code %d\n", error);
        connected = true;  // so that Close ends the socket as it does for any connection
        Close();
        if (lastError == -3) PrintInfo("in tcpip_client2::Connect, Close (#1) read data Error code%d\n", -3);
        else lastError = error;  // the caller's retry message shows why the connect failed
        return -4;
    }
    connected = true;
    sock.SetBufferSizes(kSocketBufferBytes);
    // Every wait is one of AwaitSocket's, which watch the deadline and the stop flag.
    sock.SetNonBlocking(true);
    lastError = 0;
    return 0;
}

void tcpip_client2::Close() {
    lastError = 0;
    if (connected && sock.IsOpen()) {
        // Give the peer a moment to read what was sent before the end of stream reaches it.
        platform::SleepMs(100);
        sock.ShutdownSend();
        // Bounded by time and bytes, so that a peer that keeps sending cannot hold the client.
        Deadline deadline(kDrainTimeoutMs);
        size_t drained = 0;
        char piece[256];
        while (drained < kDrainMaxBytes && AwaitSocket(false, deadline)) {
            long n = sock.ReceiveSome(piece, sizeof piece);
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
        lastError = 0;
        if (drained != 0) {
            PrintInfo("in tcpip_client2::Close, We got %d bytes of data when we wanted to close!\n",
                      static_cast<int>(drained));
            lastError = -3;
        }
        sock.Close();
    }
    sock = platform::Socket();
    connected = false;
}

int tcpip_client2::Send(const char* text, bool noCompress) {
    if (!connected) {
        lastError = kClient2NotConnected;
        return kClient2NotConnected;
    }
    const size_t textLen = std::strlen(text ? text : "") + 1;
    // The server refuses a payload of 0x40000 bytes or more and inflates a text into at
    // most 0x40000 bytes; sending such a frame anyway would lose the results it carries
    // while reporting success.
    if (textLen > kXferMaxData) return RefuseOversize(textLen);

    XferHeader header;
    header.SetName(name);
    const unsigned char* payload = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t payloadLen = textLen;
    if (zlibAvailable && !noCompress) {
        deflateBuffer.resize(kXferDeflateRoom);
        unsigned packedLen = kXferDeflateRoom;
        if (ZCompress(deflateBuffer.data(), payload, &packedLen, static_cast<unsigned>(textLen))) {
            payload = deflateBuffer.data();
            payloadLen = packedLen;
            header.bCompressed = 1;
        }
        header.bCanCompress = 1;
    }
    if (payloadLen >= kXferMaxData) return RefuseOversize(payloadLen);
    header.nTextLen = static_cast<uint32_t>(textLen);
    header.nDataLen = static_cast<uint32_t>(payloadLen);

    frameBuffer.resize(kXferHeaderSize + payloadLen);
    header.Pack(frameBuffer.data());
    std::memcpy(frameBuffer.data() + kXferHeaderSize, payload, payloadLen);
    if (!SendBytes(frameBuffer.data(), frameBuffer.size())) return -1;
    lastError = 0;
    return 0;
}

bool tcpip_client2::AwaitSocket(bool forWrite, Deadline& deadline) {
    for (;;) {
        if (stopFlag && stopFlag->load()) {
            lastError = platform::wsa::kInterrupted;
            return false;
        }
        const uint64_t left = deadline.LeftMs();
        if (left == 0) {
            lastError = platform::wsa::kTimedOut;
            return false;
        }
        std::vector<platform::SocketWait> wait{{sock.Descriptor(), !forWrite, forWrite, false}};
        const int ready = platform::WaitForSockets(wait, static_cast<int>(std::min<uint64_t>(left, kWaitSliceMs)));
        if (ready > 0) return true;
        if (ready < 0) {
            lastError = platform::LastSocketError();
            return false;
        }
    }
}

bool tcpip_client2::SendBytes(const unsigned char* data, size_t n) {
    Deadline deadline(frameDeadlineMs);
    while (n > 0) {
        const long sent = sock.SendSome(data, n);
        if (sent > 0) {
            data += sent;
            n -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && platform::LastSocketError() != platform::wsa::kWouldBlock) {
            lastError = platform::LastSocketError();
            return false;
        }
        if (!AwaitSocket(true, deadline)) return false;
    }
    return true;
}

platform::Socket::ReceiveStatus tcpip_client2::ReceiveBytes(void* data, size_t n, size_t& received,
                                                             Deadline& deadline) {
    char* p = static_cast<char*>(data);
    received = 0;
    while (received < n) {
        const long got = sock.ReceiveSome(p + received, n - received);
        if (got > 0) {
            received += static_cast<size_t>(got);
            continue;
        }
        if (got == 0) return platform::Socket::ReceiveStatus::Closed;
        if (platform::LastSocketError() != platform::wsa::kWouldBlock) {
            lastError = platform::LastSocketError();
            return platform::Socket::ReceiveStatus::Failed;
        }
        if (!AwaitSocket(false, deadline)) return platform::Socket::ReceiveStatus::Failed;
    }
    return platform::Socket::ReceiveStatus::Complete;
}

int tcpip_client2::RefuseOversize(size_t bytes) {
    ForceNextError = true;
    PrintError("ERROR, Trying to send too many bytes to server.  Max allowed is %d, and we are trying to send %d\n",
               static_cast<int>(kXferMaxData), ClampToInt(bytes));
    lastError = platform::wsa::kMessageSize;
    return kClient2TooLarge;
}

char* tcpip_client2::Receive() {
    if (!connected) {
        lastError = kClient2NotConnected;
        return nullptr;
    }
    // One deadline for the whole frame: a peer dripping bytes cannot restart it.
    Deadline deadline(frameDeadlineMs);
    unsigned char header[kXferHeaderSize];
    size_t got = 0;
    switch (ReceiveBytes(header, sizeof header, got, deadline)) {
    case platform::Socket::ReceiveStatus::Complete:
        break;
    case platform::Socket::ReceiveStatus::Closed:
        return nullptr;  // lastError stays 0: the null result carries the failure
    case platform::Socket::ReceiveStatus::Failed:
        return nullptr;  // lastError says why
    }
    const XferHeader h = XferHeader::Unpack(header);
    if (h.nDataLen > kXferMaxData) return nullptr;  // the caller closes; the rest stays unread

    char* frame = ReceivePayload(header, h.nDataLen, deadline);
    if (!frame) return nullptr;
    if (h.bCompressed == 1) return Inflate(frame);
    if (h.nTextLen != h.nDataLen || !IsWholeText(frame + kXferHeaderSize, h.nDataLen)) {
        ReportMalformed(h);
        std::free(frame);
        return nullptr;
    }
    return frame;
}

// Reads the payload after an already checked header into a new heap frame.
char* tcpip_client2::ReceivePayload(const unsigned char* header, uint32_t nDataLen, Deadline& deadline) {
    char* frame = AllocateFrame(nDataLen);
    if (!frame) return nullptr;
    std::memcpy(frame, header, kXferHeaderSize);
    size_t got = 0;
    auto status = ReceiveBytes(frame + kXferHeaderSize, nDataLen, got, deadline);
    frame[kXferHeaderSize + got] = '\0';
    if (status == platform::Socket::ReceiveStatus::Complete) return frame;

    // A cut reply ends inside an expression or a deflate stream: report it and drop it.
    int32_t error = 0;
    if (status == platform::Socket::ReceiveStatus::Failed) {
        error = lastError;
        PrintInfo("Socket Error %d arrived after getting %d bytes of %d needed of data", error,
                  ClampToInt(got), static_cast<int>(nDataLen));
    } else {
        PrintInfo("Socket closed out on us %d arrived after getting %d bytes of %d needed of data", error,
                  ClampToInt(got), static_cast<int>(nDataLen));
    }
    std::free(frame);
    return nullptr;
}

// Replaces a received compressed frame by its inflated text, or frees it and returns null.
char* tcpip_client2::Inflate(char* frame) {
    XferHeader h = XferHeader::Unpack(frame);
    if (!zlibAvailable) {
        PrintInfo("Error, server replied to us with compressed data & we can't handle it!! Find the zLib.dll and restart Qorv\n");
        std::free(frame);
        return nullptr;
    }
    // The text can be no longer than the largest payload; anything else is a peer's lie.
    if (h.nTextLen == 0 || h.nTextLen > kXferMaxData) {
        ReportMalformed(h);
        std::free(frame);
        return nullptr;
    }
    const unsigned room = h.nTextLen + kInflateSlack;
    char* text = AllocateFrame(room);
    if (!text) {
        std::free(frame);
        return nullptr;
    }
    unsigned inflated = room;
    bool ok = ZUncompress(text + kXferHeaderSize, frame + kXferHeaderSize, h.nDataLen, &inflated);
    std::free(frame);
    if (!ok) {
        std::free(text);
        return nullptr;
    }
    if (inflated != h.nTextLen) {
        ForceNextError = true;
        PrintError("Error, should have decompressed to %d bytes, not %d bytes\n", static_cast<int>(h.nTextLen),
                   static_cast<int>(inflated));
        std::free(text);
        return nullptr;
    }
    if (!IsWholeText(text + kXferHeaderSize, inflated)) {
        ReportMalformed(h);
        std::free(text);
        return nullptr;
    }
    text[kXferHeaderSize + inflated] = '\0';
    h.nDataLen = inflated;  // the other header bytes stay as received
    h.Pack(reinterpret_cast<unsigned char*>(text));
    return text;
}
