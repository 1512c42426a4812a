#include "layout/number_parsing.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace zelvo::pamrix {

namespace {

// White space as isspace() sees it in the "C" locale.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[noreturn]] void throwInvalidFloat() { throw std::invalid_argument("invalid stof argument"); }
[[noreturn]] void throwFloatRange() { throw std::out_of_range("stof argument out of range"); }

// True when the text [first, last), which converted to the subnormal value,
// does not denote that value exactly: strtof reports such an underflow as a
// range error. Judged through the correctly rounded double, which equals the
// float only when the text is exact (or within half a double ulp of it).
bool inexactSubnormal(const char* first, const char* last, std::chars_format format, float value) {
    double wide = 0.0;
    const auto result = std::from_chars(first, last, wide, format);
    return result.ec != std::errc() || static_cast<double>(value) != wide;
}

} // namespace

int32_t parseIntField(const std::string& text) {
    // Hand-written rather than strtol: the result must not depend on the
    // platform's long width or on the current locale.
    const size_t length = text.size();
    size_t i = 0;
    while (i < length && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || !isDigit(text[i])) throw std::invalid_argument("invalid stoi argument");

    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1; // magnitude of INT32_MIN
    int64_t magnitude = 0;
    bool overflow = false;
    for (; i < length && isDigit(text[i]); ++i) {
        if (overflow) continue; // consume the remaining digits, as strtol does
        magnitude = magnitude * 10 + (text[i] - '0');
        overflow = magnitude > kLimit;
    }
    if (overflow || (!negative && magnitude == kLimit)) throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

float parseFloatField(const std::string& text) {
    // std::from_chars is locale-independent by definition; white space, the
    // sign and the "0x" prefix, which it does not take, are handled here.
    // The text ends at its first NUL, as it would for strtof.
    const char* position = text.c_str();
    const char* const last = position + std::strlen(position);
    while (position < last && isCSpace(*position)) ++position;
    bool negative = false;
    if (position < last && (*position == '+' || *position == '-')) {
        negative = *position == '-';
        ++position;
    }
    // from_chars would accept a second '-'; strtof takes one sign only.
    if (position < last && (*position == '+' || *position == '-')) throwInvalidFloat();

    // "0x" starts a hexadecimal number only when a hex digit follows (after
    // an optional point); otherwise the number is the "0" before the x.
    std::chars_format format = std::chars_format::general;
    const ptrdiff_t available = last - position;
    if (available >= 3 && position[0] == '0' && (position[1] == 'x' || position[1] == 'X') &&
        (isHexDigit(position[2]) || (position[2] == '.' && available >= 4 && isHexDigit(position[3])))) {
        format = std::chars_format::hex;
        position += 2;
    }

    float value = 0.0f;
    const auto [end, error] = std::from_chars(position, last, value, format);
    if (error == std::errc::invalid_argument) throwInvalidFloat();
    // Overflow, and underflow to zero.
    if (error == std::errc::result_out_of_range) throwFloatRange();
    if (std::fpclassify(value) == FP_SUBNORMAL && inexactSubnormal(position, end, format, value)) throwFloatRange();
    return negative ? -value : value;
}

} // namespace zelvo::pamrix
