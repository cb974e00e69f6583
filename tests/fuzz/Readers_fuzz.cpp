// libFuzzer target for one reader (chosen by QORV_FUZZ_READER_<name>): the input, behind the
// reader's signature, is opened through the factory and read, reported on and positioned
// within bounds. A crash, an overrun or a read that never ends is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/Integer.h"
#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "support/TestSymbolTable.h"

namespace {

std::string Input(const uint8_t* data, size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
#if defined(QORV_FUZZ_READER_abc2)
    return "ABC2 " + raw;
#elif defined(QORV_FUZZ_READER_cpap)
    return "QK CPAP-" + raw;
#elif defined(QORV_FUZZ_READER_check)
    return "1 is composite: [0] " + raw;
#else
    // PrZ: the input is the file after its magic; byte 6 chooses between the two readers.
    std::string bytes = "PrZ" + raw;
    if (bytes.size() < 7) bytes.resize(7, '\0');
#if defined(QORV_FUZZ_READER_prz_newpgen)
    bytes[6] = static_cast<char>(bytes[6] | 0x08);
#else
    bytes[6] = static_cast<char>(bytes[6] & ~0x08);
#endif
    return bytes;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TestSymbolTable* store = new TestSymbolTable;  // the CPAP header is evaluated
    (void)store;
    static const std::string path = "/tmp/qorv-fuzz-" + std::to_string(getpid()) + ".in";
    const std::string bytes = Input(data, size);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    if (!reader) return 0;
    String line, report;
    Integer value;
    char valueSet = 0, hasReport = 0;
    try {
        for (int i = 0; i < 3000; ++i) {
            if (reader->GetNextLine(line, &value, &valueSet) == -1) break;
            reader->ProcessResult(((i * 7 + static_cast<int>(size)) % 3) != 0, &hasReport, &report);
            if (i == 40) reader->SkipToLine(3);
            if (i == 80) reader->SkipToLine(1 + static_cast<int>(size % 50));
        }
        reader->SkipToLine(1);
        reader->GetNextLine(line, nullptr, nullptr);
    } catch (const ReaderError&) {
        // An ABC condition with an unknown tag is reported by a throw.
    }
    return 0;
}
