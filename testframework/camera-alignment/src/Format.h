// printf-style formatting into a string for the log lines of the analysis.
#pragma once

#include "platform/text_format.h"

namespace qln::camalign {

using plat::Format;

}  // namespace qln::camalign
