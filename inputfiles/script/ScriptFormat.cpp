// The printf-like text formatting of SETS and ARSETS: %d %x %X %s %% over ';'-separated
// arguments, and C escapes.
#include <cstring>
#include <vector>

#include "inputfiles/script/ScriptFile.h"
#include "inputfiles/script/ScriptText.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

// Escapes written as \x take at most this many hexadecimal digits; further ones stay text.
constexpr int kMaxHexDigits = 19;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The hexadecimal digits at p read as a 32-bit long does, saturating at 2^31 - 1, so that an
// escape gives the same byte as where long has 32 bits; p moves past them.
long Strtol32Hex(const char*& p) {
    constexpr long kMax = 0x7FFFFFFF;
    long value = 0;
    for (int digits = 0; digits < kMaxHexDigits && script::IsHexDigit(*p); ++digits, ++p)
        value = value > (kMax - HexValue(*p)) / 16 ? kMax : value * 16 + HexValue(*p);
    return value;
}

// The escape after a backslash at p (p at the character after it); p moves past it.
char Escape(const char*& p) {
    const char c = *p;
    switch (c) {
        case 'a': ++p; return '\a';
        case 'b': ++p; return '\b';
        case 'f': ++p; return '\f';
        case 'n': ++p; return '\n';
        case 'r': ++p; return '\r';
        case 't': ++p; return '\t';
        case 'v': ++p; return '\v';
        default: break;
    }
    if ((c == 'x' || c == 'X') && script::IsHexDigit(p[1])) {
        ++p;
        return static_cast<char>(Strtol32Hex(p) & 0xFF);
    }
    if (IsOctalDigit(p[0]) && IsOctalDigit(p[1]) && IsOctalDigit(p[2])) {
        const int value = (p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0');
        p += 3;
        return static_cast<char>(value & 0xFF);
    }
    ++p;
    return c;  // \" \' \? \\ and every other character stand for themselves
}

// The arguments after the first ';' that no backslash precedes (that ';' ends the format):
// separated by ';', empty ones skipped, blanks kept.
std::vector<std::string> SplitArguments(std::string& format) {
    std::vector<std::string> args;
    size_t at = 0;
    for (; at < format.size(); ++at)
        if (format[at] == ';' && (at == 0 || format[at - 1] != '\\')) break;
    if (at >= format.size()) return args;
    std::string rest = format.substr(at + 1);
    format.resize(at);
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t end = rest.find(';', pos);
        if (end == std::string::npos) end = rest.size();
        if (end > pos) args.push_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

}  // namespace

std::optional<std::string> ScriptFile::FormatText(const char* formatAndArguments) {
    std::string format = formatAndArguments ? formatAndArguments : "";
    const std::vector<std::string> args = SplitArguments(format);
    size_t nextArg = 0;
    std::string out;
    // Every piece goes through here, so the text never grows past the bound.
    auto append = [&](const char* piece, size_t n) {
        if (n > kMaxTextLength - out.size()) {
            script::Error("Script-Error: Text too long on line %d\n", L());
            return false;
        }
        out.append(piece, n);
        return true;
    };
    auto appendChar = [&](char c) { return append(&c, 1); };
    const char* p = format.c_str();
    while (*p) {
        if (*p == '\\') {
            ++p;
            if (!*p) {
                if (!appendChar('\\')) return std::nullopt;  // a backslash at the very end stays
                break;
            }
            if (!appendChar(Escape(p))) return std::nullopt;
            continue;
        }
        if (*p != '%' || !p[1]) {
            // a '%' at the very end stays, like a trailing backslash
            if (!appendChar(*p++)) return std::nullopt;
            continue;
        }
        const char type = p[1];
        p += 2;
        if (type == '%') {
            if (!appendChar('%')) return std::nullopt;
            continue;
        }
        if (nextArg >= args.size()) {
            script::Error("Script-Error: Not enough arguments in string on line %d\n", L());
            return std::nullopt;
        }
        const String arg(args[nextArg++].c_str());
        if (type == 'd' || type == 'x' || type == 'X') {
            Integer value;
            if (!Evaluate(arg, &value, table)) {
                script::Error("Script-Error: Couldn't evaluate argument on line %d\nPossibly a number "
                              "too big for alloca version of GMP\n",
                              L());
                return std::nullopt;
            }
            std::string digits = script::IntegerText(value, type == 'd' ? 10 : 16);
            if (type == 'X')
                for (char& c : digits)
                    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
            if (!append(digits.data(), digits.size())) return std::nullopt;
        } else if (type == 's') {
            if (!SymbolExists(table, arg, SYM_ANY)) {
                if (!append(arg.data, arg.length)) return std::nullopt;
                continue;
            }
            String text;
            if (!GetStrVar(table, arg, &text)) {
                script::Error("Script-Error: Invalid argument (variable not a string, but used an %%s) "
                              "%d\n",
                              L());
                return std::nullopt;
            }
            if (!append(text.data, text.length)) return std::nullopt;
        } else {
            script::Error("Script-Error: Invalid argument type (do not know how to handle a %%%c) on "
                          "line %d\n",
                          type, L());
            return std::nullopt;
        }
    }
    return out;
}
