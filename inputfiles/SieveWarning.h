// The warnings of the sieve-file readers (ABCD and PrZ): printed, forced, only while
// ShowSieveWarnings is set; otherwise the readers act the same and say nothing.
#pragma once
#include <functional>

void PrintSieveWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads a header again while positioning: true when load() returns, false when it throws a
// ReaderError, whose text becomes the warning "Warning, [%s] parsing line will try to continue".
bool ReloadHeader(const std::function<void()>& load);
