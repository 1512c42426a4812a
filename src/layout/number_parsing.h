// Locale-independent text-to-number conversions with the semantics of
// std::stoi (base 10) and std::stof, raising this library's own messages on
// every platform:
//   - leading white space (' ', \t, \n, \v, \f, \r) is skipped, an optional
//     sign follows, and text after the number is ignored ("12abc" reads 12);
//   - no number at all throws std::invalid_argument
//     ("invalid stoi argument" / "invalid stof argument");
//   - a value outside int32, or a float that overflows an f32 or underflows
//     it (rounds to zero, or to a subnormal that is not exact), throws
//     std::out_of_range
//     ("stoi argument out of range" / "stof argument out of range").
// The floating-point form is what strtof accepts in the "C" locale: decimal,
// hexadecimal ("0x1.8p3"), "inf"/"infinity" and "nan"/"nan(...)". A locale the
// application has set (e.g. one with a decimal comma) does not change parsing.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo::pamrix {

int32_t parseIntField(const std::string& text);
float parseFloatField(const std::string& text);

} // namespace zelvo::pamrix
