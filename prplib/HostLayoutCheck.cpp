// The host's copies of the two boundary classes (HostTypes.h, installed for hosts that have
// only GMP) must lay out exactly as the library's own OutputSink and Integer, which reach the
// host and come back by pointer. This file makes the compiler compare them: the host's header
// is read inside a namespace of its own, so both sets of classes meet in one translation unit.
// It emits no code.
#include <gmp.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "foundation/Integer.h"
#include "foundation/OutputSink.h"

namespace hostside {
// The standard headers it names are already read above, so only its classes land here.
#include "prplib/HostTypes.h"
}  // namespace hostside

namespace {

template <class Host, class Library>
constexpr bool SameShape() {
    return sizeof(Host) == sizeof(Library) && alignof(Host) == alignof(Library) &&
           std::is_polymorphic_v<Host> == std::is_polymorphic_v<Library>;
}

}  // namespace

static_assert(SameShape<hostside::OutputSink, OutputSink>(), "OutputSink: host and library differ");
static_assert(SameShape<hostside::Integer, Integer>(), "Integer: host and library differ");

// Both classes are polymorphic, which makes offsetof only conditionally supported; g++ gives the
// offsets of such single-inheritance classes reliably, and they are what crosses the boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(hostside::OutputSink, logPath) == offsetof(OutputSink, logPath),
              "OutputSink::logPath: host and library differ");
static_assert(offsetof(hostside::OutputSink, logFile) == offsetof(OutputSink, logFile),
              "OutputSink::logFile: host and library differ");
static_assert(offsetof(hostside::Integer, mpz) == offsetof(Integer, mpz),
              "Integer::mpz: host and library differ");
#pragma GCC diagnostic pop
