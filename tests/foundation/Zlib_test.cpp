// Tests of the run-time zlib binding: round trips, interoperation with the system zlib,
// every refusal of ZCompress/ZUncompress, and LoadZlib's choice of library.
#include "foundation/Zlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/CapturingSink.h"
#include "platform/SharedLibrary.h"

namespace {

const std::string kStubNoDeflateParams =
    std::string(QORV_BINARY_DIR) + "/stublibs/libzlib_no_deflateParams.so";

// The system zlib's own one-shot calls, bound directly, to check that our streams are
// ordinary zlib streams both ways.
struct SystemZlib {
    using CompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
    using UncompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    CompressFn compress2 = handle ? reinterpret_cast<CompressFn>(dlsym(handle, "compress2")) : nullptr;
    UncompressFn uncompress =
        handle ? reinterpret_cast<UncompressFn>(dlsym(handle, "uncompress")) : nullptr;
    ~SystemZlib() {
        if (handle) dlclose(handle);
    }
};

// "3*2^100+1\n" five thousand times plus its NUL: the shape of a work reply.
std::vector<unsigned char> WorkText() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "3*2^100+1\n";
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<unsigned char> RandomBytes(size_t n) {
    std::mt19937 gen(12345);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

class ZlibTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadZlib();
        platform::ClearLibraryOverrides();
        ASSERT_TRUE(LoadZlib());
    }
    void TearDown() override {
        UnloadZlib();
        platform::ClearLibraryOverrides();
    }

    // Deflates with our binding and returns the stream.
    std::vector<unsigned char> Deflate(const std::vector<unsigned char>& src) {
        std::vector<unsigned char> out(src.size() + 64);
        unsigned len = static_cast<unsigned>(out.size());
        EXPECT_TRUE(ZCompress(out.data(), src.data(), &len, static_cast<unsigned>(src.size())));
        out.resize(len);
        return out;
    }

    CapturingSink sink;
};

TEST_F(ZlibTest, RoundTripAndInteropWithSystemZlib) {
    const auto text = WorkText();
    ASSERT_EQ(text.size(), 50001u);

    std::vector<unsigned char> packed(262044);
    unsigned packedLen = 262044;  // the room the framed client offers
    ASSERT_TRUE(ZCompress(packed.data(), text.data(), &packedLen, 50001));
    EXPECT_LT(packedLen, 50001u);

    std::vector<unsigned char> back(50001);
    unsigned backLen = 50001;
    ASSERT_TRUE(ZUncompress(back.data(), packed.data(), packedLen, &backLen));
    EXPECT_EQ(backLen, 50001u);
    EXPECT_EQ(back, text);

    SystemZlib sys;
    ASSERT_TRUE(sys.compress2 && sys.uncompress);
    std::vector<unsigned char> theirs(50001);
    unsigned long theirsLen = theirs.size();
    ASSERT_EQ(sys.uncompress(theirs.data(), &theirsLen, packed.data(), packedLen), 0);
    EXPECT_EQ(theirsLen, 50001u);
    EXPECT_EQ(theirs, text);

    std::vector<unsigned char> sysPacked(60000);
    unsigned long sysPackedLen = sysPacked.size();
    ASSERT_EQ(sys.compress2(sysPacked.data(), &sysPackedLen, text.data(), text.size(), 9), 0);
    std::vector<unsigned char> ours(50001);
    unsigned oursLen = 50001;
    ASSERT_TRUE(ZUncompress(ours.data(), sysPacked.data(), static_cast<unsigned>(sysPackedLen), &oursLen));
    EXPECT_EQ(oursLen, 50001u);
    EXPECT_EQ(ours, text);
    EXPECT_TRUE(sink.Errors().empty());
}

TEST_F(ZlibTest, CompressRefusals) {
    // Incompressible data: the deflation completes, but it is not shorter than the source.
    const auto noise = RandomBytes(1000);
    std::vector<unsigned char> out(2000);
    unsigned len = 2000;
    EXPECT_FALSE(ZCompress(out.data(), noise.data(), &len, 1000));
    EXPECT_GT(len, 1000u);
    EXPECT_LT(len, 1100u);
    EXPECT_TRUE(sink.Errors().empty());

    // A room too small for the stream, with guard bytes behind it.
    const auto text = WorkText();
    std::vector<unsigned char> small(10 + 16, 0xAB);
    unsigned smallLen = 10;
    EXPECT_FALSE(ZCompress(small.data(), text.data(), &smallLen, 50001));
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{"deflate should report Z_STREAM_END\n"});
    for (size_t i = 10; i < small.size(); ++i) ASSERT_EQ(small[i], 0xAB) << "byte " << i;
}

struct InflateCase {
    const char* what;
    int cutTo;          // keep only this many stream bytes; -1 keeps all
    int corruptAt;      // flip this stream byte; -1 for none
    int roomDelta;      // room = text size + this
    bool ok;
    const char* error;  // the one error text expected, or nullptr
};

TEST_F(ZlibTest, UncompressResultsTable) {
    const auto text = WorkText();
    const auto packed = Deflate(text);
    const int size = static_cast<int>(text.size());

    const InflateCase cases[] = {
        {"exact room", -1, -1, 0, true, nullptr},
        {"room to spare", -1, -1, 100, true, nullptr},
        {"one byte short", -1, -1, -1, false, "large inflate error: -5\n"},
        {"far too small", -1, -1, -size + 1000, false, "large inflate error: -5\n"},
        {"cut inside its first bytes", 2, -1, 0, false, "large inflate error: -5\n"},
        {"cut before its check value", static_cast<int>(packed.size()) - 2, -1, 0, false,
         "large inflate error: -5\n"},
        {"bad header", -1, 0, 0, false, "large inflate error: -3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        std::vector<unsigned char> src = packed;
        if (c.cutTo >= 0) src.resize(c.cutTo);
        if (c.corruptAt >= 0) src[c.corruptAt] ^= 0xFF;

        const unsigned room = static_cast<unsigned>(size + c.roomDelta);
        std::vector<unsigned char> dst(room + 32, 0xCD);
        unsigned len = room;
        EXPECT_EQ(ZUncompress(dst.data(), src.data(), static_cast<unsigned>(src.size()), &len), c.ok);
        for (size_t i = room; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCD) << "guard byte " << i;
        if (c.ok) {
            EXPECT_EQ(len, text.size());
            EXPECT_EQ(0, std::memcmp(dst.data(), text.data(), text.size()));
            EXPECT_TRUE(sink.Errors().empty());
        } else {
            EXPECT_EQ(len, room);  // unchanged on failure
            EXPECT_EQ(sink.Errors(), std::vector<std::string>{c.error});
        }
        if (c.cutTo == 2 || c.corruptAt == 0) {  // nothing decoded: the marker is still there
            EXPECT_EQ(0, std::memcmp(dst.data(), "garbage", 8));
        }
    }
}

TEST_F(ZlibTest, UncompressIntoARoomSmallerThanTheMarker) {
    const auto packed = Deflate(WorkText());
    unsigned char dst[4 + 8];
    std::memset(dst, 0xCD, sizeof dst);
    unsigned len = 4;
    EXPECT_FALSE(ZUncompress(dst, packed.data(), static_cast<unsigned>(packed.size()), &len));
    EXPECT_EQ(len, 4u);
    for (size_t i = 4; i < sizeof dst; ++i) EXPECT_EQ(dst[i], 0xCD) << "guard byte " << i;
}

// LoadZlib's choice, library by library. Each case starts unbound.
class ZlibLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadZlib();
    }
    void TearDown() override {
        UnloadZlib();
        platform::ClearLibraryOverrides();
    }
    CapturingSink sink;
};

TEST_F(ZlibLoadTest, MissingLibraryIsNotTriedAgainUntilUnloaded) {
    platform::SetLibraryOverride("zlib1.dll", "/nonexistent/libz-missing.so.1");
    EXPECT_FALSE(LoadZlib());

    // Even with a good library in place, the first result stands ...
    platform::ClearLibraryOverrides();
    EXPECT_FALSE(LoadZlib());
    // ... until the binding is dropped.
    UnloadZlib();
    EXPECT_TRUE(LoadZlib());
    EXPECT_TRUE(LoadZlib());
    EXPECT_TRUE(sink.Errors().empty());
    EXPECT_TRUE(sink.Infos().empty());
}

TEST_F(ZlibLoadTest, LibraryLackingDeflateParamsIsRefusedAndReleased) {
    platform::SetLibraryOverride("zlib1.dll", kStubNoDeflateParams);
    void* probe = dlopen(kStubNoDeflateParams.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    dlclose(probe);

    EXPECT_FALSE(LoadZlib());
    EXPECT_EQ(dlopen(kStubNoDeflateParams.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the refused library is still loaded";

    // Calls made against a failed binding fail instead of jumping through null.
    const auto text = WorkText();
    std::vector<unsigned char> out(60000);
    unsigned len = 60000;
    EXPECT_FALSE(ZCompress(out.data(), text.data(), &len, 50001));
    EXPECT_FALSE(ZUncompress(out.data(), text.data(), 100, &len));
    EXPECT_TRUE(sink.Errors().empty());
}

}  // namespace
