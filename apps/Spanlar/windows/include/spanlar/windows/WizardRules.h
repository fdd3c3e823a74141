// What the add-scanner wizard's pages decide, without their widgets: the
// sleep page's joining and its timer word, the Energy Star record of a first
// installation, the selection page's lines (local, discovered, installed,
// added by hand) and their texts, the advanced dialog's input and its checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spanlar/NetworkSettings.h"

namespace qln::lowlevel {
class CSettingsIni;
}

namespace qln::spanlar {

class CScannerDevice;
class DiscoveryList;

// ---- the sleep page ----

// The scanner's sleep timer word: bit 15 sleep enabled, bits 0-14 minutes.
inline constexpr uint16_t kSleepEnabledBit = 0x8000;
inline constexpr uint16_t kSleepMinutesMask = 0x7FFF;
inline constexpr uint16_t kSleepNotRead = 0xFFFF;
inline constexpr int kSleepDefaultMinutes = 15;
inline constexpr int kSleepMinutesMin = 1;
inline constexpr int kSleepMinutesMax = 60;

// What the page's add operation has learnt of the scanner.
struct SleepFacts {
    bool device = false;
    int energySaverTimer = 0;      // naEnergiSaverTimer
    bool energyStarFirstInstall = false;
    int family = 0;                // naSoftwareScannerFamily
    int readResult = 0;            // of ReadSleepTimer
    uint16_t value = kSleepNotRead;  // what the read left
    uint32_t convertedSense = 0;   // the last sense through scanAscAscq2QlnResult (failed reads)
};
struct SleepDecision {
    bool joins = false;
    int initialMinutes = kSleepDefaultMinutes;
    bool timerRead = false;  // the scanner answered the read
};
// The families whose sleep setting the wizard leaves alone.
bool SleepFamilyExcluded(int family);
SleepDecision DecideSleepPage(const SleepFacts& facts);

// The word the sleep page's Next writes, or none. "Do not sleep" clears
// bit 15 of the word just read; when that read fails nothing is written (the
// program would otherwise put in a setting it never read).
std::optional<uint16_t> SleepWordToWrite(bool sleepEnabled, int minutes, int initialMinutes, bool reread,
                                         uint16_t rereadValue);

// The stored ServiceID names this scanner: exactly the identification's
// first five characters (a longer stored text never matches).
bool ServiceIdMatches(const std::string& stored, const std::string& serviceId);
// True once for the scanner of the EnergyStarInfo record, whose key is then
// deleted.
bool IsEnergyStarFirstInstall(CScannerDevice* device);

// ---- the selection page ----

struct ScannerListItem {
    std::string Text;
    std::string Name;
    std::string Port;
    std::string HostName;
    std::string IP;
    std::string Serial;
    std::string Model;
    std::string Adapter;
    std::string Mask;
    bool Selectable = false;
};
using ScannerLines = std::vector<ScannerListItem>;

// The first line after `start` (-1: every line) whose Text is `text`; -1.
int FindItemText(const ScannerLines& lines, int start, const std::string& text);
// Equal when both can be chosen or neither; else the selectable one first
// (negative when `a` comes first).
int CompareItem(const ScannerListItem& a, const ScannerListItem& b);
// "<name> - Local", greyed.
void AddLocalLines(ScannerLines& lines, const std::vector<std::string>& localNames);
// The supported answers, one line per line text.
void AddDiscoveredLines(ScannerLines& lines, const DiscoveryList& results);
// Installed network scanners: a line with their IP or serial is greyed;
// others get a greyed line of their own unless their IP is "0.0.0.0".
void AddInstalledLines(ScannerLines& lines, lowlevel::CSettingsIni& settings);
// A scanner added by host name (`host` not empty) or by address (first
// octet in the highest byte), at `port`.
ScannerListItem ManualLine(const std::string& host, uint32_t address, unsigned port);
// The right-click box's text; the line's texts are shown as they are.
std::string InformationText(const ScannerListItem& line);
// What the sheet shows as the scanner's name: Name, else HostName.
std::string LineLabel(const ScannerListItem& line);
// Fills %1 (and %2) of a string of the table as plain text.
std::string FormatArgs(std::string text, const std::string& one, const std::string& two = {});

// ---- the advanced dialog ----

enum class AdvancedMode : int { Automatic = 0, ManualIp = 1, ManualHost = 2 };
// The ports' defaults are the network settings' own (spanlar/NetworkSettings.h).
inline constexpr int kDefaultDetectionPortValue = kDefaultDetectionPort;

struct AdvancedInput {
    AdvancedMode mode = AdvancedMode::Automatic;
    int detectionPort = kDefaultDetectionPortValue;
    int ipPort = kDefaultScanningPort;
    int hostPort = kDefaultScanningPort;
    std::string hostName;  // string 57774 at start
    uint32_t ipAddress = 0;
};
enum class AdvancedCheck { Ok, HostMissing, AddressMissing, PortOutOfRange };
// OK's checks in their order: the host name still the hint text (43), the
// address 0 (42), the selected mode's port outside 1..65535.
AdvancedCheck CheckAdvancedInput(const AdvancedInput& input, const std::string& hostHint);
// A port edit's text as a number; none when it is not one.
std::optional<int> ParsePortText(const std::string& text);
struct AdvancedResult {
    std::string host;
    int port = 0;
    uint32_t address = 0;
};
AdvancedResult GetAdvancedResult(const AdvancedInput& input);
// The address as text: DottedAddress of spanlar/NetworkSettings.h.

}  // namespace qln::spanlar
