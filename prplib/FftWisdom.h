// FFTW's wisdom for the library's own transforms: what its planner learnt by measuring, kept
// in a file beside the library's restore files so that a later process plans a length it has
// seen in a millisecond instead of seconds; and the host's FFTW state around that planning.
//
// FFTW keeps one wisdom store and one planning time limit per process, shared with a host
// that uses FFTW itself. From the first plan made inside a FftPlanningScope to the end of the
// outermost scope, the store holds the library's wisdom only (the file's and what this
// process learnt) and the time limit is the library's. When the scope ends, the host's wisdom
// is put back exactly as it was (exported to a text before, the store emptied, that text
// imported again after), so a host that exports its wisdom never finds the library's in it,
// and the library's file never holds the host's. When a plan was made that the wisdom did
// not hold, the file is rewritten with all the library knows, merged with what other
// processes wrote to it meanwhile.
//
// FFTW offers no way to read the time limit; the scope sets FFTW's default (no limit) again,
// which is what a host that never set one has. A host that sets a limit of its own must set
// it again after a test of the library, before it plans. FFTW's planner is not thread-safe:
// the host must not plan on another thread while a test of the library runs.
#pragma once
#include <string>

// "mulkern.wisdom" in the working directory, where the restore files and qorv.ini are.
inline constexpr char kWisdomFileName[] = "mulkern.wisdom";

// The file read and written from the next planning on; empty: none (the wisdom then lives
// only as long as the process). For tests and benchmarks.
void SetWisdomFile(const std::string& path);
const std::string& WisdomFile();

// Nests: a set-up holds one around all its plans, so that they share one exchange of the
// store (which costs about half a millisecond).
class FftPlanningScope {
public:
    FftPlanningScope();
    ~FftPlanningScope();
    FftPlanningScope(const FftPlanningScope&) = delete;
    FftPlanningScope& operator=(const FftPlanningScope&) = delete;

    // Before a plan is made in the scope: the store holds the library's wisdom, and each plan
    // may take up to `seconds` to measure.
    static void UseLibraryWisdom(double seconds);
    // A plan was made that the wisdom did not hold: the file is written at the scope's end.
    static void NoteNewWisdom();
    // Time spent making plans, for PlanningSeconds.
    static void AddPlanningSeconds(double seconds);
};

// Seconds this process spent making plans and exchanging the wisdom store; for benchmarks.
double PlanningSeconds();

// The file's text for a wisdom text, and back: a first line with the CRC-32 of the wisdom
// that follows, so that a damaged file is refused before FFTW parses any of it. Decode gives
// false for anything that is not such a file.
std::string EncodeWisdomFile(const std::string& wisdom);
bool DecodeWisdomFile(const std::string& file, std::string& wisdom);
