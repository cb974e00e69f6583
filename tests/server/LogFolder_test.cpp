// Folding of per-connection errors: what goes out word for word, what is counted, and when a
// count goes out.
#include "server/LogFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One scripted call on the folder. Ticks and flushes use only the time, so kind and text default
// to empty and can be left out of their braces.
struct Step {
    char op;  // 'r' report, 't' tick, 'f' flush
    // In milliseconds, the unit of windowMs: a window of 1000 is reported as "1 s".
    uint64_t at;
    const char* kind = "";
    const char* text = "";
};

// Plays the steps in order on a new folder and returns what it posted. Nothing is flushed at the
// end, so a count still pending stays out of the result: the burst that stops at tick 999 yields
// just "E".
std::vector<std::string> run(uint32_t windowMs, const std::vector<Step>& steps) {
    std::vector<std::string> posted;
    // The callback holds a reference to posted, which is therefore declared before the folder and
    // outlives it.
    LogFolder folder([&](const std::string& text) { posted.push_back(text); }, windowMs);
    for (const Step& s : steps) {
        if (s.op == 'r') folder.Report(s.kind, s.text, s.at);
        if (s.op == 't') folder.Tick(s.at);
        if (s.op == 'f') folder.Flush(s.at);
    }
    return posted;
}

TEST(LogFolder, RepeatsOfAKindBecomeOneCountPerWindow) {
    struct Case {
        const char* what;
        uint32_t windowMs;
        std::vector<Step> steps;
        std::vector<std::string> posted;
    };
    // In the flood, the report at 1000 closes the first window with a count of one (500) and is
    // itself counted in the next, so 2000 posts two (1000 and 1500). In the flush case 2500 ms is
    // shown as 3 s, "cut" posts nothing because it had no repeat, and "hdr" then logs at once
    // again at 2600.
    const Case cases[] = {
        {"one error is logged at once and nothing follows",
         1000,
         {{'r', 0, "hdr", "SOCKERR reading xfer header!"}, {'t', 5000}},
         {"SOCKERR reading xfer header!"}},
        {"a burst: the first at once, the rest as a count when the window ends",
         1000,
         {{'r', 0, "hdr", "E"}, {'r', 1, "hdr", "E"}, {'r', 2, "hdr", "E"}, {'r', 3, "hdr", "E"}, {'t', 999}},
         {"E"}},
        {"the count goes out at the window's end; the kind is then quiet and logs at once again",
         1000,
         {{'r', 0, "hdr", "E"}, {'r', 1, "hdr", "E"}, {'r', 2, "hdr", "E"}, {'t', 1000}, {'t', 2000},
          {'r', 2500, "hdr", "E"}},
         {"E", "E (repeated 2 times in 1 s)", "E"}},
        {"a flood that goes on: one count per window",
         1000,
         {{'r', 0, "hdr", "E"}, {'r', 500, "hdr", "E"}, {'r', 1000, "hdr", "E"}, {'r', 1500, "hdr", "E"},
          {'r', 2000, "hdr", "E"}, {'r', 2500, "hdr", "E"}, {'t', 3000}, {'t', 4000}},
         {"E", "E (repeated once in 1 s)", "E (repeated 2 times in 1 s)", "E (repeated 2 times in 1 s)"}},
        {"kinds are counted apart",
         1000,
         {{'r', 0, "hdr", "H"}, {'r', 1, "cut", "C"}, {'r', 2, "hdr", "H"}, {'t', 1000}},
         {"H", "C", "H (repeated once in 1 s)"}},
        {"the count shows the last text of its kind",
         1000,
         {{'r', 0, "cut", "cut after 1"}, {'r', 1, "cut", "cut after 2"}, {'r', 2, "cut", "cut after 3"},
          {'t', 1000}},
         {"cut after 1", "cut after 3 (repeated 2 times in 1 s)"}},
        {"a final line feed stays last",
         1000,
         {{'r', 0, "drain", "got 5 bytes!\n"}, {'r', 1, "drain", "got 7 bytes!\n"}, {'t', 1000}},
         {"got 5 bytes!\n", "got 7 bytes! (repeated once in 1 s)\n"}},
        {"a flush posts the counts at once, with the time they cover",
         10000,
         {{'r', 0, "hdr", "E"}, {'r', 100, "hdr", "E"}, {'r', 200, "cut", "C"}, {'f', 2500}, {'r', 2600, "hdr", "E"}},
         {"E", "C", "E (repeated once in 3 s)", "E"}},
        {"a tick long after the flood still posts its count once",
         1000,
         {{'r', 0, "hdr", "E"}, {'r', 1, "hdr", "E"}, {'t', 60000}, {'t', 70000}},
         {"E", "E (repeated once in 1 s)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the whole list, so a missing, extra or reordered line fails too.
        EXPECT_EQ(run(c.windowMs, c.steps), c.posted);
    }
}

}  // namespace
