// printf-style formatting into a std::string, for the trace and log texts of
// the transports.
#pragma once

#include "platform/text_format.h"

namespace qln::transport {

using plat::Format;

}  // namespace qln::transport
