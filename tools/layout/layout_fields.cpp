#include "layout/layout_fields.h"

#include <cstdlib>
#include <vector>

namespace pamrix_tools {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text starts with a number the way the library reads fields:
// white space, an optional sign, then digits (integers), or for real
// numbers also a point before digits, "inf" or "nan".
bool startsWithNumber(const std::string& text, bool integer) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size()) return false;
    if (isDigit(text[i])) return true;
    if (integer) return false;
    if (text[i] == '.') return i + 1 < text.size() && isDigit(text[i + 1]);
    const std::string rest = text.substr(i, 3);
    std::string lower;
    for (char c : rest) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "inf" || lower == "nan";
}

const char* const kFacetFields[] = {"type",          "source x",          "source y",
                                    "source width",  "source height",     "destination x",
                                    "destination y", "destination width", "destination height"};

} // namespace

std::string unreadableLayoutField(const std::string& layout) {
    if (layout.empty() || layout[0] != 'v') return "";
    std::vector<std::string> fields;
    for (size_t start = 1;;) {
        const size_t comma = layout.find(',', start);
        fields.push_back(layout.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos || comma + 1 == layout.size()) break;
        start = comma + 1;
    }
    size_t at = 0; // index of the next field to read
    std::string problem;
    // Reads the next field; false (with the problem set) when it is missing
    // or does not start with a number.
    const auto read = [&](const std::string& name, bool integer, double& value) {
        const std::string label = "field " + std::to_string(at + 1) + " (" + name + ")";
        if (at >= fields.size()) {
            problem = "the string ends before " + label;
            return false;
        }
        const std::string& text = fields[at++];
        if (!startsWithNumber(text, integer)) {
            problem = label + " \"" + text + "\" is not a number";
            return false;
        }
        value = std::strtod(text.c_str(), nullptr);
        return true;
    };
    double version = 0.0, value = 0.0, count = 0.0;
    if (!read("version", false, version)) return problem;
    if (version >= 2.0 && version < 3.0) {
        if (!read("camera tilt", false, value) || !read("corridor mode", true, value)) return problem;
    } else if (!(version >= 1.0 && version < 2.0)) {
        return "";
    }
    if (!read("facet count", true, count)) return problem;
    for (int facet = 1; facet <= static_cast<int>(count) && facet < 1000; ++facet) {
        for (const char* field : kFacetFields) {
            const bool integer = field == kFacetFields[0];
            if (!read("facet " + std::to_string(facet) + " " + field, integer, value)) return problem;
        }
    }
    return "";
}

} // namespace pamrix_tools
