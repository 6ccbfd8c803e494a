// The text of the e, f and g conversions: the four words of an IEEE 754
// double turned into decimal digits and laid out in exponent or fixed form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorn {

// The conversion buffer of one numeric conversion: 127 characters and a NUL.
inline constexpr std::size_t conversion_buffer_size = 128;

// Writes the text of conversion 'e', 'f' or 'g' of the double with the given
// bits into text (conversion_buffer_size bytes) and returns its length, at
// most 127. Without a precision six digits follow the point; a precision
// whose text would not fit is lowered until it does.
std::size_t double_text(char* text, std::uint64_t bits, std::uint8_t conversion, bool has_precision,
                        std::uint16_t precision);

}  // namespace qorn
