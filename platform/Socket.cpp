// IPv4 stream sockets over the BSD calls, with errno mapped to the Windows Sockets numbers
// that the ported code prints and compares.
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Each operation leaves its outcome here: the system calls report through errno, MapSocketErrno
// turns that into a Windows Sockets number, and a success stores 0. The value belongs to the
// calling thread, so a failure in one thread can't overwrite what another is about to read. Close
// writes it too, also when a destructor runs it, so a caller should read the number before the
// socket goes away.
thread_local int32_t lastError = 0;

void setErrorFromErrno(int e) { lastError = MapSocketErrno(e); }
void clearError() { lastError = 0; }

// How often a connect looks at its stop flag.
constexpr uint32_t kStopSliceMs = 100;

// Atomic because any sending thread may read it while a test installs or removes the hook.
std::atomic<SocketSendFault> sendFault{nullptr};

// send() without SIGPIPE, unless a test's fault fails it first.
ssize_t faultySend(int fd, const void* data, size_t n) {
    // Loaded once into a local, so a hook removed between the test and the call can't turn into a
    // call through null.
    if (SocketSendFault fault = sendFault.load()) {
        if (int e = fault(fd)) {
            // Setting errno sends the caller down its ordinary failure path. EINTR is the
            // exception: SendAll and SendSome then retry and ask the hook again.
            errno = e;
            return -1;
        }
    }
    return send(fd, data, n, MSG_NOSIGNAL);
}

sockaddr_in toSockaddr(const Ipv4Endpoint& e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    sa.sin_addr.s_addr = htonl(e.address);
    return sa;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& sa) {
    return Ipv4Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// Splits milliseconds so that tv_usec stays below one million, as setsockopt demands: 2500 gives 2
// s and 500000 us. Zero gives an all-zero timeval, which the socket options take as no time-out.
timeval toTimeval(uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// Resolver calls return EAI codes rather than errno values, so they need a table of their own.
// Codes not listed count as host not found, which keeps the results within 11001 to 11004.
int32_t mapResolverError(int eai) {
    switch (eai) {
        case EAI_AGAIN: return wsa::kTryAgain;
        case EAI_FAIL: return wsa::kNoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA: return wsa::kNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return wsa::kNoData;
#endif
        default: return wsa::kHostNotFound;
    }
}

// Leading decimal digits of a part, saturating so that a long run of digits stays
// above every limit instead of wrapping back into range.
uint32_t leadingNumber(const char* p) {
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The clamp below keeps v at 100000 or less before this step, so the product is at most
        // 1000009 and can't overflow.
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        if (v > 100000) v = 100000;
    }
    return v;
}

bool isSeparator(char c) { return c == '.' || c == ',' || c == '-'; }

// Next part in the manner of strtok: leading separators are skipped, the part ends at the
// next separator, and the scan continues after it. Null when only separators remain.
const char* nextPart(std::string& copy, size_t& pos) {
    while (pos < copy.size() && isSeparator(copy[pos])) ++pos;
    if (pos >= copy.size()) return nullptr;
    size_t start = pos;
    while (pos < copy.size() && !isSeparator(copy[pos])) ++pos;
    // Ends the part inside the copy and steps past the separator. The returned pointer aims into
    // that copy, so it is good only while the string lives and isn't resized.
    if (pos < copy.size()) copy[pos++] = '\0';
    return copy.c_str() + start;
}

}  // namespace

int32_t LastSocketError() { return lastError; }

int32_t MapSocketErrno(int e) {
    switch (e) {
        case 0: return 0;
        case EINTR: return wsa::kInterrupted;
        case EBADF: return wsa::kBadHandle;
        case EACCES: return wsa::kAccess;
        case EINVAL: return wsa::kInvalidArgument;
        case EMFILE: case ENFILE: return wsa::kTooManySockets;
#if EAGAIN != EWOULDBLOCK
        // Where the two names share one value, as on Linux, a second case label with the same
        // number would not compile.
        case EWOULDBLOCK:
#endif
        case EAGAIN: return wsa::kWouldBlock;
        case EINPROGRESS: case EALREADY: return wsa::kInProgress;
        case EMSGSIZE: return wsa::kMessageSize;
        case EADDRINUSE: return wsa::kAddressInUse;
        case EADDRNOTAVAIL: return wsa::kAddressNotAvailable;
        case ENETDOWN: return wsa::kNetworkDown;
        case ENETUNREACH: return wsa::kNetworkUnreachable;
        case ECONNABORTED: return wsa::kConnectionAborted;
        // A send to a peer that has gone: Windows reports it as a reset.
        case EPIPE: case ECONNRESET: return wsa::kConnectionReset;
        case ENOBUFS: case ENOMEM: return wsa::kNoBuffers;
        case ENOTCONN: return wsa::kNotConnected;
        case ESHUTDOWN: return wsa::kShutDown;
        case ETIMEDOUT: return wsa::kTimedOut;
        case ECONNREFUSED: return wsa::kConnectionRefused;
        case EHOSTUNREACH: return wsa::kHostUnreachable;
        default: return 10000 + e;
    }
}

bool SocketsStartup() {
    clearError();
    return true;
}

void SocketsCleanup() {}

std::string FormatIpv4(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

uint32_t ParseDottedIPv4(const char* text) {
    if (!text) return 0;
    std::string copy(text);
    size_t pos = 0;
    uint32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const char* part = nextPart(copy, pos);
        if (!part) return 0;
        parts[i] = leadingNumber(part);
    }
    if (parts[0] < 1 || parts[0] > 255 || parts[1] > 255 || parts[2] > 255) return 0;
    // The fourth part is not taken through nextPart, so separators before it are not skipped:
    // "1..2.3.4" passes, while "1.2.3..4" fails on the extra dot. With only three parts, pos is at
    // the end and the text is refused as empty.
    const char* rest = copy.c_str() + pos;
    if (*rest == '\0') return 0;
    for (const char* p = rest; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
    }
    uint32_t fourth = leadingNumber(rest);
    if (fourth > 255) return 0;
    return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | fourth;
}

bool ParseIpv4Literal(const char* text, uint32_t& address) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

bool ResolveIpv4(const char* host, uint32_t& address) {
    if (!host || !*host) {
        lastError = wsa::kHostNotFound;
        return false;
    }
    // Trying the literal first spares numeric hosts a resolver call.
    if (ParseIpv4Literal(host, address)) {
        clearError();
        return true;
    }
    addrinfo hints{};
    // Restricting the lookup to AF_INET is what makes the cast of ai_addr to sockaddr_in below
    // valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0 || !list) {
        lastError = rc != 0 ? mapResolverError(rc) : wsa::kNoData;
        return false;
    }
    // Takes the first entry and ignores the rest; it must be read before freeaddrinfo releases the
    // list.
    address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(list);
    clearError();
    return true;
}

bool HasReverseName(uint32_t address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name an error. Without it getnameinfo would succeed with the
    // address written out as digits, and every address would seem to have a name.
    int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) {
        lastError = mapResolverError(rc);
        return false;
    }
    clearError();
    return true;
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept
    : fd_(other.fd_), nonBlocking_(other.nonBlocking_), shutDown_(other.shutDown_.load()) {
    // Leaves the source without a descriptor, so that its destructor doesn't close the one now
    // owned here. The mutex can't move; each object keeps its own.
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // Releases the descriptor held so far, which would otherwise leak. The self-assignment
        // test above keeps this from closing the very descriptor being assigned.
        Close();
        fd_ = other.fd_;
        nonBlocking_ = other.nonBlocking_;
        shutDown_ = other.shutDown_.load();
        other.fd_ = -1;
    }
    return *this;
}

Socket Socket::CreateStream() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setErrorFromErrno(errno);
        return Socket();
    }
    clearError();
    return Socket(fd);
}

bool Socket::SetBufferSizes(int bytes) {
    // The && stops at the first failure, so errno below still belongs to the call that failed.
    bool ok = setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 &&
              setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
    ok ? clearError() : setErrorFromErrno(errno);
    return ok;
}

bool Socket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs) {
    timeval r = toTimeval(receiveMs), s = toTimeval(sendMs);
    bool ok = setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) == 0 &&
              setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) == 0;
    ok ? clearError() : setErrorFromErrno(errno);
    return ok;
}

bool Socket::SetNonBlocking(bool on) {
    int flags = fcntl(fd_, F_GETFL, 0);
    if (flags < 0 || fcntl(fd_, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0) {
        setErrorFromErrno(errno);
        return false;
    }
    // Mirrors O_NONBLOCK, and changes only once fcntl has succeeded. SendAll and ReceiveSome rely
    // on it to tell an expired time-out from a call that merely found nothing to do, as EAGAIN
    // stands for both.
    nonBlocking_ = on;
    clearError();
    return true;
}

bool Socket::SetReuseAddress() {
    int one = 1;
    bool ok = setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    ok ? clearError() : setErrorFromErrno(errno);
    return ok;
}

bool Socket::Bind(const Ipv4Endpoint& local) {
    sockaddr_in sa = toSockaddr(local);
    bool ok = bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    ok ? clearError() : setErrorFromErrno(errno);
    return ok;
}

bool Socket::Listen(int backlog) {
    // Listening again after a stop would re-arm the socket and leave Accept blocked.
    if (shutDown_.load()) {
        lastError = wsa::kInvalidArgument;
        return false;
    }
    bool ok = listen(fd_, backlog) == 0;
    ok ? clearError() : setErrorFromErrno(errno);
    return ok;
}

Socket Socket::Accept(uint32_t ioTimeoutMs, Ipv4Endpoint* peer) {
    for (;;) {
        // ShutdownBoth sets the flag before it shuts the descriptor, so either this check
        // sees it or accept() runs on a socket that no longer listens and fails.
        if (shutDown_.load()) {
            lastError = wsa::kInvalidArgument;
            return Socket();
        }
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // Goes back to the top rather than straight into accept4, so the stop flag is looked
            // at again after a signal.
            if (errno == EINTR) continue;
            setErrorFromErrno(errno);
            return Socket();
        }
        // Owned from here on, so the early return below closes the connection if its time-outs
        // can't be set.
        Socket s(fd);
        if (ioTimeoutMs != 0 && !s.SetTimeouts(ioTimeoutMs, ioTimeoutMs)) return Socket();
        if (peer) *peer = fromSockaddr(sa);
        clearError();
        return s;
    }
}

bool Socket::LocalEndpoint(Ipv4Endpoint& local) const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        setErrorFromErrno(errno);
        return false;
    }
    local = fromSockaddr(sa);
    clearError();
    return true;
}

// A timed connect switches the socket to non-blocking, starts the attempt, waits in poll for it to
// finish, then restores the earlier mode. With timeoutMs 0 it is a plain connect, and stop is not
// looked at.
bool Socket::Connect(const Ipv4Endpoint& remote, uint32_t timeoutMs, const std::atomic<bool>* stop) {
    sockaddr_in sa = toSockaddr(remote);
    const sockaddr* addr = reinterpret_cast<const sockaddr*>(&sa);
    if (timeoutMs == 0) {
        int rc;
        do rc = connect(fd_, addr, sizeof sa); while (rc != 0 && errno == EINTR);
        rc == 0 ? clearError() : setErrorFromErrno(errno);
        return rc == 0;
    }
    bool wasNonBlocking = nonBlocking_;
    if (!wasNonBlocking && !SetNonBlocking(true)) return false;
    int err = 0;
    if (connect(fd_, addr, sizeof sa) != 0) {
        err = errno;
        // Both values mean the attempt goes on in the background. Any other error is final and
        // skips the wait; an immediate success leaves err at 0.
        if (err == EINPROGRESS || err == EINTR) {
            pollfd p{fd_, POLLOUT, 0};
            int rc;
            // In slices when a stop flag is to be watched.
            const uint32_t slice = stop ? kStopSliceMs : (timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs);
            uint32_t left = timeoutMs;
            bool stopped = false;
            do {
                // With a stop flag and a time-out of 250 ms the waits are 100, 100 and 50. Without
                // one, a slice is capped at 0x7FFFFFFF because poll takes an int and reads a
                // negative one as waiting for ever.
                const uint32_t wait = left < slice ? left : slice;
                do rc = poll(&p, 1, static_cast<int>(wait));
                while (rc < 0 && errno == EINTR);
                left -= wait;
                stopped = stop && stop->load();
            } while (rc == 0 && left > 0 && !stopped);
            // Tested only when poll found nothing, so a connect that finished in the same slice
            // counts even if stop was set meanwhile.
            if (rc == 0 && stopped) {
                err = EINTR;
            } else if (rc == 0) {
                err = ETIMEDOUT;
            } else if (rc < 0) {
                err = errno;
            } else {
                socklen_t len = sizeof err;
                // Writable means the attempt ended, not that it succeeded. SO_ERROR supplies the
                // outcome and replaces EINPROGRESS in err, with 0 for a connection made.
                if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
    }
    // Comes before the result is recorded, since SetNonBlocking sets the thread's error number
    // itself.
    if (!wasNonBlocking) SetNonBlocking(false);
    err == 0 ? clearError() : setErrorFromErrno(err);
    return err == 0;
}

// The send time-out applies to each call in the loop, not to the whole. On failure part of the
// data may already have gone out and the count is not reported, so the stream can't be resumed at
// a known point. With n 0 it succeeds without sending.
bool Socket::SendAll(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t sent = faultySend(fd_, p, n);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !nonBlocking_) {
                lastError = wsa::kTimedOut;
            } else {
                setErrorFromErrno(errno);
            }
            return false;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    clearError();
    return true;
}

long Socket::SendSome(const void* data, size_t n) {
    for (;;) {
        ssize_t sent = faultySend(fd_, data, n);
        if (sent >= 0) {
            clearError();
            return static_cast<long>(sent);
        }
        if (errno == EINTR) continue;
        setErrorFromErrno(errno);
        return -1;
    }
}

// If 5 of 8 bytes arrive and the peer then closes, the result is Closed with received at 5. Each
// pass is a new ReceiveSome, so a receive time-out starts afresh whenever bytes arrive.
Socket::ReceiveStatus Socket::ReceiveExact(void* data, size_t n, size_t& received) {
    char* p = static_cast<char*>(data);
    received = 0;
    while (received < n) {
        long got = ReceiveSome(p + received, n - received);
        if (got < 0) return ReceiveStatus::Failed;
        if (got == 0) return ReceiveStatus::Closed;
        received += static_cast<size_t>(got);
    }
    clearError();
    return ReceiveStatus::Complete;
}

long Socket::ReceiveSome(void* data, size_t n) {
    for (;;) {
        ssize_t got = recv(fd_, data, n, 0);
        if (got >= 0) {
            clearError();
            return static_cast<long>(got);
        }
        if (errno == EINTR) continue;
        // On a blocking socket EAGAIN means SO_RCVTIMEO ran out, which Windows calls a time-out.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !nonBlocking_) {
            lastError = wsa::kTimedOut;
        } else {
            setErrorFromErrno(errno);
        }
        return -1;
    }
}

bool Socket::ShutdownSend() {
    bool ok = shutdown(fd_, SHUT_WR) == 0;
    ok ? clearError() : setErrorFromErrno(errno);
    return ok;
}

void Socket::ShutdownBoth() {
    shutDown_.store(true);
    std::lock_guard<std::mutex> guard(closeLock_);
    // Shuts down without closing, so the descriptor number stays taken until the owner calls
    // Close. The lock keeps Close from releasing it between the test and the call.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool Socket::Close() {
    std::lock_guard<std::mutex> guard(closeLock_);
    // A second Close, or one on a moved-from socket, succeeds and leaves the error number as it
    // was.
    if (fd_ < 0) return true;
    int rc = close(fd_);
    // Cleared even when close reports an error: Linux has released the number by then, and a retry
    // could close a descriptor opened since by another thread.
    fd_ = -1;
    rc == 0 ? clearError() : setErrorFromErrno(errno);
    return rc == 0;
}

void SetSocketSendFault(SocketSendFault fault) { sendFault.store(fault); }

int WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(waits.size());
    for (const SocketWait& w : waits)
        fds.push_back(pollfd{w.descriptor, static_cast<short>((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0)), 0});
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    // fds and waits share their indexes. Each ready is rewritten, so nothing lingers from an
    // earlier wait, and all are false on a time-out or error. poll reports errors and hang-ups
    // unasked, so a socket may be ready with neither read nor write set.
    for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = n > 0 && fds[i].revents != 0;
    return n;
}

size_t DescriptorLimit() {
    rlimit limit{};
    // Falls back to a modest figure when the limit can't be read. Otherwise the soft limit counts,
    // as it is the one the system enforces.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace platform
