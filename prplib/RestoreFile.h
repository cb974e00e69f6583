// Restore files: the state of one long exponentiation (squarings done and the residue), kept
// in the working directory under a name derived from N so that an interrupted run can go on.
// The format is fixed (CR LF lines, a CRC over everything after the CRC line).
#pragma once
#include <cstdint>
#include <string>

class Integer;

// The expression text the file records and a reader must match (at most 36 characters).
extern std::string RestoreExpr;
// Save clock: NowMs at which the next periodic save is due.
extern uint64_t NextRestoreSave;

inline constexpr size_t kRestoreNameSize = 12;  // 7 base-36 characters, ".nvr", NUL

// The text RestoreExpr keeps of an expression: the whole text under 36 characters, else its
// first 16, "...." and its last 16.
std::string AbbreviateRestoreExpr(const char* expr);

// Writes the file name for N into out (kRestoreNameSize bytes) and starts the save clock.
void MakeRestoreFileName(const Integer* N, char* out);
// The save clock has run out.
bool RestoreSaveDue();
// Writes the file when forced or due, except for prpType 6. The old file is replaced only by
// a complete new one; false (and no message) when nothing was written.
bool WriteRestoreFile(int prpType, const char* path, int iDone, const Integer* residue, int base, bool force);
// Reads a file of this type, RestoreExpr and base; false (no message) when it is missing,
// damaged or another run's. On success *iDone and residue hold its state; *iDone is never
// changed otherwise, residue may be.
bool ReadRestoreFile(int expectedType, const char* path, int* iDone, Integer* residue, int base);

// The file's CRC: the standard CRC-32 register, started at 0xFFFFFFFF and never complemented.
void RestoreCrcBegin(uint32_t* crc);
void RestoreCrcAdd(uint32_t* crc, const char* data, size_t length);

// Load-time values of RestoreExpr and the save clock (tests).
void ResetRestoreState();
