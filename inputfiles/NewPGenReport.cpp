// The NewPGen report table. The texts keep their two leading blanks and, where they have one,
// the double blank before "len": result logs and users' scripts match them byte for byte.
#include "inputfiles/NewPGenReport.h"

namespace {

bool Has(int32_t mode, int32_t bits) { return (mode & bits) == bits; }

// Two members: the first combination that holds.
const char* Pair(int32_t mode) {
    if (Has(mode, 0x03)) return "  - Twin -";
    if (Has(mode, 0x05)) return "  - CC 2nd kind -";
    if (Has(mode, 0x0A)) return "  - SG -";
    return nullptr;
}

// Three members: the type's own name first; else the chains, a later text replacing an
// earlier one.
const char* Three(char type, int32_t mode, bool biTwin) {
    switch (type) {
        case 'J': return "  - SG -";
        case 'K': return "  - CC 2nd kind -";
        case 'Y': return "  - CC 2nd kind -";
        case 'Z': return "  - SG -";
        default: break;
    }
    if (Has(mode, 0x80)) return "  - 3-Tuple -";
    const char* text = nullptr;
    if (Has(mode, 0x15)) text = "  - CC 2nd kind len 3 -";
    if (Has(mode, 0x2A)) text = biTwin ? "  - CC 1st kind -" : "  - CC 1st kind len 3 -";
    return text;
}

const char* Four(char type, int32_t mode) {
    if (type == 'Y') return "  - CC 2nd kind -";
    if (type == 'Z') return "  - SG -";
    if (Has(mode, 0x800)) return "  - 4-Tuple -";
    const char* text = nullptr;
    if (Has(mode, 0x15)) text = "  - CC 2nd kind len 4 -";
    if (Has(mode, 0x2A)) text = "  - CC 1st kind len 4 -";
    if (Has(mode, 0x0F)) text = "  - BiTwin -";
    return text;
}

const char* Five(int32_t mode, bool biTwin) {
    const char* text = nullptr;
    if (Has(mode, 0x15)) text = "  - CC 2nd kind len 5 -";
    if (Has(mode, 0x2A)) text = biTwin ? "  - CC 1st kind  len 3 -" : "  - CC 1st kind len 5 -";
    return text;
}

}  // namespace

const char* NewPGenReport(int32_t i, char type, int32_t mode, bool biTwin) {
    switch (i) {
        case 2: return Pair(mode);
        case 3: return Three(type, mode, biTwin);
        case 4: return Four(type, mode);
        case 5: return Five(mode, biTwin);
        case 6: return Has(mode, 0x3F) ? "  - BiTwin len 3 -" : nullptr;
        case 7: return biTwin ? "  - CC 2nd kind  len 4 -" : nullptr;
        case 8: return Has(mode, 0x3F) ? "  - BiTwin len 4 -" : nullptr;
        case 9: return biTwin ? "  - CC 2nd kind  len 5 -" : nullptr;
        case 10: return Has(mode, 0x3F) ? "  - BiTwin len 5 -" : nullptr;
        default: return nullptr;
    }
}
