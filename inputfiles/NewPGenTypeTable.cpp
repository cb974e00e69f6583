// The NewPGen type table: every template and description text, and the choice of a row by the
// header's type letter and mode bits.
#include "inputfiles/NewPGenTypeTable.h"

#include <cinttypes>

#include "inputfiles/InputFile.h"

namespace {

using Args = NewPGenDescriptionArgs;

// k and n are 64-bit, the base is an int; the pieces below spell the recurring parts.
#define U64 "%" PRIu64
// The arguments go in the order k, base, n, as uint64_t, int, uint64_t. With 3, 2 and 5, KBN "+1"
// prints 3*2^5+1. A wrong order would not just print a wrong number: the widths differ, so the
// format would read its arguments wrongly.
#define KBN U64 "*%d^" U64            // k*b^n
// The shifted exponent stays in the text as a sum and is not worked out, so the arguments are the
// same as for KBN: 3, 2, 5 with "+1" gives 3*2^(5-1)+1.
#define KBN_M1 U64 "*%d^(" U64 "-1)"  // k*b^(n-1)
#define KBN_P1 U64 "*%d^(" U64 "+1)"  // k*b^(n+1)
#define KBN_P2 U64 "*%d^(" U64 "+2)"
#define KBN_P3 U64 "*%d^(" U64 "+3)"
// Only k and n, with no base between them, so a primorial template needs a different argument list
// from a base one: 3 and 7 with "+1" give 3*7#+1.
#define KN U64 "*" U64 "#"  // k*n#

// Type T: twin pairs, triplets and quadruplets. The divided primorial forms are the numbers
// (k*n#)/5+c and (k*n#)/35+c.
constexpr NewPGenRow kTwinBase{.groupSize = 2,
                               .templates = {KBN "+1", KBN "-1"},
                               .description = "Twin k*%d^" U64 "+-1 ",
                               .descriptionArgs = Args::BN,
                               .valueForm = true};
constexpr NewPGenRow kTwinPrimorial{.groupSize = 2,
                                    .templates = {KN "+1", KN "-1"},
                                    .description = "Twin k*" U64 "#+-1 ",
                                    .descriptionArgs = Args::N,
                                    .valueForm = true};
// With k*b^n = 3*2^2 = 12 the members are 13, 11 and 17. The twin pair comes first, so a group
// that stops after two primes is still a twin.
constexpr NewPGenRow kTripletBase{.groupSize = 3,
                                  .templates = {KBN "+1", KBN "-1", KBN "+5"},
                                  .description = "3-Tuple ",
                                  .valueForm = true};
// For n >= 5 the product k*n# is a multiple of 5, and so would be k*n#+5. Dividing by 5 takes that
// factor out of n#: with k = 1, n = 5 the members are 30/5+1 = 7, 5 and 11. The divisor field must
// agree with the "/5" in the templates, or the value handed over would not be the number in the
// text.
constexpr NewPGenRow kTripletPrimorial{
    .groupSize = 3,
    .templates = {"(" KN ")/5+1", "(" KN ")/5-1", "(" KN ")/5+5"},
    .description = "3-Tuple ",
    .valueForm = true,
    .divisor = 5};
constexpr NewPGenRow kQuadBase{.groupSize = 4,
                               .templates = {KBN "+1", KBN "-1", KBN "+5", KBN "+7"},
                               .description = "4-Tuple ",
                               .valueForm = true};
// Here both +5 and +7 are offsets, so 5 and 7 both have to leave the primorial, which divides
// evenly from n = 7 on. With k = 1, n = 7 the members are 210/35+1 = 7, then 5, 11 and 13.
constexpr NewPGenRow kQuadPrimorial{
    .groupSize = 4,
    .templates = {"(" KN ")/35+1", "(" KN ")/35-1", "(" KN ")/35+5", "(" KN ")/35+7"},
    .description = "4-Tuple ",
    .valueForm = true,
    .divisor = 35};

// Type A: consecutive primes in arithmetic progression; an odd base ends in -2.
constexpr NewPGenRow kApEvenBase{.templates = {"%d^" U64 "+2*" U64 "-1"},
                                 .description = "Consecutive Primes in AP ",
                                 .powerFirst = true};
// An odd b^n plus the even 2*k is odd, so subtracting 1 would give only even numbers: 3^2+2*5-2 is
// 17, while -1 would give 18.
constexpr NewPGenRow kApOddBase{.templates = {"%d^" U64 "+2*" U64 "-2"},
                                .description = "Consecutive Primes in AP ",
                                .powerFirst = true};
// n# is even from n = 2 on, so -1 gives an odd number and the header's base plays no part. The
// arguments are n, then k. As in the two rows above, k is added and not multiplied, so the row has
// no value form.
constexpr NewPGenRow kApPrimorial{.templates = {U64 "#+2*" U64 "-1"},
                                  .description = "Consecutive Primes in AP ",
                                  .powerFirst = true};

// Types P and M: single numbers k*b^n+-1, the fixed-k forms b^n+-k, and for P the SG pair.
constexpr NewPGenRow kSgPair{.groupSize = 2,
                             .templates = {KBN "+1", "2*" KBN "+3"},
                             .description = "SG k*%d^" U64 "+1 & 2k*%d^" U64 "+3 ",
                             .descriptionArgs = Args::BNBN,
                             .valueForm = true,
                             .baseArguments = true};
constexpr NewPGenRow kPlusBase{.templates = {KBN "+1"},
                               .description = "k*%d^" U64 "+1 ",
                               .descriptionArgs = Args::BN,
                               .valueForm = true};
// The template is that of kPlusBase; only the description differs. It fixes k and the base and
// leaves the exponent open, as in "3*2^n+1", where kPlusBase fixes the base and the exponent.
constexpr NewPGenRow kPlusModeK{.templates = {KBN "+1"},
                                .description = U64 "*%d^n+1 ",
                                .descriptionArgs = Args::KB,
                                .valueForm = true};
// The template takes base, n, k, the order that powerFirst marks. Since k is the addend, the
// number is not k times a multiplier plus a small constant, and valueForm stays unset.
constexpr NewPGenRow kPlusFixedK{.templates = {"%d^" U64 "+" U64},
                                 .description = "2^n+" U64 " Fixed_K ",
                                 .descriptionArgs = Args::K,
                                 .powerFirst = true};
constexpr NewPGenRow kPlusPrimorial{.templates = {KN "+1"},
                                    .description = "k*" U64 "#+1 ",
                                    .descriptionArgs = Args::N,
                                    .valueForm = true};
// Here k carries the '#' and the base is a literal 2, so the template takes k and n only: k = 5, n
// = 3 gives 30*8+1 = 241. The primorialOfK flag sets it apart from k*n#+1, which takes the same
// two arguments.
constexpr NewPGenRow kPlusPrimoProth{.templates = {U64 "#*2^" U64 "+1"},
                                     .description = U64 "#*2^n+1 ",
                                     .descriptionArgs = Args::K,
                                     .valueForm = true,
                                     .primorialOfK = true};
// The M rows repeat the P rows with the last sign turned, flags and argument kinds included, so a
// change to one side usually belongs on the other too. Only the SG pair has no counterpart here.
constexpr NewPGenRow kMinusBase{.templates = {KBN "-1"},
                                .description = "k*%d^" U64 "-1 ",
                                .descriptionArgs = Args::BN,
                                .valueForm = true};
constexpr NewPGenRow kMinusModeK{.templates = {KBN "-1"},
                                 .description = U64 "*%d^n-1 ",
                                 .descriptionArgs = Args::KB,
                                 .valueForm = true};
constexpr NewPGenRow kMinusFixedK{.templates = {"%d^" U64 "-" U64},
                                  .description = "2^n-" U64 " Fixed_K ",
                                  .descriptionArgs = Args::K,
                                  .powerFirst = true};
constexpr NewPGenRow kMinusPrimorial{.templates = {KN "-1"},
                                     .description = "k*" U64 "#-1 ",
                                     .descriptionArgs = Args::N,
                                     .valueForm = true};
constexpr NewPGenRow kMinusPrimoProth{.templates = {U64 "#*2^" U64 "-1"},
                                      .description = U64 "#*2^n-1 ",
                                      .descriptionArgs = Args::K,
                                      .valueForm = true,
                                      .primorialOfK = true};

// The letters whose rows differ only by the forms: base forms going on with the exponent,
// base forms going on with 2k (mode bit 0x400), and primorial forms.
struct LetterForms {
    // Compared with the header's type character as it stands, so '1' is the digit character and
    // not the value 1.
    char letter;
    NewPGenRow base;
    // For base 2 this gives the same numbers as the base row, for other bases it does not: type S
    // with k = 4, b = 3, n = 1 starts at 11 and goes on to 2*12-1 = 23 here, but to 4*3^2-1 = 35
    // in the base row.
    NewPGenRow doubled;
    NewPGenRow primorial;
};

// This notice opens with a line break and ends in a blank, while the two below end in a line
// break. The rows that use it are also the ones that set capReplaces, so text and flag have to
// change together.
constexpr char kCc1Cap[] = "\nNotice! Maximum CC 1st kind Chain length Qorv will look for is 5 ";
constexpr char kCc2Cap[] = "Notice! Maximum CC 2nd kind Chain length Qorv will look for is 5\n";
// A BiTwin length counts pairs, so length 5 is ten members, which fills the reader's kMaxGroup.
constexpr char kBiTwinCap[] = "Notice! Maximum BiTwin length Qorv will look for is 5\n";

// The number and its twin come first, then the neighbours in the exponent: 3*2^2 gives 13, 11, 7
// and 25. Mode 15 contains the bits 0x03, so two members are reported as a twin whatever bits the
// header had; the reports for three and four go by the letter Y.
constexpr NewPGenRow kLuckyPlusBase{
    .groupSize = 4,
    .templates = {KBN "+1", KBN "-1", KBN_M1 "+1", KBN_P1 "+1"},
    .description = "Lucky Plus k*%d^" U64 "+1 & k*b^(n-1)+1 & k*b^(n+1)+1 ",
    .descriptionArgs = Args::BN,
    .modeOverride = 15};
// The same layout starting from the -1 side: 3*2^2 gives 11, 13, 5 and 23. The first two are again
// a twin pair, so mode 15 fits here as well.
constexpr NewPGenRow kLuckyMinusBase{
    .groupSize = 4,
    .templates = {KBN "-1", KBN "+1", KBN_M1 "-1", KBN_P1 "-1"},
    .description = "Lucky Minus k*%d^" U64 "+1 & k*b^(n-1)-1 & k*b^(n+1)-1 ",
    .descriptionArgs = Args::BN,
    .modeOverride = 15};

// Each member is twice the one before plus 1, because 2*(m-1)+1 = 2m-1. With k = 1, b = 3, n = 1
// the chain is 2, 5, 11, 23, 47. One member stands for one unit of chain length, hence
// membersPerLength 1.
constexpr NewPGenRow kCc1Doubled{
    .groupSize = 5,
    .templates = {KBN "-1", "2*" KBN "-1", "4*" KBN "-1", "8*" KBN "-1", "16*" KBN "-1"},
    .description = "CC-1st Len-%d k*%d^" U64 "-1 ... ",
    .descriptionArgs = Args::LBNm1,
    .membersPerLength = 1,
    .capNotice = kCc1Cap,
    .capReplaces = true};
// Each member is twice the one before minus 1: with k*b^n = 2*3^2 = 18 the chain begins 19, 37,
// 73.
constexpr NewPGenRow kCc2Doubled{
    .groupSize = 5,
    .templates = {KBN "+1", "2*" KBN "+1", "4*" KBN "+1", "8*" KBN "+1", "16*" KBN "+1"},
    .description = "CC-2nd Len-%d k*%d^" U64 "+1 ... ",
    .descriptionArgs = Args::LBNm1,
    .membersPerLength = 1,
    .capNotice = kCc2Cap};
// Every doubling adds a +1 and a -1 member, in that order, so an even count of members is a whole
// number of pairs. The report texts count on this: 6, 8 and 10 members are lengths 3, 4 and 5.
constexpr NewPGenRow kBiTwinChainDoubled{
    .groupSize = 10,
    .templates = {KBN "+1", KBN "-1", "2*" KBN "+1", "2*" KBN "-1", "4*" KBN "+1",
                  "4*" KBN "-1", "8*" KBN "+1", "8*" KBN "-1", "16*" KBN "+1", "16*" KBN "-1"},
    .description = "BiTwin Len-%d k*%d^" U64 "+1 ... ",
    .descriptionArgs = Args::LBNm1,
    .biTwin = true,
    .membersPerLength = 2,
    .capNotice = kBiTwinCap};

// Each entry is the letter and then the base, doubled and primorial rows, told apart by position
// alone. The first template matters most: it is the member a caller gets for every data line if it
// never reports results. In the base rows of 1, 2 and 3 the chain starts one exponent lower, at
// k*b^(n-1): type 1 with 3*2^2 runs 5, 11, 23, 47, 95.
constexpr LetterForms kLetterForms[] = {
    {'S',
     {.groupSize = 2,
      .templates = {KBN "-1", KBN_P1 "-1"},
      .description = "SG k*%d^" U64 "-1 & k*%d^(" U64 "+1)-1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 2,
      .templates = {KBN "-1", "2*" KBN "-1"},
      .description = "SG k*%d^" U64 "-1 & 2k*%d^" U64 "-1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 2,
      .templates = {KN "-1", "2*" KN "-1"},
      .description = "SG k*" U64 "#-1 & 2k*" U64 "#-1 ",
      .descriptionArgs = Args::NN}},
    {'C',
     {.groupSize = 2,
      .templates = {KBN "+1", KBN_P1 "+1"},
      .description = "CC k*%d^" U64 "+1 & k*%d^(" U64 "+1)+1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 2,
      .templates = {KBN "+1", "2*" KBN "+1"},
      .description = "CC k*%d^" U64 "+1 & 2k*%d^" U64 "+1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 2,
      .templates = {KN "+1", "2*" KN "+1"},
      .description = "CC k*" U64 "#+1 & 2k*" U64 "#+1 ",
      .descriptionArgs = Args::NN}},
    {'B',
     {.groupSize = 4,
      .templates = {KBN "+1", KBN "-1", KBN_P1 "+1", KBN_P1 "-1"},
      .description = "BiTwin k*%d^" U64 "+1 ",
      .descriptionArgs = Args::BN,
      .biTwin = true},
     {.groupSize = 4,
      .templates = {KBN "+1", KBN "-1", "2*" KBN "+1", "2*" KBN "-1"},
      .description = "BiTwin k*%d^" U64 "+1 ",
      .descriptionArgs = Args::BN,
      .biTwin = true},
     {.groupSize = 4,
      .templates = {KN "+1", KN "-1", "2*" KN "+1", "2*" KN "-1"},
      .description = "BiTwin k*" U64 "#+1 ",
      .descriptionArgs = Args::N,
      .biTwin = true}},
    {'J',
     {.groupSize = 3,
      .templates = {KBN "-1", KBN "+1", KBN_P1 "-1"},
      .description = "Twin SG k*%d^" U64 "+-1 & k*%d^(" U64 "+1)-1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 3,
      .templates = {KBN "-1", KBN "+1", "2*" KBN "-1"},
      .description = "Twin SG k*%d^" U64 "+-1 & 2k*%d^" U64 "-1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 3,
      .templates = {KN "-1", KN "+1", "2*" KN "-1"},
      .description = "Twin SG k*" U64 "#+-1 & 2k*" U64 "#-1 ",
      .descriptionArgs = Args::NN}},
    {'K',
     {.groupSize = 3,
      .templates = {KBN "+1", KBN "-1", KBN_P1 "+1"},
      .description = "Twin CC k*%d^" U64 "+-1 & k*%d^(" U64 "+1)+1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 3,
      .templates = {KBN "+1", KBN "-1", "2*" KBN "+1"},
      .description = "Twin CC k*%d^" U64 "+-1 & 2k*%d^" U64 "+1 ",
      .descriptionArgs = Args::BNBN},
     {.groupSize = 3,
      .templates = {KN "+1", KN "-1", "2*" KN "+1"},
      .description = "Twin CC k*" U64 "#+-1 & 2k*" U64 "#+1 ",
      .descriptionArgs = Args::NN}},
    {'Y',
     kLuckyPlusBase,
     kLuckyPlusBase,
     {.groupSize = 4,
      .templates = {KN "+1", KN "-1", "(" KN ")/2+1", "2*" KN "+1"},
      .description = "Lucky Plus k*" U64 "#+1 & (k*n#)/2+1 2kn#+1 ",
      .descriptionArgs = Args::N,
      .modeOverride = 15}},
    {'Z',
     kLuckyMinusBase,
     kLuckyMinusBase,
     {.groupSize = 4,
      .templates = {KN "-1", KN "+1", "(" KN ")/2-1", "2*" KN "-1"},
      .description = "Lucky Minus k*" U64 "#+1 & (k*n#)/2-1 2kn#-1 ",
      .descriptionArgs = Args::N,
      .modeOverride = 15}},
    {'1',
     {.groupSize = 5,
      .templates = {KBN_M1 "-1", KBN "-1", KBN_P1 "-1", KBN_P2 "-1", KBN_P3 "-1"},
      .description = "Generalized CC-1st Len-%d k*%d^" U64 "-1 ... ",
      .descriptionArgs = Args::LBNm1,
      .membersPerLength = 1,
      .capNotice = kCc1Cap,
      .capReplaces = true},
     kCc1Doubled,
     {.groupSize = 5,
      .templates = {KN "-1", "2*" KN "-1", "4*" KN "-1", "8*" KN "-1", "16*" KN "-1"},
      .description = "CC-1st Len-%d k*" U64 "#-1 ... ",
      .descriptionArgs = Args::LN,
      .membersPerLength = 1,
      .capNotice = kCc1Cap,
      .capReplaces = true}},
    {'2',
     {.groupSize = 5,
      .templates = {KBN_M1 "+1", KBN "+1", KBN_P1 "+1", KBN_P2 "+1", KBN_P3 "+1"},
      .description = "Generalized CC-2nd Len-%d k*%d^" U64 "+1 ... ",
      .descriptionArgs = Args::LBNm1,
      .membersPerLength = 1,
      .capNotice = kCc2Cap},
     kCc2Doubled,
     {.groupSize = 5,
      .templates = {KN "+1", "2*" KN "+1", "4*" KN "+1", "8*" KN "+1", "16*" KN "+1"},
      .description = "CC-2nd Len-%d k*" U64 "#+1 ... ",
      .descriptionArgs = Args::LN,
      .membersPerLength = 1,
      .capNotice = kCc2Cap}},
    {'3',
     {.groupSize = 10,
      .templates = {KBN_M1 "+1", KBN_M1 "-1", KBN "+1", KBN "-1", KBN_P1 "+1", KBN_P1 "-1",
                    KBN_P2 "+1", KBN_P2 "-1", KBN_P3 "+1", KBN_P3 "-1"},
      .description = "Generalized BiTwin Len-%d k*%d^" U64 "+1 ... ",
      .descriptionArgs = Args::LBNm1,
      .biTwin = true,
      .membersPerLength = 2,
      .capNotice = kBiTwinCap},
     kBiTwinChainDoubled,
     {.groupSize = 10,
      .templates = {KN "+1", KN "-1", "2*" KN "+1", "2*" KN "-1", "4*" KN "+1", "4*" KN "-1",
                    "8*" KN "+1", "8*" KN "-1", "16*" KN "+1", "16*" KN "-1"},
      .description = "BiTwin Len-%d k*" U64 "#+1 ... ",
      .descriptionArgs = Args::LN,
      .biTwin = true,
      .membersPerLength = 2,
      .capNotice = kBiTwinCap}},
};

#undef U64
#undef KBN
#undef KBN_M1
#undef KBN_P1
#undef KBN_P2
#undef KBN_P3
#undef KN

// All the bits asked for must be set, not just one of them: 0x81 does not have 0x83, though a bare
// mode & 0x83 would be nonzero.
bool Has(int32_t mode, int32_t bits) { return (mode & bits) == bits; }

NewPGenRow TypeT(int32_t mode) {
    const bool primorial = Has(mode, kNewPGenPrimorial);
    // Without the tuple bit the file counts as twins whatever the low bits say; they are checked
    // for tuples only.
    if (!Has(mode, kNewPGenTuple)) return primorial ? kTwinPrimorial : kTwinBase;
    // A tuple is 0x83 (triplet) or 0x883 (quadruplet) in these bits; anything else is no
    // sieve NewPGen writes.
    constexpr int32_t kTupleBits = kNewPGenQuad | kNewPGenTuple | 0x03;
    // The comparison is exact within the mask, so the quadruplet bit must be clear, while bits
    // outside it do not matter: 0x483 masks to 0x83 and is a triplet.
    if ((mode & kTupleBits) == (kNewPGenTuple | 0x03)) return primorial ? kTripletPrimorial : kTripletBase;
    if ((mode & kTupleBits) == kTupleBits) return primorial ? kQuadPrimorial : kQuadBase;
    // Reached when the tuple bit is set but the low two bits are not both set, as in 0x81 or
    // 0x880.
    throw ReaderError("Error! Unknown NewPGen Twin Type file");
}

// P and M: the SG pair (P only), else a primorial, fixed-k or plain form. Bit 0x8000 takes the
// number's form away even where it does not change the template.
NewPGenRow TypePM(bool plus, int32_t mode) {
    // A working copy, filled by every branch below, so that valueForm can be cleared for this file
    // without touching the shared constant rows.
    NewPGenRow row{};
    // The pair is tested first and so wins over the primorial and fixed-k bits. For M the bit is
    // ignored and the choice goes on below.
    if (plus && Has(mode, kNewPGenSgPair)) {
        row = kSgPair;
        // The pair is written k*b^n+1, 2k*b^n+3 in a primorial file too: its number is not
        // k*n#+c, so no value goes with it.
        if (Has(mode, kNewPGenPrimorial)) row.valueForm = false;
    } else if (Has(mode, kNewPGenPrimorial)) {
        // In a primorial file this bit changes the number itself, from k*n#+-1 to k#*2^n+-1. In
        // the plain branch below it changes only the description.
        if (Has(mode, kNewPGenModeK)) row = plus ? kPlusPrimoProth : kMinusPrimoProth;
        else row = plus ? kPlusPrimorial : kMinusPrimorial;
    } else if (Has(mode, kNewPGenFixedK)) {
        row = plus ? kPlusFixedK : kMinusFixedK;
    } else {
        if (Has(mode, kNewPGenModeK)) row = plus ? kPlusModeK : kMinusModeK;
        else row = plus ? kPlusBase : kMinusBase;
    }
    // This has to come after the choice, since a row picked by an earlier test may have valueForm
    // set: a primorial P file that also carries the fixed-k bit keeps the k*n#+1 template but
    // hands over no value.
    if (Has(mode, kNewPGenFixedK)) row.valueForm = false;
    return row;
}

}  // namespace

// Throws ReaderError when no row fits. The base matters only for type A without the primorial bit;
// the other rows carry it as a format argument.
NewPGenRow FindNewPGenRow(char type, int32_t mode, int32_t base) {
    const bool primorial = Has(mode, kNewPGenPrimorial);
    switch (type) {
        case 'T':
            return TypeT(mode);
        case 'A':
            if (primorial) return kApPrimorial;
            // Comparing with 0 also works for a negative odd base, whose remainder is -1 and not
            // 1.
            return base % 2 == 0 ? kApEvenBase : kApOddBase;
        case 'P':
            return TypePM(true, mode);
        case 'M':
            return TypePM(false, mode);
        default:
            break;
    }
    for (const LetterForms& forms : kLetterForms) {
        if (forms.letter != type) continue;
        // The primorial bit goes before the doubling bit. The primorial rows already go on by
        // factors of 2, having no exponent to raise, so bit 0x400 has nothing to add to them.
        if (primorial) return forms.primorial;
        return Has(mode, kNewPGenDoubleK) ? forms.doubled : forms.base;
    }
    // Letters are matched with their case, so 'p' ends here, and so does a blank, which the header
    // scan accepts as a type character.
    throw ReaderError("Unknown NewPGen sieve Type");
}
