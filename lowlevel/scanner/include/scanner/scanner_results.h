// Result values of the scanner object and its command thread (the API return
// codes that the scanner object itself produces; the transports add theirs).
#pragma once
#include <cstdint>

namespace qln::lowlevel {

inline constexpr int kScanOk = 0;
inline constexpr int kScanCheckCondition = 2;          // sense in the record's last ASC
inline constexpr int kScanCommandException = 5;        // a transport operation threw
inline constexpr int kScanDeviceLost = 8;              // device lost earlier; nothing sent
inline constexpr int kScanParameterError = -100;
inline constexpr int kScanInternalError = -115;
inline constexpr int kScanNoScanner = -117;
inline constexpr int kScanNetworkTimeout = -120;
inline constexpr int kScanRescanWhileOpen = -150;
inline constexpr int kScanNotOpen = -151;
inline constexpr int kScanUnknownHandle = -153;
inline constexpr int kScanLockFailed = -1001;
inline constexpr int kScanUnlockFailed = -1002;
inline constexpr int kScanThreadTimeout = -1003;       // the command thread did not answer in time
inline constexpr int kScanThreadUnusable = -1004;
inline constexpr int kScanConnectionLost = -1005;

inline constexpr int kHresultNotImplemented = static_cast<int>(0x80004001u);  // E_NOTIMPL
inline constexpr int kHresultFail = static_cast<int>(0x80004005u);            // E_FAIL
inline constexpr uint32_t kHresultLockFailed = 0x8007009Eu;  // what a failed device-lock wait reports
inline constexpr int kLastAscLockFailed = 158;

// A Windows error code in HRESULT form (facility Windows); 0 or less unchanged.
constexpr int HresultFromError(long error) {
    return error <= 0 ? static_cast<int>(error)
                      : static_cast<int>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

}  // namespace qln::lowlevel
