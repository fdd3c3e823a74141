// The scanner library's keys of the scanning application's Settings.ini:
// the remote scanners the user entered, the Ethernet reservation key of this
// computer and the UDP port of the shared-scanner discovery. Every other key of
// the file belongs to the scanning application and is kept as it is on writes.
//
// A missing, unreadable or damaged file gives the defaults; a failed write
// gives false and leaves the file as it was.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qln::lowlevel {

using ReservationKey = std::array<uint8_t, 6>;

inline constexpr int kDefaultDetectionPort = 58169;

// A port number as a settings value holds it: optional blanks and sign, then
// digits; -1 when the text is not a number or the number is not 0-65535.
int ParsePortSetting(const std::string& text);

class CSettingsIni {
public:
    // Fixes the process-wide file path on first construction (GetSettingsIniPath).
    // When the data folder cannot be made, the path stays empty for this object
    // (defaults, failed writes) and the next construction tries again.
    CSettingsIni();

    // Reads [RemoteScanners] "Use" while the object's list is empty; returns the
    // number of listed scanners (positive numbers only).
    int LoadRemoteScannerList();
    // Positions are 1-based; a position outside the list names "Scanner0".
    std::string GetRemoteScannerSection(int position) const;
    std::string GetRemoteScannerValue(int position, const std::string& key) const;
    std::string GetRemoteScannerIp(int position) const { return GetRemoteScannerValue(position, "IP"); }
    std::string GetRemoteScannerHostName(int position) const { return GetRemoteScannerValue(position, "HostName"); }
    std::string GetRemoteScannerPort(int position) const { return GetRemoteScannerValue(position, "Port"); }
    std::string GetRemoteScannerSerial(int position) const { return GetRemoteScannerValue(position, "Serial"); }
    bool SetRemoteScannerValue(int position, const std::string& key, const std::string& text);
    bool SetRemoteScannerIp(int position, const std::string& text) { return SetRemoteScannerValue(position, "IP", text); }

    // Fills `key` (zeros for fields that do not parse); true when one of the
    // first three bytes is not 0.
    bool GetReservationKey(ReservationKey& key) const;
    bool SetReservationKey(const ReservationKey& key);

    // [SharedScanner] "DetectionPort"; kDefaultDetectionPort when missing, not a
    // number or not a port (1..65535).
    int GetSharedScannerDetectionPort() const;

    const std::vector<int>& RemoteScannerNumbers() const { return m_numbers; }
    // The process-wide path (empty until a construction could fix it).
    static std::string FilePath();

private:
    std::string m_file;
    std::vector<int> m_numbers;
};

// The reservation key export's view of the same key.
bool ReadStoredReservationKey(ReservationKey& key);
bool WriteStoredReservationKey(const ReservationKey& key);

// "Use" list parsing: comma-separated, empty items vanish, each item read like
// atoi, numbers that are not positive (or do not fit an int) are skipped.
std::vector<int> ParseRemoteScannerUseList(const std::string& text);

}  // namespace qln::lowlevel
