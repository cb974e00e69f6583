// The scripted loopback peer and its frame helpers.
#include "support/LoopbackFrameServer.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace {

// Binding by name at run time means no zlib header or link flag is needed, so the function types
// are spelt out here and must match zlib's C declarations. RTLD_LOCAL keeps the library's symbols
// out of the lookup that later loaded objects use.
struct SystemZlib {
    using CompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
    using UncompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    SystemZlib() {
        handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error("the system zlib is missing");
        compress2 = reinterpret_cast<CompressFn>(dlsym(handle, "compress2"));
        uncompress = reinterpret_cast<UncompressFn>(dlsym(handle, "uncompress"));
    }
    ~SystemZlib() { dlclose(handle); }
    void* handle = nullptr;
    CompressFn compress2 = nullptr;
    UncompressFn uncompress = nullptr;
};

// The library is opened on the first call. Initialisation of a local static is thread-safe, which
// matters because a handler may deflate on the server's thread while the test inflates on its own.
SystemZlib& systemZlib() {
    static SystemZlib z;
    return z;
}

}  // namespace

LoopbackFrameServer::LoopbackFrameServer(Handler handler, uint32_t ioTimeoutMs)
    : handler_(std::move(handler)), ioTimeoutMs_(ioTimeoutMs) {
    listener_ = platform::Socket::CreateStream();
    // Port 0 asks the system for a free port. LocalEndpoint comes last in the chain below because
    // only after Bind is there a chosen port to write back into local.
    platform::Ipv4Endpoint local{0x7F000001, 0};
    if (!listener_.IsOpen() || !listener_.SetReuseAddress() || !listener_.Bind(local) || !listener_.Listen(8) ||
        !listener_.LocalEndpoint(local))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = local.port;
    // The thread starts last, when the listener is ready and nothing more can throw with a
    // joinable thread left behind.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackFrameServer::~LoopbackFrameServer() {
    // Serve returns only once the listener was shut down, so joining first would wait forever. A
    // handler already running is still waited for.
    listener_.ShutdownBoth();
    thread_.join();
}

void LoopbackFrameServer::Serve() {
    for (;;) {
        platform::Socket connection = listener_.Accept(ioTimeoutMs_);
        if (!connection.IsOpen()) {
            if (listener_.WasShutDown()) return;
            continue;
        }
        // Counted before the handler runs, so the first handler call already sees Connections() ==
        // 1.
        ++connections_;
        handler_(connection);
        connection.Close();
    }
}

std::optional<WireFrame> ReadWireFrame(platform::Socket& s) {
    unsigned char header[kXferHeaderSize];
    size_t got = 0;
    if (s.ReceiveExact(header, sizeof header, got) != platform::Socket::ReceiveStatus::Complete)
        return std::nullopt;
    WireFrame f;
    f.header = XferHeader::Unpack(header);
    f.payload.resize(f.header.nDataLen);
    if (s.ReceiveExact(f.payload.data(), f.payload.size(), got) != platform::Socket::ReceiveStatus::Complete)
        return std::nullopt;
    if (f.header.bCompressed == 1) {
        // nTextLen serves as output limit and as expected length: a longer text fails to inflate,
        // a shorter one fails the size check. Either way the frame is still returned, with text
        // empty and inflated false.
        auto text = SystemInflate(f.payload, f.header.nTextLen);
        if (text && text->size() == f.header.nTextLen) {
            f.text.assign(text->begin(), text->end());
            f.inflated = true;
        }
    } else {
        f.text.assign(f.payload.begin(), f.payload.end());
    }
    return f;
}

std::vector<unsigned char> ReadRest(platform::Socket& s) {
    std::vector<unsigned char> rest;
    unsigned char buf[4096];
    for (;;) {
        long n = s.ReceiveSome(buf, sizeof buf);
        // Zero and negative results both end the loop, and the bytes gathered before them are
        // kept.
        if (n <= 0) return rest;
        rest.insert(rest.end(), buf, buf + n);
    }
}

std::vector<unsigned char> FrameBytes(const XferHeader& h, const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> bytes(kXferHeaderSize);
    h.Pack(bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<unsigned char> ReplyFrame(const std::string& text, bool compress) {
    std::vector<unsigned char> body(text.begin(), text.end());
    // The NUL counts as text: "ok" gives nTextLen 3.
    body.push_back(0);
    XferHeader h;
    h.nTextLen = static_cast<uint32_t>(body.size());
    if (compress) {
        body = SystemDeflate(body);
        h.bCompressed = 1;
    }
    // Set after the optional deflate, because it counts the bytes that go on the wire while
    // nTextLen keeps the size before compression.
    h.nDataLen = static_cast<uint32_t>(body.size());
    return FrameBytes(h, body);
}

std::vector<unsigned char> SystemDeflate(const std::vector<unsigned char>& data) {
    // Room for data that does not shrink: 1000 bytes get 1000 + 10 + 64 = 1074, and empty input
    // still gets 64 for the stream's own framing.
    std::vector<unsigned char> out(data.size() + data.size() / 100 + 64);
    // Passed in as the buffer's capacity and overwritten with the bytes produced, hence the resize
    // afterwards.
    unsigned long len = out.size();
    if (systemZlib().compress2(out.data(), &len, data.data(), data.size(), 6) != 0)
        throw std::runtime_error("compress2 failed");
    out.resize(len);
    return out;
}

std::optional<std::vector<unsigned char>> SystemInflate(const std::vector<unsigned char>& stream, size_t maxLen) {
    std::vector<unsigned char> out(maxLen);
    unsigned long len = out.size();
    if (systemZlib().uncompress(out.data(), &len, stream.data(), stream.size()) != 0) return std::nullopt;
    out.resize(len);
    return out;
}
