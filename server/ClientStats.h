// One client's record in the registry: work counters, result rate and productivity score.
// The same values are kept in the client's "clientstats.ini".
#pragma once
#include <cstdint>

struct ClientStats {
    char name[40] = {};        // the client name as sent, at most 39 characters
    int32_t nWip = 0;          // items handed out and not yet reported
    int32_t nDone = 0;         // "PR" lines reported
    int32_t tLastContact = 0;  // seconds since 1970 of the last request carrying "PR" lines
    double AveRate = 0.0;      // seconds per result over the last request with results
    double Score = 0.0;        // accumulated productivity score
};
