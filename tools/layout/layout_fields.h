// Which field of a layout info string cannot be read, for the tools'
// messages when the library rejects a string: the library's own text says
// what failed ("invalid stoi argument"), this says where.
#pragma once

#include <string>

namespace pamrix_tools {

// "" when every field the string's version calls for is there and starts
// with a number; otherwise, for example,
//   field 3 (facet count) "x" is not a number
//   the string ends before field 12 (facet 2 type)
std::string unreadableLayoutField(const std::string& layout);

} // namespace pamrix_tools
