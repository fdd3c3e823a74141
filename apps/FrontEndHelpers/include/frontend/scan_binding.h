// The front ends' binding of the scanner library: the suite's binding
// (binding/ScanFwd.h), loaded on the first forwarder call, one forwarder per
// entry. What the front ends call through it: ScanFwd_OpenLib2 with
// kFrontEndCallerId, ScanFwd_ApplyDataProcessing(1), ScanFwd_OpenScanner,
// ScanFwd_CloseLib, ScanFwd_InquiryPage (page 0xC1), ScanFwd_Read and
// ScanFwd_GetScannerNameToDisplay.
//
// A missing library or entry answers the binding's failure: -111 for API
// results (also for ScanFwd_InquiryPage and ScanFwd_Read, where 0 would read
// as a page or an image read that worked), E_FAIL for the display name, and
// nothing happens for ScanFwd_ApplyDataProcessing. The loader reports false
// with error 127 when an entry of the library's fixed set is missing; the
// display name and the entries of newer library versions may be missing
// without that.
#pragma once

#include <string_view>

#include "binding/ScanFwd.h"

namespace qln::frontend {

// Tells the scanner library which family of programs calls it (40 characters).
inline constexpr char kFrontEndCallerId[] = "SPANLAR FRONT END CALIBRATION OR SHARING";
static_assert(std::string_view(kFrontEndCallerId).size() == 40);

}  // namespace qln::frontend
