// tcpip_client2 over BSD sockets. Every length a reply announces is checked before it
// sizes a buffer, and a reply that is not exactly one whole text is never handed on.
#include "inputfiles/tcpip_client2.h"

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
// A connection that cannot be made or a peer that stays silent this long is given up,
// so a client cannot hang for ever on a dead server.
constexpr uint32_t kConnectTimeoutMs = 30000;
constexpr uint32_t kIoTimeoutMs = 300000;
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
    if (!sock.IsOpen() || !sock.Connect(platform::Ipv4Endpoint{*address, port}, kConnectTimeoutMs)) {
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
    sock.SetTimeouts(kIoTimeoutMs, kIoTimeoutMs);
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
        const uint64_t deadline = platform::NowMs() + kDrainTimeoutMs;
        size_t drained = 0;
        char piece[256];
        for (uint64_t now = platform::NowMs(); drained < kDrainMaxBytes && now < deadline; now = platform::NowMs()) {
            sock.SetTimeouts(static_cast<uint32_t>(deadline - now), kDrainTimeoutMs);
            long n = sock.ReceiveSome(piece, sizeof piece);
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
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
    if (!sock.SendAll(frameBuffer.data(), frameBuffer.size())) {
        lastError = platform::LastSocketError();
        return -1;
    }
    lastError = 0;
    return 0;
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
    unsigned char header[kXferHeaderSize];
    size_t got = 0;
    switch (sock.ReceiveExact(header, sizeof header, got)) {
    case platform::Socket::ReceiveStatus::Complete:
        break;
    case platform::Socket::ReceiveStatus::Closed:
        return nullptr;  // lastError stays 0: the null result carries the failure
    case platform::Socket::ReceiveStatus::Failed:
        lastError = platform::LastSocketError();
        return nullptr;
    }
    const XferHeader h = XferHeader::Unpack(header);
    if (h.nDataLen > kXferMaxData) return nullptr;  // the caller closes; the rest stays unread

    char* frame = ReceivePayload(header, h.nDataLen);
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
char* tcpip_client2::ReceivePayload(const unsigned char* header, uint32_t nDataLen) {
    char* frame = AllocateFrame(nDataLen);
    if (!frame) return nullptr;
    std::memcpy(frame, header, kXferHeaderSize);
    size_t got = 0;
    auto status = sock.ReceiveExact(frame + kXferHeaderSize, nDataLen, got);
    frame[kXferHeaderSize + got] = '\0';
    if (status == platform::Socket::ReceiveStatus::Complete) return frame;

    // A cut reply ends inside an expression or a deflate stream: report it and drop it.
    int32_t error = 0;
    if (status == platform::Socket::ReceiveStatus::Failed) {
        error = platform::LastSocketError();
        lastError = error;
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
