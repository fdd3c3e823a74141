// The library's process-wide start-up and shutdown.
//
// There is no library entry point on Linux that may safely do this work, so
// the first exported entry starts the library (once, whichever thread comes
// first) and the process's exit or the library's unload undoes it. The unload
// step never talks to a scanner and never waits for a thread: the last
// scanCloseLib has already done that work; what a client left open is given
// back to the other processes through the shared reservation storage only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lowlevel/settings/library_ini.h"
#include "lowlevel/settings/settings_ini.h"

namespace qln::lowlevel::api {

// Environment variable naming the library's ini file (full path); tests and
// installations that keep the file elsewhere set it.
inline constexpr const char* kIniPathVariable = qln::lowlevel::kLibraryIniPathVariable;
// File name of the ini file beside the library.
inline constexpr const char* kIniFileName = qln::lowlevel::kLibraryIniFileName;

// Notes this process's id, reserves the library for a running firmware
// programmer, and frees the library and unit reservations of processes that
// have ended (the library opens, the simulated one too).
void RefreshReservations();

// Settings read once at start-up from the library's ini file.
struct LibrarySettings {
    uint32_t logDays = 30;               // [LOG] Days, above 99 -> 30
    int udpBufferSizeMb = 32;            // [UDP] BufferSize, below 1 -> 32
    int udpTestBeforeScan = 1;           // [UDP] TestBeforeScan
    int minScanSizeMb = 10;              // [IP] MIN_SCAN_SIZE_MB
    std::string autoIp = "169.254.";     // [IP] AutoIP
    std::string autoMask = "255.255.0.0";  // [IP] AutoMask
    std::string autoAdapterTypes = ",6,";  // [IP] AutoAdapterType framed by commas
    int traceLevel = 0;                  // [LOG] TRACELEVEL / GLOBAL_ENABLE
    int colourFringe = 0;                // [IMAGE_PROCESSING] CFR: 0 default, 1 off, 2 low, 3 high
    bool liveAlignmentOff = false;       // [IMAGE_PROCESSING] LA
    bool lcmOff = false;                 // [IMAGE_PROCESSING] LCM
};

// Reads the settings from an ini file (a missing file gives the defaults).
LibrarySettings ReadLibrarySettings(const std::string& iniPath);

// Starts the library once per process; true when it is started. A start-up
// that failed (the reservation storage could not be made) is tried again by
// the next entry.
bool EnsureLibraryStarted();
bool LibraryStarted();

const LibrarySettings& GetLibrarySettings();
// Full path of the library's ini file: $QLN_LOWLEVEL_INI, else kIniFileName
// in the system's configuration folder (plat::SystemConfigFolder(), /etc/qln)
// when it is there and only its owner (root or this user) may change it,
// else kIniFileName in the folder of the library (or of the program that
// links it statically).
const std::string& LibraryIniPath();
// The same path computed now (LibraryIniPath keeps the one of the start-up).
std::string ComputeLibraryIniPath();
std::string LibraryFilePath();

// The unload work (also run at the process's exit).
void ShutdownLibrary();

// Network adapters' physical addresses, in the system's order. The default
// lists the interfaces of the machine; tests install a list of their own.
using AdapterAddressSource = std::function<bool(std::vector<ReservationKey>& addresses)>;
void SetAdapterAddressSource(AdapterAddressSource source);

// The Ethernet reservation key of this machine: the shared one when some
// process has made it, else made now (stored key matching an adapter, first
// adapter, or the tick count) and stored in the reservation storage and in
// Settings.ini. Returns the process's copy.
const uint8_t* GetReservationKeyImpl();

// "HH:MM:SS" and "MM/DD/YY" of the local time, as the trace writes them.
std::string TraceTime();
std::string TraceDate();

}  // namespace qln::lowlevel::api
