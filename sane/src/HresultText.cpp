/*
 * Looks a result code up in a fixed table and returns an English message as a view of a string
 * literal, so the text needs no freeing and stays valid for the life of the program.
 */
#include "qlnsane/HresultText.h"

#include <array>

namespace qln::sane {
namespace {

struct HresultEntry {
  HRESULT code;
  std::string_view text;
};

// The array deduces its size from the initialisers, so a new entry needs no count changed.
constexpr std::array kTexts{
    HresultEntry{E_INVALIDARG, "The parameter is incorrect."},
    HresultEntry{E_FAIL, "Unspecified error"},
    HresultEntry{E_NOTIMPL, "Not implemented"},
    HresultEntry{E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    HresultEntry{HR_NOT_READY, "The device is not ready."},
    HresultEntry{HresultFromWin32(ERROR_LOCK_VIOLATION),
                 "The process cannot access the file because another process has locked a portion of the file."},
    HresultEntry{HresultFromWin32(ERROR_NOT_LOCKED), "The segment is already unlocked."},
    HresultEntry{HresultFromWin32(ERROR_NO_MORE_ITEMS), "No more data is available."},
    HresultEntry{STG_E_INVALIDFUNCTION, "Unable to perform requested operation."},
    HresultEntry{STG_E_ACCESSDENIED, "Access Denied."},
    HresultEntry{WIA_ERROR_PAPER_EMPTY, "There are no documents in the document feeder."},
    HresultEntry{WIA_STATUS_END_OF_MEDIA, "There are no more pages to scan."},
    HresultEntry{HR_INVALID_HANDLE, "The handle is invalid."},
    HresultEntry{HR_GEN_FAILURE, "A device attached to the system is not functioning."},
    HresultEntry{HR_NOT_SUPPORTED, "The request is not supported."},
};

}  // namespace

std::string_view HresultText(HRESULT hr) {
  for (const HresultEntry& e : kTexts) {
    if (e.code == hr) return e.text;
  }
  // A code that is not in the table gives an empty view whose data() is null; test empty() before
  // using it as a C string.
  return {};
}

}  // namespace qln::sane
