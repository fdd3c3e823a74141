// HRESULT values the backend answers and reports, with the Win32 error
// numbers they are made from. The driver's results keep the codes its
// imaging clients know, so one header holds them for every class.
#pragma once

#include <cstdint>

namespace qln::sane {

using HRESULT = std::int32_t;

inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr std::uint32_t ERROR_NOT_READY = 21;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_NOT_LOCKED = 158;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;

// Values above 0 become 0x8007xxxx with their low 16 bits; 0 and negative
// values (already HRESULTs) pass unchanged.
constexpr HRESULT HresultFromWin32(std::uint32_t error) {
  if (static_cast<HRESULT>(error) <= 0) return static_cast<HRESULT>(error);
  return static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
// The paper codes of the imaging facility: the feeder is empty (an error) and
// the end of the media (a success code).
inline constexpr HRESULT WIA_ERROR_PAPER_EMPTY = static_cast<HRESULT>(0x80210003u);
inline constexpr HRESULT WIA_STATUS_END_OF_MEDIA = static_cast<HRESULT>(0x00210001u);

inline constexpr HRESULT HR_NOT_READY = HresultFromWin32(ERROR_NOT_READY);            // 0x80070015
inline constexpr HRESULT HR_INVALID_HANDLE = HresultFromWin32(ERROR_INVALID_HANDLE);  // 0x80070006
inline constexpr HRESULT HR_GEN_FAILURE = HresultFromWin32(ERROR_GEN_FAILURE);        // 0x8007001F
inline constexpr HRESULT HR_NOT_SUPPORTED = HresultFromWin32(ERROR_NOT_SUPPORTED);    // 0x80070032

}  // namespace qln::sane
