// tcpip_client over BSD sockets.
#include "inputfiles/tcpip_client.h"

#include <cctype>
#include <cstring>

#include "platform/Clock.h"

int tcpipClientCount = 0;
bool winsockStarted = false;

namespace {

constexpr uint32_t kConnectTimeoutMs = 30000;
constexpr int kPollStepMs = 30;
// Closing: the peer gets this long per piece, and this long in all, to finish sending.
constexpr uint32_t kDrainPieceMs = 500;
// Checked between pieces, so a wait begun just before this limit can add one more piece time:
// about 2500 ms at worst.
constexpr uint64_t kDrainTotalMs = 2000;

}  // namespace

std::optional<uint32_t> LookupHost(const char* name) {
    if (!name || !*name) return std::nullopt;
    uint32_t address = 0;
    if (std::isalpha(static_cast<unsigned char>(name[0]))) {
        if (!platform::ResolveIpv4(name, address)) return std::nullopt;
        return address;
    }
    if (!platform::ParseIpv4Literal(name, address) || !platform::HasReverseName(address)) return std::nullopt;
    return address;
}

tcpip_client::tcpip_client() {
    if (!winsockStarted) {
        if (platform::SocketsStartup()) {
            winsockStarted = true;
            wsOk = true;
        }
    } else {
        wsOk = true;
    }
    // Counted even when start-up failed, because the destructor always subtracts one.
    tcpipClientCount += 1;
}

tcpip_client::~tcpip_client() {
    // Closing comes first, while the socket library is still started. The last object then sees a
    // count of 1, as its own share is subtracted only at the end.
    if (connected) Close();
    if (tcpipClientCount == 1 && winsockStarted) {
        platform::SocketsCleanup();
        winsockStarted = false;
    }
    tcpipClientCount -= 1;
}

int tcpip_client::Connect(const char* host, int port) {
    // Keeps the low 16 bits: 65616 becomes 80, while 65536 becomes 0 and is refused. The -1
    // results leave lastError as it was.
    const uint16_t p = static_cast<uint16_t>(port & 0xFFFF);
    if (connected || p == 0) return -1;
    std::optional<uint32_t> address = LookupHost(host);
    if (!address) return -1;
    sock = platform::Socket::CreateStream();
    if (!sock.IsOpen() || !sock.Connect(platform::Ipv4Endpoint{*address, p}, kConnectTimeoutMs)) {
        // Read before sock is replaced, since closing the old socket could overwrite the error.
        lastError = platform::LastSocketError();
        sock = platform::Socket();
        return -2;
    }
    connected = true;
    lastError = 0;
    return 0;
}

int tcpip_client::Send(const char* text) {
    if (!connected) {
        lastError = -2;
        return -2;
    }
    if (!sock.SendAll(text, std::strlen(text))) {
        lastError = platform::LastSocketError();
        return -1;
    }
    lastError = 0;
    return 0;
}

const char* tcpip_client::Receive(int timeoutMs) {
    if (!connected) {
        lastError = -2;
        return nullptr;
    }
    // Leaves one byte for the NUL: n is at most 16383, the last index of recvBuf. The next Receive
    // overwrites the text returned.
    const size_t room = kReceiveSize - 1;
    if (timeoutMs <= 0) {
        const long n = sock.ReceiveSome(recvBuf, room);
        if (n < 0) {
            lastError = platform::LastSocketError();
            return nullptr;
        }
        recvBuf[n] = '\0';
        lastError = 0;
        return recvBuf;
    }
    if (!sock.SetNonBlocking(true)) {
        lastError = platform::LastSocketError();
        return nullptr;
    }
    // Every receive sets lastError, the first included: a time-out left over from an earlier
    // call must not make this one drop what it read.
    long n = sock.ReceiveSome(recvBuf, room);
    lastError = n < 0 ? platform::LastSocketError() : 0;
    // Retries only while nothing has arrived: 100 ms gives 100 / 30 = 3 retries, about 90 ms, and
    // less than 30 ms gives the first try alone. A closed peer (n of 0) ends the loop too.
    for (int i = 0; n < 0 && lastError == platform::wsa::kWouldBlock && i < timeoutMs / kPollStepMs; ++i) {
        platform::SleepMs(kPollStepMs);
        n = sock.ReceiveSome(recvBuf, room);
        lastError = n < 0 ? platform::LastSocketError() : 0;
    }
    // Back to blocking, which an untimed Receive and the drain in Close rely on to wait for data.
    sock.SetNonBlocking(false);
    if (n < 0) return nullptr;
    recvBuf[n] = '\0';
    lastError = 0;
    return recvBuf;
}

void tcpip_client::Close() {
    if (connected && sock.IsOpen()) {
        sock.ShutdownSend();
        sock.SetTimeouts(kDrainPieceMs, kDrainPieceMs);
        const uint64_t deadline = platform::NowMs() + kDrainTotalMs;
        char piece[256];
        while (sock.ReceiveSome(piece, sizeof piece) > 0 && platform::NowMs() < deadline) {
        }
        sock.Close();
    }
    // Also reached without a connection, so a repeated Close merely resets the state.
    sock = platform::Socket();
    connected = false;
}
