// Local-time texts the main window shows: log-box stamps, queue events and the dates of the
// Clients grid. strftime runs in the "C" locale (the program never changes it), so day and
// month names are English.
#pragma once
#include <cstdint>
#include <string>

// strftime of the local time of seconds since 1970 ("" when it cannot be formatted).
std::string LocalTimeText(const char* format, int64_t seconds);
// "%02d/%02d %02d:%02d:%02d  text": day, month, hour, minute, second, two blanks, the text.
std::string LogBoxLine(int64_t seconds, const char* text);
// "%02d/%02d %02d:%02d": month, day, hour, minute.
std::string ClientDateText(int64_t seconds);
