#include "views/view_generator_base.h"

namespace zelvo::pamrix {

ViewGeneratorBase::~ViewGeneratorBase() = default;

} // namespace zelvo::pamrix
