// Local-time formatting through localtime_r, never the shared static of localtime: the GUI
// thread and the server thread both format dates.
#include "server/TimeText.h"

#include <cstdio>
#include <ctime>

namespace {

// Breaks seconds since 1970 into local calendar fields; the three formatters below each pass in a
// tm of their own and print from it.
bool localParts(int64_t seconds, std::tm& out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

}  // namespace

std::string LocalTimeText(const char* format, int64_t seconds) {
    std::tm parts{};
    if (!localParts(seconds, parts)) return {};
    char buf[128];
    // When the text and its NUL need more than 128 bytes, strftime returns 0 and leaves buf
    // unspecified, so the length n, not a NUL, bounds the result: it is then empty.
    size_t n = std::strftime(buf, sizeof buf, format, &parts);
    return std::string(buf, n);
}

std::string LogBoxLine(int64_t seconds, const char* text) {
    std::tm parts{};
    localParts(seconds, parts);
    char stamp[32];
    // tm_mon counts from 0: March is 2 and prints as 03.
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d  ", parts.tm_mday, parts.tm_mon + 1,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return std::string(stamp) + (text ? text : "");
}

std::string ClientDateText(int64_t seconds) {
    std::tm parts{};
    localParts(seconds, parts);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d", parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min);
    return buf;
}
