// Special-flash files a client saves all areas into, or restores them from
// (READ / WRITE BUFFER 0xE6 of a pipeline scanner): a sequence of blocks,
// each a 32-bit little-endian size and that many bytes; a file of eAll holds
// the blocks of areas 0, 1, 2, 3 and 15 in this order.
//
// Paths a client hands over in a buffer are accepted only from a caller in
// test-suite mode and only inside the product data folder
// (IsClientPathAllowed). A saved file is replaced atomically.
#pragma once
#include <string>

#include "specialflash/sf_transfer.h"

namespace qln::lowlevel::sf {

// True when `path` names a place inside `allowedFolder` (after resolving
// "." / ".." and links of the existing part) and the caller is in test-suite mode.
bool IsClientPathAllowed(const std::string& path, bool testSuiteMode, const std::string& allowedFolder);

// Largest block accepted from a file (bounded before anything is allocated).
inline constexpr uint32_t kMaxFileBlock = 16u * 1024u * 1024u;

// Results: 0; the last block's result for eAll (1 when it was empty on
// reading); -115 for file errors; transfer results as they come.
int ReadFromFileToSpecialFlash(CSpecialFlashTransfer& transfer, int area, const std::string& path);
int WriteSpecialFlashToFile(CSpecialFlashTransfer& transfer, int area, const std::string& path);

}  // namespace qln::lowlevel::sf
