// The e, f and g conversions: exact decimal digits of a double, rounded
// half up, laid out in exponent form (d.dddE+ddd) or fixed form.
//
// How the conversion works. A finite double is exactly m * 2^E, with m an
// integer below 2^53 and E between -1074 and 971, so its decimal expansion
// is finite and every digit of it can be had exactly with integers. We never
// need more than seventeen of them: the value is rounded at the last printed
// digit or at the sixteenth significant digit, whichever comes first, and
// rounding half up only asks whether the digit just after that place is 5 or
// more (the expansion being exact, that is the same as asking whether the
// remainder is at least half a unit there). Every printed digit after the
// sixteenth significant one is therefore 0.
//
// So the conversion first finds the decimal exponent e (10^e <= v < 10^(e+1))
// and the head H = floor(v / 10^(e-16)), an integer of seventeen digits that
// holds every digit the value can show. An estimate of e from the binary
// exponent (floor(b * log10 2) with 2^b <= v < 2^(b+1)) is off by at most one,
// and H tells: it must have 17 digits, 18 means e is one higher, and the
// estimate is corrected once. H itself is computed with a small fixed-size
// big number: m is shifted left by E when E > 0 and multiplied by 10^(16-e)
// when that is positive (exact products), then shifted right by -E and
// divided by 10^(e-16) in steps of 10^9 (floor divisions, which nest
// exactly: floor(floor(x / a) / b) = floor(x / (a * b))). Rounding at a place
// is then plain 64-bit arithmetic on H, and a carry into a new leading digit
// shows as one more digit in the result.
//
// What bounds the cost. The big number never exceeds about 1130 bits: the
// largest products are m * 2^971 (1024 bits) and, for the smallest values,
// m * 10^340 with a small m; 40 limbs of 32 bits hold either. One conversion
// is at most a 1024-bit shift, about 38 multiplications or divisions by 10^9
// over at most 40 limbs, and one retry of that when the exponent estimate
// was low: a few thousand word operations in the worst case, a few dozen
// for values of everyday size. Layout is linear in the text, at most 127
// characters.
//
// Choices of this engine: infinity prints INF (with - when negative) and a
// NaN prints NAN, each padded like any number; the sign bit decides the -,
// so -0.0 prints -0.000000. A precision too large for the 128-byte buffer
// is lowered to the largest one whose text fits in 127 characters: in
// exponent form 120 (119 when negative); in fixed form 126 less the sign
// and the integer digits (for g, the text before its trailing zeros go).
#include "float_text.h"

#include <algorithm>
#include <array>

namespace qorn {
namespace {

constexpr std::array<std::uint64_t, 20> power_of_ten = [] {
    std::array<std::uint64_t, 20> p{};
    std::uint64_t v = 1;
    for (auto& x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

constexpr int head_digits = 17;  // the digits the head holds: 16 and a rounding digit
constexpr int last_significant = 15;  // the 16th significant digit lies 15 places below e
constexpr int max_text = static_cast<int>(conversion_buffer_size) - 1;

// A non-negative big integer, least significant limb first.
constexpr int limb_capacity = 40;
struct Big {
    std::array<std::uint32_t, limb_capacity> limb;
    int size;  // limbs in use; the top one is non-zero
};

void trim(Big& b) {
    while (b.size > 0 && b.limb[b.size - 1] == 0) --b.size;
}

void big_set(Big& b, std::uint64_t v) {
    b.size = 0;
    while (v != 0) {
        b.limb[b.size++] = static_cast<std::uint32_t>(v);
        v >>= 32;
    }
}

// The capacity checks below cannot fire for the operands of head_of (see the
// bound above); they only keep every write inside the limbs.
void big_shift_left(Big& b, int bits) {
    if (b.size == 0 || bits <= 0) return;
    int words = bits / 32;
    int rest = bits % 32;
    int new_size = b.size + words + 1;
    if (new_size > limb_capacity) return;
    b.limb[b.size + words] = 0;
    for (int i = b.size - 1; i >= 0; --i) {
        std::uint64_t wide = static_cast<std::uint64_t>(b.limb[i]) << rest;
        b.limb[i + words + 1] |= static_cast<std::uint32_t>(wide >> 32);
        b.limb[i + words] = static_cast<std::uint32_t>(wide);
    }
    for (int i = 0; i < words; ++i) b.limb[i] = 0;
    b.size = new_size;
    trim(b);
}

void big_shift_right(Big& b, int bits) {
    int words = bits / 32;
    int rest = bits % 32;
    if (words >= b.size) {
        b.size = 0;
        return;
    }
    int n = b.size - words;
    for (int i = 0; i < n; ++i) {
        std::uint64_t wide = b.limb[i + words];
        if (i + words + 1 < b.size) wide |= static_cast<std::uint64_t>(b.limb[i + words + 1]) << 32;
        b.limb[i] = static_cast<std::uint32_t>(wide >> rest);
    }
    b.size = n;
    trim(b);
}

void big_multiply(Big& b, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < b.size; ++i) {
        std::uint64_t t = static_cast<std::uint64_t>(b.limb[i]) * factor + carry;
        b.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    if (carry != 0 && b.size < limb_capacity) b.limb[b.size++] = static_cast<std::uint32_t>(carry);
}

void big_divide(Big& b, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = b.size - 1; i >= 0; --i) {
        std::uint64_t current = (remainder << 32) | b.limb[i];
        b.limb[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim(b);
}

// floor(m * 2^e2 / 10^low) into head; false when it is 10^18 or more.
bool scaled_floor(std::uint64_t m, int e2, int low, std::uint64_t& head) {
    Big b;
    big_set(b, m);
    big_shift_left(b, e2);
    for (int k = -low; k > 0; k -= 9) big_multiply(b, static_cast<std::uint32_t>(power_of_ten[std::min(k, 9)]));
    if (e2 < 0) big_shift_right(b, -e2);
    for (int k = low; k > 0; k -= 9) big_divide(b, static_cast<std::uint32_t>(power_of_ten[std::min(k, 9)]));
    if (b.size > 2) return false;
    std::uint64_t v = b.size == 0 ? 0 : b.limb[0];
    if (b.size == 2) v |= static_cast<std::uint64_t>(b.limb[1]) << 32;
    if (v >= power_of_ten[18]) return false;
    head = v;
    return true;
}

int digit_count(std::uint64_t v) {
    int n = 1;
    while (n < 20 && v >= power_of_ten[n]) ++n;
    return n;
}

int floor_divide(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int bit_length(std::uint64_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The exact digits of a magnitude: head = floor(v / 10^low), seventeen
// digits with the leading one at position exponent. Zero has head 0 and
// exponent 0.
struct Exact {
    std::uint64_t head;
    int low;
    int exponent;
};

Exact exact_digits(std::uint64_t m, int e2) {
    if (m == 0) return {0, 0, 0};
    int b = bit_length(m) - 1 + e2;
    int guess = floor_divide(b * 78913, 1 << 18);  // floor(b * log10 2), or one less
    for (int tries = 0; tries < 4; ++tries) {
        int low = guess - (head_digits - 1);
        std::uint64_t head = 0;
        if (!scaled_floor(m, e2, low, head) || head >= power_of_ten[head_digits]) {
            ++guess;
            continue;
        }
        if (head < power_of_ten[head_digits - 1]) {
            --guess;
            continue;
        }
        return {head, low, guess};
    }
    return {0, 0, 0};  // not reached: the estimate is off by one at most
}

// A rounded magnitude: its digits, most significant first, the last one at
// position low (so the value is digits * 10^low); no digits for zero.
struct Rounded {
    std::array<char, 20> digit;
    int count;
    int low;

    // Position of the leading digit: the exponent after rounding.
    int top() const { return count == 0 ? 0 : low + count - 1; }
    char at(int position) const {
        if (position < low || position >= low + count) return '0';
        return digit[static_cast<std::size_t>(count - 1 - (position - low))];
    }
};

// Rounds half up so that the last kept digit lies at position place, which
// is at least the 16th significant digit's position.
Rounded round_at(const Exact& x, int place) {
    Rounded r{};
    r.low = place;
    if (x.head == 0) return r;
    int below = place - 1 - x.low;  // digits of the head under the rounding digit
    std::uint64_t n = below < 19 ? x.head / power_of_ten[static_cast<std::size_t>(below)] : 0;
    std::uint64_t q = n / 10 + (n % 10 >= 5 ? 1 : 0);
    if (q == 0) return r;
    r.count = digit_count(q);
    for (int i = r.count - 1; i >= 0; --i) {
        r.digit[static_cast<std::size_t>(i)] = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    return r;
}

struct Text {
    char* at;
    int length;
    void put(char c) { at[length++] = c; }
};

int fixed_whole_digits(const Rounded& r) { return r.count == 0 || r.top() < 0 ? 1 : r.top() + 1; }

// Integer digits, then the point and precision digits; a value below 1 is a
// single 0 and always keeps its point.
void lay_fixed(Text& t, const Rounded& r, int precision) {
    bool below_one = r.count == 0 || r.top() < 0;
    if (below_one) {
        t.put('0');
    } else {
        for (int k = r.top(); k >= 0; --k) t.put(r.at(k));
    }
    if (precision > 0 || below_one) t.put('.');
    for (int k = -1; k >= -precision; --k) t.put(r.at(k));
}

void drop_trailing_zeros(Text& t) {
    bool has_point = false;
    for (int i = 0; i < t.length; ++i) has_point = has_point || t.at[i] == '.';
    if (!has_point) return;
    while (t.at[t.length - 1] == '0') --t.length;
    if (t.at[t.length - 1] == '.') --t.length;
}

void lay_exponent(Text& t, const Rounded& r, int precision) {
    int top = r.top();
    t.put(r.at(top));
    if (precision > 0) t.put('.');
    for (int k = 1; k <= precision; ++k) t.put(r.at(top - k));
    t.put('E');
    t.put(top < 0 ? '-' : '+');
    int magnitude = top < 0 ? -top : top;
    std::array<char, 8> reversed{};
    int n = 0;
    do {
        reversed[static_cast<std::size_t>(n++)] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n < 3) reversed[static_cast<std::size_t>(n++)] = '0';
    while (n > 0) t.put(reversed[static_cast<std::size_t>(--n)]);
}

void put_letters(Text& t, const char* w) {
    while (*w != 0) t.put(*w++);
}

}  // namespace

std::size_t double_text(char* text, std::uint64_t bits, std::uint8_t conversion, bool has_precision,
                        std::uint16_t precision) {
    Text t{text, 0};
    bool negative = (bits >> 63) != 0;
    int sign = negative ? 1 : 0;
    auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        if (fraction != 0) {
            put_letters(t, "NAN");
        } else {
            if (negative) t.put('-');
            put_letters(t, "INF");
        }
        text[t.length] = 0;
        return static_cast<std::size_t>(t.length);
    }
    std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int e2 = biased == 0 ? -1074 : biased - 1075;
    Exact x = exact_digits(m, e2);
    int p = has_precision ? precision : 6;
    if (negative) t.put('-');

    bool exponent_form = conversion == 'e' || (conversion == 'g' && (x.exponent >= 5 || x.exponent <= -5));
    if (!exponent_form) {
        Rounded r = round_at(x, std::max(-p, x.exponent - last_significant));
        if (r.top() < 20) {
            // Lowering the precision can only move the rounding place when the
            // value is far below 1, so the integer digits stay put.
            for (int tries = 0; tries < 3; ++tries) {
                int whole = fixed_whole_digits(r);
                if (sign + whole + 1 + p <= max_text) break;
                p = max_text - sign - whole - 1;
                r = round_at(x, std::max(-p, x.exponent - last_significant));
            }
            lay_fixed(t, r, p);
            if (conversion == 'g') drop_trailing_zeros(t);
            text[t.length] = 0;
            return static_cast<std::size_t>(t.length);
        }
    }
    p = std::min(p, max_text - 7 - sign);  // d . digits E sign ddd
    Rounded r = round_at(x, std::max(x.exponent - p, x.exponent - last_significant));
    lay_exponent(t, r, p);
    text[t.length] = 0;
    return static_cast<std::size_t>(t.length);
}

}  // namespace qorn
