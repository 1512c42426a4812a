// The process-wide text of the last failed context creation, read through
// get_last_error_details with the context handle -1.
#pragma once

#include <string>

namespace zelvo::pamrix {

void setCreationErrorText(const char* text) noexcept;
void clearCreationErrorText() noexcept;
std::string creationErrorText();

} // namespace zelvo::pamrix
