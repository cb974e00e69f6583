// Processor overrides from section [Vantrel_FFTs] of "qorv.ini", and the CPU description
// text the host asks for. A key at its default (99 for a feature, 9999 for a size) keeps what
// detection found; every missing key is added to the file with its default.
#pragma once
#include <string>

inline constexpr int kOverrideReportSize = 2048;

// One line per applied override, as the long description lists them.
extern char OverrideReport[kOverrideReportSize];
// Some key held a value other than its default.
extern bool bOverridesInEffect;

// Reads the twelve keys and applies them to the kit's CPU record. With buildReport the
// report and its flag are rebuilt from empty; without, they are left as they were.
void ApplyCpuOverrides(bool buildReport);

// A fresh detection, the overrides with a new report, and the clamped speed measured again.
void LoadCpuOverrides();

// The description after a fresh detection with the overrides as the file holds them now;
// the long form adds line sizes, TLB counts and the list of overrides.
std::string CpuDescriptionText(bool longForm);
// The same into buf, which holds 1024 bytes; a longer text is cut to fit.
void FormatCpuDescription(char* buf, int longForm);
