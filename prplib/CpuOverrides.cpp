// Loading the [Vantrel_FFTs] overrides and formatting the CPU description.
#include "prplib/CpuOverrides.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/IniStore.h"
#include "foundation/String.h"
#include "prplib/KitCpu.h"

// Lays settings from an ini file over the detected CPU values and describes the result as text.
// ApplyCpuOverrides walks two key tables, writes the Kit globals directly and, when asked, records
// each change in OverrideReport and bOverridesInEffect. LoadCpuOverrides runs detection before it,
// and CpuDescriptionText repeats that whole load on every call before it formats the globals. All
// this state is global and nothing here locks it, so calls must not overlap.
char OverrideReport[kOverrideReportSize] = "";
bool bOverridesInEffect = false;

namespace {

// These defaults double as the mark for "key not set": a file that spells out 99 for a feature or
// 9999 for a size changes nothing.
constexpr int kFeatureDefault = 99;
constexpr int kSizeDefault = 9999;
constexpr size_t kDescriptionSize = 1024;

struct FeatureKey {
    const char* key;
    uint32_t bit;
    const char* word;  // report line "\t<word> off\n" or "\t<word> on\n"
};

constexpr FeatureKey kFeatureKeys[] = {
    {"CpuSupportsRDTSC", kCpuRdtsc, "RDTSC"},  {"CpuSupportsCMOV", kCpuCmov, "CMOV"},
    {"CpuSupportsPrefetch", kCpuPrefetch, "PREFETCH"}, {"CpuSupportsMMX", kCpuMmx, "MMX"},
    {"CpuSupportsSSE", kCpuSse, "SSE"},        {"CpuSupportsSSE2", kCpuSse2, "SSE2"},
};

// Ties a key to the global it overwrites; reportFormat must take exactly one int, because
// ApplySize passes the value and nothing else.
struct SizeKey {
    const char* key;
    int32_t* field;
    const char* reportFormat;
};

const SizeKey kSizeKeys[] = {
    {"CPU_L1_Cache_Size", &KitL1CacheSize, "\tL1 cache size=%d\n"},
    {"CPU_L2_Cache_Size", &KitL2CacheSize, "\tL2 cache size=%d\n"},
    {"CPU_L1_Cache_Line_Size", &KitL1CacheLineSize, "\tL1 cache line size=%d\n"},
    {"CPU_L2_Cache_Line_Size", &KitL2CacheLineSize, "\tL2 cache line size=%d\n"},
    {"CPU_L1_Data_Tlbs", &KitL1DataTlbs, "\tL1 TLBS=%d\n"},
    {"CPU_L2_Data_Tlbs", &KitL2DataTlbs, "\tL2 TLBS=%d\n"},
};

// Order of the words in the features line (not the order of the bits).
constexpr struct {
    uint32_t bit;
    const char* text;
} kFeatureWords[] = {
    {kCpuRdtsc, "RDTSC, "}, {kCpuCmov, "CMOV, "}, {kCpuPrefetch, "PREFETCH, "},
    {kCpuMmx, "MMX, "},     {kCpuSse, "SSE, "},   {kCpuSse2, "SSE2, "},
};

// Must hold the same bits as kFeatureWords: a bit here without a word there could pass the test in
// CpuDescriptionText and have the label trimmed instead of a word.
constexpr uint32_t kKnownFeatures = kCpuRdtsc | kCpuCmov | kCpuPrefetch | kCpuMmx | kCpuSse | kCpuSse2;

void AppendReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendReport(const char* format, ...) {
    // Writes over the old terminator. The report stays terminated within its array, so at least
    // one byte is left, and text that does not fit is cut off.
    const size_t used = std::strlen(OverrideReport);
    va_list args;
    va_start(args, format);
    std::vsnprintf(OverrideReport + used, sizeof OverrideReport - used, format, args);
    va_end(args);
}

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    // One call adds at most 255 characters; longer output is cut.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

int ReadKey(IniStore& store, const char* key, int dflt) {
    int value = dflt;
    store.GetInt(&value, String(key), dflt, true);
    return value;
}

// Clears the bit for 0 and sets it for 1. Another value, such as 5, leaves the bits and the report
// text alone but still counts as an override when a report is built.
void ApplyFeature(IniStore& store, const FeatureKey& feature, bool buildReport) {
    const int value = ReadKey(store, feature.key, kFeatureDefault);
    if (value == kFeatureDefault) return;
    if (buildReport) bOverridesInEffect = true;
    if (value == 0) {
        KitCpuFeatures &= ~feature.bit;
        if (buildReport) AppendReport("\t%s off\n", feature.word);
    } else if (value == 1) {
        KitCpuFeatures |= feature.bit;
        if (buildReport) AppendReport("\t%s on\n", feature.word);
    }
}

void ApplySize(IniStore& store, const SizeKey& size, bool buildReport) {
    const int value = ReadKey(store, size.key, kSizeDefault);
    if (value == kSizeDefault) return;
    *size.field = value;
    if (buildReport) {
        bOverridesInEffect = true;
        AppendReport(size.reportFormat, value);
    }
}

void AppendSize(std::string& text, const char* label, int32_t value, const char* unit) {
    if (value < 0)
        Append(text, "%sunknown\n", label);
    else
        Append(text, "%s%d %s\n", label, value, unit);
}

}  // namespace

void ApplyCpuOverrides(bool buildReport) {
    // Starts the report afresh, so repeated loads do not pile up lines. Without buildReport the
    // globals are still overridden and the earlier report stays as it was.
    if (buildReport) {
        bOverridesInEffect = false;
        OverrideReport[0] = '\0';
    }
    // A store that could not be loaded reads every key as its default: nothing applies.
    IniStore store("qorv.ini", true);
    store.SelectSectionLocked("Vantrel_FFTs");
    for (const FeatureKey& feature : kFeatureKeys) ApplyFeature(store, feature, buildReport);
    for (const SizeKey& size : kSizeKeys) ApplySize(store, size, buildReport);
}

void LoadCpuOverrides() {
    KitDetectCpu();
    // Detection comes first, so that the overrides have the last word on the values they set.
    ApplyCpuOverrides(true);
    KitCpuSpeedClamped();
}

std::string CpuDescriptionText(bool longForm) {
    KitCpuSpeedClamped();
    // Asking for the text therefore also detects again and rereads the file, changing the Kit
    // globals for everyone.
    LoadCpuOverrides();

    std::string text;
    Append(text, "%s\nCPU speed: %.2f MHz\n", KitCpuBrand, KitCpuSpeed);
    // Only the six known bits make words; other bits alone must not leave a bare label.
    if (KitCpuFeatures & kKnownFeatures) {
        text += "CPU features: ";
        for (const auto& word : kFeatureWords)
            if (KitCpuFeatures & word.bit) text += word.text;
        // Drops the last ", ": "RDTSC, MMX, " becomes "RDTSC, MMX". The test above ensures that at
        // least one word was added.
        text.resize(text.size() - 2);
        text += "\n";
    }
    AppendSize(text, "L1 cache size: ", KitL1CacheSize, "KB");
    AppendSize(text, "L2 cache size: ", KitL2CacheSize, "KB");
    if (!longForm) return text;

    AppendSize(text, "L1 cache line size: ", KitL1CacheLineSize, "bytes");
    AppendSize(text, "L2 cache line size: ", KitL2CacheLineSize, "bytes");
    if (KitL1DataTlbs > 0) Append(text, "L1 TLBS: %d\n", KitL1DataTlbs);
    // The "L2 " prefix appears only beside an L1 line: counts of 0 and 64 give just "TLBS: 64".
    if (KitL2DataTlbs > 0) Append(text, "%sTLBS: %d\n", KitL1DataTlbs > 0 ? "L2 " : "", KitL2DataTlbs);
    if (bOverridesInEffect) {
        text += "Overrides from the qorv.ini file are in affect! Overrides are:\n";
        text += OverrideReport;
        text += "\n";
    }
    return text;
}

void FormatCpuDescription(char* buf, int longForm) {
    if (!buf) return;
    const std::string text = CpuDescriptionText(longForm != 0);
    // The caller's buffer must hold kDescriptionSize bytes: up to 1023 characters are copied, and
    // the terminator follows.
    const size_t length = text.size() < kDescriptionSize ? text.size() : kDescriptionSize - 1;
    std::memcpy(buf, text.data(), length);
    buf[length] = '\0';
}
