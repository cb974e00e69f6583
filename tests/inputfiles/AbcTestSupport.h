// Shared ground for the ABC-family reader tests: a reader opened through the factory, the
// expressions and line numbers it hands out, and a driver that reports results.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "InputFileTestSupport.h"
#include "inputfiles/AbcFile.h"
#include "inputfiles/AbcdFile.h"
#include "inputfiles/OpenInputFile.h"

// Reaches the line counter the readers keep; built directly, as the factory would.
template <typename Reader>
class Probe : public Reader {
public:
    using Reader::Reader;
    int Line() const { return this->lineNumber; }
    bool AtEnd() const { return this->atEnd; }
};

using AbcProbe = Probe<AbcFile>;
using AbcdProbe = Probe<AbcdFile>;

// One expression handed out and the reader's line number right after it.
struct Handed {
    std::string text;
    int line;
    bool operator==(const Handed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Handed& h) {
    return os << "{\"" << h.text << "\", " << h.line << "}";
}

template <typename Reader>
std::vector<Handed> DrainWithLines(Probe<Reader>& reader, size_t limit = 10000) {
    std::vector<Handed> out;
    String line;
    while (out.size() < limit && reader.GetNextLine(line, nullptr, nullptr) == 0)
        out.push_back({std::string(line.data, line.length), reader.Line()});
    return out;
}

class AbcReaderTest : public ReaderTest {
protected:
    // The reader as OpenInputFile builds it (constructor, then AttachIni without a store).
    template <typename Reader>
    std::unique_ptr<Probe<Reader>> OpenProbe(const std::string& bytes) {
        auto reader = std::make_unique<Probe<Reader>>(Fixture("sieve.txt", bytes).c_str());
        reader->AttachIni(nullptr);
        return reader;
    }

    // The factory's reader, or null with error holding its text.
    std::unique_ptr<InputFile> Open(const std::string& bytes, std::string* error = nullptr) {
        path_ = Fixture("sieve.txt", bytes);
        char* text = nullptr;
        std::unique_ptr<InputFile> reader(OpenInputFile(path_.c_str(), nullptr, &text));
        if (error) *error = text ? text : "";
        return reader;
    }

    std::string path_;
};
