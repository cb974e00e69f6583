// BSD sockets in place of Windows Sockets: IPv4 stream sockets for the framed work
// protocol's client and server. Sends never raise SIGPIPE, binds are checked, a listener
// can be stopped from another thread, and accepted connections carry time-outs so that
// one silent peer cannot stall a one-connection-at-a-time server.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Windows Sockets error numbers the ported code prints or compares (lastError fields).
namespace wsa {
constexpr int32_t kInterrupted = 10004;      // WSAEINTR
constexpr int32_t kBadHandle = 10009;        // WSAEBADF
constexpr int32_t kAccess = 10013;           // WSAEACCES
constexpr int32_t kInvalidArgument = 10022;  // WSAEINVAL
constexpr int32_t kTooManySockets = 10024;   // WSAEMFILE
constexpr int32_t kWouldBlock = 10035;       // WSAEWOULDBLOCK: non-blocking call found nothing
constexpr int32_t kInProgress = 10036;       // WSAEINPROGRESS
constexpr int32_t kMessageSize = 10040;      // WSAEMSGSIZE
constexpr int32_t kAddressInUse = 10048;     // WSAEADDRINUSE
constexpr int32_t kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
constexpr int32_t kNetworkDown = 10050;      // WSAENETDOWN
constexpr int32_t kNetworkUnreachable = 10051;  // WSAENETUNREACH
constexpr int32_t kConnectionAborted = 10053;   // WSAECONNABORTED
constexpr int32_t kConnectionReset = 10054;     // WSAECONNRESET
constexpr int32_t kNoBuffers = 10055;        // WSAENOBUFS
constexpr int32_t kNotConnected = 10057;     // WSAENOTCONN
constexpr int32_t kShutDown = 10058;         // WSAESHUTDOWN
constexpr int32_t kTimedOut = 10060;         // WSAETIMEDOUT: a blocking call ran past its time-out
constexpr int32_t kConnectionRefused = 10061;   // WSAECONNREFUSED
constexpr int32_t kHostUnreachable = 10065;  // WSAEHOSTUNREACH
constexpr int32_t kHostNotFound = 11001;     // WSAHOST_NOT_FOUND
constexpr int32_t kTryAgain = 11002;         // WSATRY_AGAIN: name server did not answer
constexpr int32_t kNoRecovery = 11003;       // WSANO_RECOVERY
constexpr int32_t kNoData = 11004;           // WSANO_DATA: the name has no IPv4 address
}  // namespace wsa

// The Windows Sockets number of the last failing socket call of this thread (0 after a
// success). Every Socket operation and ResolveIpv4 set it.
int32_t LastSocketError();
// errno value -> Windows Sockets number (unknown values map to 10000 + errno).
int32_t MapSocketErrno(int errnoValue);

// Windows Sockets start-up and clean-up have nothing to do here; they always succeed.
bool SocketsStartup();
void SocketsCleanup();

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// "a.b.c.d" of an address in host byte order.
std::string FormatIpv4(uint32_t address);

// The settings' address rule: the text is split at '.', ',' and '-'; the first part must
// be 1 to 255, the second and third 0 to 255 (each read as its leading decimal digits), and
// the fourth part is the rest of the text, decimal digits only, 0 to 255. Returns the
// address in host byte order, or 0 when any test fails.
uint32_t ParseDottedIPv4(const char* text);

// A strict dotted-quad literal ("127.0.0.1"); false for anything else.
bool ParseIpv4Literal(const char* text, uint32_t& address);

// The first IPv4 address of a host: a dotted literal is taken as it is, anything else is
// looked up by name. On failure returns false and LastSocketError() is one of the 1100x
// numbers above.
bool ResolveIpv4(const char* host, uint32_t& address);

// Whether a reverse lookup finds a name for the address (host byte order), as a lookup by
// address needs. On failure LastSocketError() is one of the 1100x numbers above.
bool HasReverseName(uint32_t address);

// The low 16 bits of a port number read from a settings file.
inline uint16_t PortFromSetting(int64_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

// One owned socket descriptor. Move-only; the destructor closes it.
//
// Threads: a socket is used by one thread, except that ShutdownBoth may be called from any
// thread while another blocks in Accept, Receive or Send on it; the descriptor stays open
// (and is not reused for something else) until its owner closes it.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new IPv4 stream socket; IsOpen() is false on failure.
    static Socket CreateStream();

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Both SO_RCVBUF and SO_SNDBUF.
    bool SetBufferSizes(int bytes);
    // SO_RCVTIMEO and SO_SNDTIMEO; 0 means wait for ever. A receive or send that runs out
    // of time fails with wsa::kTimedOut.
    bool SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    // Non-blocking mode: a receive with nothing to read fails at once with wsa::kWouldBlock.
    bool SetNonBlocking(bool on);

    // Listening side. Listen sockets set SO_REUSEADDR so a restart can bind while the
    // previous run's connections are in TIME_WAIT.
    bool SetReuseAddress();
    bool Bind(const Ipv4Endpoint& local);
    bool Listen(int backlog);
    // The next connection, with both time-outs set on it (0: none). Fails (IsOpen() false)
    // at once once ShutdownBoth has been called on this socket, also from another thread.
    Socket Accept(uint32_t ioTimeoutMs, Ipv4Endpoint* peer = nullptr);
    // The bound local address (port 0 asks the system for a free port at Bind).
    bool LocalEndpoint(Ipv4Endpoint& local) const;

    // Connecting side: gives up after timeoutMs (0: the system's own limit). With stop given
    // (and a time-out), also gives up within about 100 ms of *stop becoming true, failing with
    // wsa::kInterrupted.
    bool Connect(const Ipv4Endpoint& remote, uint32_t timeoutMs, const std::atomic<bool>* stop = nullptr);

    // Sends all n bytes, continuing after partial sends; never raises SIGPIPE.
    bool SendAll(const void* data, size_t n);
    // One send call: bytes sent, or -1 (on a non-blocking socket with no room, -1 with
    // LastSocketError() wsa::kWouldBlock); never raises SIGPIPE.
    long SendSome(const void* data, size_t n);

    enum class ReceiveStatus {
        Complete,  // all n bytes arrived
        Closed,    // the peer closed first
        Failed     // a socket error or time-out (LastSocketError() says which)
    };
    // Receives exactly n bytes, continuing after partial reads; received is the count
    // that arrived, also on failure.
    ReceiveStatus ReceiveExact(void* data, size_t n, size_t& received);
    // One receive call: bytes read, 0 when the peer closed, -1 on error.
    long ReceiveSome(void* data, size_t n);

    // Ends the sending direction (the peer sees end of stream).
    bool ShutdownSend();
    // Ends both directions and wakes a thread blocked on this socket; further Accept and
    // Listen calls fail. Safe from another thread.
    void ShutdownBoth();
    bool WasShutDown() const { return shutDown_.load(); }

    // Closes the descriptor; false when close reported an error.
    bool Close();

private:
    int fd_ = -1;
    bool nonBlocking_ = false;
    std::atomic<bool> shutDown_{false};
    // Keeps ShutdownBoth (any thread) from touching a descriptor that Close has released
    // and the system may already have handed out again.
    std::mutex closeLock_;
};

// For tests: asked before every send call of every socket with its descriptor; a non-zero
// errno value makes that call fail as the system would have failed it (ECONNRESET: the peer
// reset the connection). Null (the default) lets every send run.
using SocketSendFault = int (*)(int descriptor);
void SetSocketSendFault(SocketSendFault fault);

// One socket of a wait for several at once.
struct SocketWait {
    int descriptor = -1;
    bool read = false;   // wake when it has bytes (or its end, or an error)
    bool write = false;  // wake when it takes bytes
    bool ready = false;  // set by WaitForSockets
};
// Waits at most timeoutMs (0: not at all) until one of the sockets is ready; sets ready on
// each that is. Returns how many are ready, or -1 on an error.
int WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs);

// How many descriptors the process may have open (a large number when there is no limit).
size_t DescriptorLimit();

}  // namespace platform
