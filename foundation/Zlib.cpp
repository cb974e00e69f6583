// zlib bound at run time: the program must run (and report) without the library, so it
// is never linked; only zlib.h's types and constants are used at compile time.
#include "foundation/Zlib.h"

#include <zlib.h>

#include <cstring>

#include "foundation/OutputSink.h"
#include "platform/SharedLibrary.h"

namespace {

// The binding is process-wide and unguarded: LoadZlib and UnloadZlib run on one thread
// (the server before its server thread starts, the client where it makes its connections).
bool ZlibTried = false;
bool ZlibLoaded = false;
platform::SharedLibrary ZlibModule;

decltype(&::deflateEnd) pDeflateEnd = nullptr;
decltype(&::deflateParams) pDeflateParams = nullptr;
decltype(&::deflate) pDeflate = nullptr;
decltype(&::deflateInit_) pDeflateInit = nullptr;
decltype(&::inflateEnd) pInflateEnd = nullptr;
decltype(&::inflate) pInflate = nullptr;
decltype(&::inflateInit_) pInflateInit = nullptr;

template <typename Fn>
bool Bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(ZlibModule.Symbol(name));
    return slot != nullptr;
}

void ClearEntryPoints() {
    pDeflateEnd = nullptr;
    pDeflateParams = nullptr;
    pDeflate = nullptr;
    pDeflateInit = nullptr;
    pInflateEnd = nullptr;
    pInflate = nullptr;
    pInflateInit = nullptr;
}

// Looked up in this order; deflateParams is required although nothing calls it, so a
// library that lacks it is refused like any other incomplete one.
bool BindAll() {
    return Bind(pDeflateEnd, "deflateEnd") && Bind(pDeflateParams, "deflateParams") &&
           Bind(pDeflate, "deflate") && Bind(pDeflateInit, "deflateInit_") &&
           Bind(pInflateEnd, "inflateEnd") && Bind(pInflate, "inflate") &&
           Bind(pInflateInit, "inflateInit_");
}

z_stream EmptyStream() {
    z_stream s;
    std::memset(&s, 0, sizeof s);  // null allocation hooks and opaque: zlib's own allocator
    return s;
}

void ReportZlibError(const char* what, int code) { PrintError("%s error: %d\n", what, code); }

// After inflate filled the room exactly without reporting the end, one more call with a
// one-byte scratch room tells an exact fit (the end follows with no output) from a stream
// that holds more than the room.
int FinishAfterFullRoom(z_stream& s) {
    unsigned char scratch;
    s.next_out = &scratch;
    s.avail_out = 1;
    int rc = pInflate(&s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END && s.avail_out == 1) return Z_STREAM_END;
    return rc == Z_STREAM_END || rc == Z_OK ? Z_BUF_ERROR : rc;
}

// Inflates until the stream ends. The output never restarts, so the work is bounded by
// the room and a stream that does not fit fails instead of overwriting what came before.
int InflateIntoRoom(z_stream& s, unsigned room) {
    for (;;) {
        int rc = pInflate(&s, Z_NO_FLUSH);
        if (rc != Z_OK) return rc;
        if (s.total_out == room) return FinishAfterFullRoom(s);
        // Z_OK with room left means input was consumed; the next call reports a cut stream
        // as Z_BUF_ERROR, since it can make no progress.
    }
}

}  // namespace

bool LoadZlib() {
    if (ZlibTried) return ZlibLoaded;
    ZlibTried = true;
    ZlibLoaded = false;
    if (!ZlibModule.Open("zlib1.dll")) return false;
    if (!BindAll()) {
        ClearEntryPoints();
        ZlibModule.Close();
        return false;
    }
    ZlibLoaded = true;
    return true;
}

void UnloadZlib() {
    ClearEntryPoints();
    ZlibModule.Close();
    ZlibTried = false;
    ZlibLoaded = false;
}

bool ZCompress(void* dst, const void* src, unsigned* dstLen, unsigned srcLen) {
    if (!ZlibLoaded) return false;  // a call without the binding must not jump to null
    z_stream s = EmptyStream();
    int rc = pDeflateInit(&s, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) {
        ReportZlibError("deflateInit", rc);
        return false;
    }
    s.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    s.avail_in = srcLen;
    s.next_out = static_cast<Bytef*>(dst);
    s.avail_out = *dstLen;

    rc = pDeflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK) {
        ReportZlibError("deflate", rc);
        pDeflateEnd(&s);
        return false;
    }
    rc = pDeflate(&s, Z_FINISH);
    if (rc != Z_STREAM_END) {
        PrintError("deflate should report Z_STREAM_END\n");
        pDeflateEnd(&s);
        return false;
    }
    rc = pDeflateEnd(&s);
    if (rc != Z_OK) {
        ReportZlibError("deflateEnd", rc);
        return false;
    }
    *dstLen = static_cast<unsigned>(s.total_out);
    return s.total_out < srcLen;
}

bool ZUncompress(void* dst, const void* src, unsigned srcLen, unsigned* dstLen) {
    if (!ZlibLoaded) return false;
    const unsigned room = *dstLen;
    static const char kGarbage[8] = "garbage";
    std::memcpy(dst, kGarbage, room < sizeof kGarbage ? room : sizeof kGarbage);

    z_stream s = EmptyStream();
    s.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    s.avail_in = srcLen;
    int rc = pInflateInit(&s, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) {
        ReportZlibError("inflateInit", rc);
        return false;
    }
    s.next_out = static_cast<Bytef*>(dst);
    s.avail_out = room;

    rc = InflateIntoRoom(s, room);
    if (rc != Z_STREAM_END) {
        ReportZlibError("large inflate", rc);
        pInflateEnd(&s);
        return false;
    }
    rc = pInflateEnd(&s);
    if (rc != Z_OK) {
        ReportZlibError("inflateEnd", rc);
        return false;
    }
    *dstLen = static_cast<unsigned>(s.total_out);
    return true;
}
