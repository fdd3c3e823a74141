// A file-backed stand-in for the registry.
//
// Keys are backslash-separated paths below a root (HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER), compared without regard to case as the platform does.
// Values are typed: text (kRegSz), expandable text (kRegExpandSz), binary
// (kRegBinary) and 32-bit numbers (kRegDword). Text values are stored with
// exactly the bytes given (a terminating zero is part of the data when the
// writer passed it), so readers see the same sizes as on the platform.
//
// Views: with kKeyWow64_32Key a path below "Software\" is read from the
// "Software\WOW6432Node\" branch, as the 32-bit view of a 64-bit machine does;
// kKeyWow64_64Key and no flag read the path as given.
//
// The 32-bit view applies to HKEY_LOCAL_MACHINE only; HKEY_CURRENT_USER\Software
// is shared between the views.
//
// Each root lives in one file (StoreFile): "HKLM.reg" in RegistryFolder(), and
// "HKCU.reg" in the user's own data folder (<UserAppDataFolder()>/qln/registry),
// or in RegistryFolder() as well under QLN_ROOT. Every write replaces the file
// atomically under an advisory lock ("<file>.lock"), so concurrent writers in
// different processes never lose each other's changes. A damaged file reads as
// empty, writes one line to stderr and is never a crash; writes to it are refused
// with kErrorBadFormat rather than throwing away what it still holds.
//
// Results are the platform's status numbers (winerror.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::registry {

enum class Root { LocalMachine, CurrentUser };

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWow64_64Key = 0x100;
inline constexpr uint32_t kKeyWow64_32Key = 0x200;

// Path of the file that holds a root's keys.
std::string StoreFile(Root root);

// Does the key exist? (kErrorSuccess / kErrorFileNotFound)
long OpenKey(Root root, const std::string& path, uint32_t access);

// Reads a value. `size` is in/out as on the platform: on entry the capacity of
// `data` (data may be null to ask for the size), on return the stored size.
// kErrorFileNotFound: key or value missing; kErrorMoreData: stored size larger
// than the capacity (size tells the needed size, data untouched).
long QueryValue(Root root, const std::string& path, uint32_t access, const std::string& name,
                uint32_t* type, void* data, uint32_t* size);

// Name of the index-th sub key (in creation order). kErrorNoMoreItems past the
// last one; kErrorMoreData when the name does not fit in `capacity` characters
// plus the terminator; kErrorFileNotFound when the key is missing.
long EnumSubKey(Root root, const std::string& path, uint32_t access, uint32_t index,
                std::string& name, uint32_t capacity = 256);

// Name, type and raw data of the index-th value (in creation order; the default
// value has the empty name). kErrorNoMoreItems past the last one; kErrorMoreData
// when the name does not fit in `nameCapacity` characters plus the terminator;
// kErrorFileNotFound when the key is missing. `type` and `data` may be null.
long EnumValue(Root root, const std::string& path, uint32_t access, uint32_t index, std::string& name,
               uint32_t* type = nullptr, std::string* data = nullptr, uint32_t nameCapacity = 256);

// Writers (tests, installers, the emulator). Keys are created with their parents;
// SetValue creates its key. Key names must not hold control characters
// (kErrorInvalidParameter). DeleteKeyTree refuses the root itself.
long CreateKey(Root root, const std::string& path, uint32_t access = 0);
long SetValue(Root root, const std::string& path, uint32_t access, const std::string& name,
              uint32_t type, const void* data, uint32_t size);
long SetString(Root root, const std::string& path, uint32_t access, const std::string& name,
               const std::string& text, uint32_t type = kRegSz);  // stored with its terminating zero
long SetDword(Root root, const std::string& path, uint32_t access, const std::string& name, uint32_t value);
long DeleteValue(Root root, const std::string& path, uint32_t access, const std::string& name);
long DeleteKeyTree(Root root, const std::string& path, uint32_t access = 0);

}  // namespace plat::registry
