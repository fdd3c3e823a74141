// The scanner library binding: one forwarder per entry of libQlnLowLevel64.so
// and the lazy loader behind them. Every suite deliverable compiles it in; the
// scanner wrapper and the test programs reach the scanner only through it.
//
// The library is loaded on the first forwarder call, by absolute path, never
// through a search path: from the folder ScanFwd_SetLibraryFolder named, else
// the running program's folder, else the folder of the module that holds the
// binding, else the package's library folder. A candidate is taken only when
// other users cannot have placed or changed it (plat::FindModule); every one
// passed over is logged once, with its reason. Each entry is then looked up
// by name. A forwarder calls its entry with its
// arguments unchanged; without the library or the entry it answers with the
// default of ScanFwdEntries.h, and the text and conversion forwarders fall back
// to the error tables (errors/ResultCodeConversion.h).
//
// Any thread may call any forwarder; only the load is serialised.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Callbacks handed through the binding unchanged (raw scan file, conversion).
using ScanFwdProc = void (*)();

// The library's callback record, passed by value: ten pointer-sized fields,
// then a 32-bit and a 16-bit field.
struct ScanFwdCallbacks {
    void* pointers[10];
    int32_t value32;
    int16_t value16;
};

#include "binding/ScanFwdEntries.h"

// File name of the scanner library in its folder.
inline constexpr const char kScanLibraryFileName[] = "libQlnLowLevel64.so";

// Windows error codes of the binding's last error.
inline constexpr int kScanFwdModuleNotFound = 126;
inline constexpr int kScanFwdProcNotFound = 127;

// Loads the library and binds every entry; true when the last error is 0
// afterwards. Only the forwarders call it (under the binding lock).
bool ScanFwd_LoadScanLibrary();
// Unloads; true also when nothing was loaded.
bool ScanFwd_FreeScanLibrary();
int ScanFwd_GetLastError();
// Stores the calling thread's errno as the last error and returns it.
int ScanFwd_SaveLastError();

// Folder the library is looked for first (absolute); empty: none. Takes
// effect at the next load.
void ScanFwd_SetLibraryFolder(const std::string& folder);
// The library loaded, else the one the next load would take; empty when none.
std::string ScanFwd_GetLibraryPath();

#define SCANFWD_DECLARE(suffix, entry, required, R, params, args, fallback) R ScanFwd_##suffix params;
#define SCANFWD_DECLARE_SPECIAL(suffix, entry, required)
SCANFWD_ENTRIES(SCANFWD_DECLARE, SCANFWD_DECLARE_SPECIAL)
#undef SCANFWD_DECLARE
#undef SCANFWD_DECLARE_SPECIAL

// Forwarders written out by hand.
void ScanFwd_ApplyDataProcessing(int on);
void ScanFwd_SetVedEruruReservationKey(int h, void* key);
// The library's key. Without the library or the entry: the six bytes of the
// binary value kScanFwdReservationKeyValue of the key kScanFwdReservationKeyPath
// below HKEY_CURRENT_USER, or kScanFwdDefaultReservationKey when that value
// is missing or not six bytes. Never null; the buffer stays valid.
inline constexpr std::size_t kScanFwdReservationKeySize = 6;
inline constexpr char kScanFwdReservationKeyPath[] = "Software\\Qln\\Spanlar\\ScannerBinding";
inline constexpr char kScanFwdReservationKeyValue[] = "ReservationKey";
inline constexpr std::array<unsigned char, kScanFwdReservationKeySize> kScanFwdDefaultReservationKey = {
    0x02, 0x51, 0x4C, 0x4E, 0x53, 0x46};
const unsigned char* ScanFwd_GetReservationKey();
int ScanFwd_setCallBacks(ScanFwdCallbacks callbacks);
// Without its entry: reads plain image data (data type 0, qualifier 0) and
// reports no metadata.
int ScanFwd_ReadImageAndMetaData(int h, int cycle, void* image, int imageLength, int* imageReceived, void* metadata,
                                 int metadataLength, int* metadataReceived);

// Conversions and texts; without their entry, the error tables.
uint32_t ScanFwd_ErrorReturnCode2QlnResult(int code);
uint32_t ScanFwd_AscAscq2QlnResult(int sense);
uint32_t ScanFwd_DiagnosticsErrorCode2QlnResult(int code);
uint32_t ScanFwd_GetErrorMessage(int sense, char* buffer, int length);
uint32_t ScanFwd_GetDiagnosticsErrorMessage(int code, char* buffer, int length);
uint32_t ScanFwd_GetErrorMessageFromQlnResult(uint32_t code, char* buffer, int length, int translate);
uint32_t ScanFwd_GetErrorNextErrorMessage(char* buffer, int length, int restart, int translate);
// Wide forms (UTF-16, lengths in characters); without their entry the narrow
// forwarder's text widened. The scanner handle goes only to the wide entry.
uint32_t ScanFwd_GetErrorMessageUnicode(int h, int sense, char16_t* buffer, int length);
uint32_t ScanFwd_GetDiagnosticsErrorMessageUnicode(int h, int code, char16_t* buffer, int length);
uint32_t ScanFwd_GetErrorMessageFromQlnResultUnicode(int h, uint32_t code, char16_t* buffer, int length,
                                                     int translate);
uint32_t ScanFwd_GetErrorNextErrorMessageUnicode(int h, char16_t* buffer, int length, int restart, int translate);

namespace scanfwd::testing {
// Unloads and forgets the last error, the folder and the fixed folders (tests only).
void ResetBinding();
// Replaces the folders looked in after ScanFwd_SetLibraryFolder's (the
// program's, the binding module's, the library folder) until ResetBinding.
void SetFixedFolders(std::vector<std::string> folders);
// Whether the entry of that name is bound.
bool IsBound(const char* entryName);
}  // namespace scanfwd::testing
