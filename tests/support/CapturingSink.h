// A recording OutputSink for tests: keeps every error and information text in order, with the
// ForceNextError state at the moment of the call, and passes every text (no throttle).
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/OutputSink.h"

class CapturingSink : public OutputSink {
public:
    enum class Kind { Error, Info };
    struct Entry {
        Kind kind;
        std::string text;
        bool forced;  // ForceNextError when the text arrived (always false for Info)
    };

    // With install, the sink becomes GlobalOutputSink until it is destroyed; the sink that was
    // installed before is then put back.
    explicit CapturingSink(bool install = true);
    ~CapturingSink() override;

    void EraseLine(int nChars) override;
    int Aux(int) override;
    // Records the text and, like a sink that lets it through, clears ForceNextError.
    int VPrintError(const char* fmt, va_list* args) override;
    int VPrintInfo(const char* fmt, va_list* args) override;

    std::vector<Entry> Entries() const;
    std::vector<std::string> Errors() const;
    std::vector<std::string> Infos() const;
    std::vector<int> Erases() const;  // the nChars of every EraseLine call
    // Every text, errors and information alike, joined in order.
    std::string AllText() const;
    // True when some text (of either kind) contains part.
    bool Contains(const std::string& part) const;
    size_t Count() const;
    void Clear();

private:
    void Record(Kind kind, const std::string& text, bool forced);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<int> erases_;
    bool installed_;
    OutputSink* previous_;
};
