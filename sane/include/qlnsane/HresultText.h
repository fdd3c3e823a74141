// The English text of the HRESULTs the backend answers; empty for a code
// without one.
#pragma once

#include <string_view>

#include "qlnsane/hresult.h"

namespace qln::sane {

std::string_view HresultText(HRESULT hr);

}  // namespace qln::sane
