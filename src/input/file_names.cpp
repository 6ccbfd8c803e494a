// File names between the command line and the file system. Windows hands
// a program its arguments in UTF-16 and opens files by UTF-16 names, while
// qorn keeps every name as bytes (FILENAME, diagnostics): the entry point
// turns each argument into UTF-8 and open_input turns a name back before
// it opens the file, so that every name the system can spell opens,
// whatever the ANSI code page.
//
// A Windows name may hold a surrogate without its partner. Such a unit is
// written as the three bytes UTF-8 would give its value (the form known as
// WTF-8), and read back into the same unit, so that even such a name
// survives the round trip.
#include <array>

#include "input.h"

namespace qorn {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// The lead bytes of the sequences longer than one byte: how many
// continuation bytes follow, the lead's own bits of the value, and the
// least value the length may carry (a smaller one is an overlong form).
struct Lead {
    unsigned first, last;
    std::size_t continuations;
    unsigned value_bits;
    char32_t least;
};
constexpr std::array<Lead, 3> leads{{
    {0xC2, 0xDF, 1, 0x1F, 0x80},
    {0xE0, 0xEF, 2, 0x0F, 0x800},
    {0xF0, 0xF4, 3, 0x07, 0x10000},
}};

// The code point of the sequence at text[at], and its length through
// `length`; a byte that starts no well-formed sequence (a stray
// continuation byte, an overlong form, a value past U+10FFFF, a sequence
// cut short) stands alone for U+FFFD. Surrogate values are taken, as the
// round trip needs.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    for (const Lead& l : leads) {
        if (lead < l.first || lead > l.last) continue;
        if (text.size() - at <= l.continuations) return replacement;
        char32_t c = lead & l.value_bits;
        for (std::size_t i = 1; i <= l.continuations; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80) return replacement;
            c = (c << 6) | (byte(at + i) & 0x3F);
        }
        if (c < l.least || c > 0x10FFFF) return replacement;
        length = l.continuations + 1;
        return c;
    }
    return replacement;
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view name) {
    std::string out;
    out.reserve(name.size() * 3);
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (is_high_surrogate(c) && i + 1 < name.size() && is_low_surrogate(name[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        }
        append_utf8(out, c);
    }
    return out;
}

std::u16string utf16_from_utf8(std::string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length;
        append_utf16(out, decode_utf8(name, i, length));
        i += length;
    }
    return out;
}

}  // namespace qorn
