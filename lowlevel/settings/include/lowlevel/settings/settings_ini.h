// Settings.ini of the scanning application, the remote scan server and the
// scanner library: one accessor for the three programs. [General] (survey
// date, auto-install and local-scanner flags), [SharedScanner], [Ethernet]
// (the reservation key) and [RemoteScanners] with its "Scanner<n>" sections.
// Keys this class does not know are kept as they are on writes.
//
// Every call reads or writes the file itself; only the remote-scanner index
// list is kept, per object. A missing, unreadable or damaged file gives the
// defaults; a failed write gives false and leaves the file as it was.
//
// Text values are read through a 256-byte buffer: a value of more than 254
// characters may have been cut and reads as empty. "Use" alone is read whole:
// past about 70 entries it would read as no list, and the next scanner added
// would take index 1 again and overwrite the first one's section.
//
// The list operations that change [RemoteScanners] "Use" and the sections
// (add, remove) run under an exclusive lock file beside Settings.ini and
// re-read "Use" under it, so two programs adding scanners at once keep both.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace qln::lowlevel {

using ReservationKey = std::array<uint8_t, 6>;

inline constexpr int kDefaultDetectionPort = 58169;
inline constexpr int kDefaultSharedScannerPort = 58170;
// SurveyDate of a survey that is never due.
inline constexpr char kSurveyNever[] = "2099-12-31";
inline constexpr int kSurveyDefaultDays = 60;

// A port number as a settings value holds it: optional blanks and sign, then
// digits; -1 when the text is not a number or the number is not 0-65535.
int ParsePortSetting(const std::string& text);

class CSettingsIni {
public:
    // Fixes the process-wide file path on first construction (GetSettingsIniPath).
    // When the data folder cannot be made, the path stays empty for this object
    // (defaults, failed writes) and the next construction tries again.
    CSettingsIni();
    // An accessor over another file of the same layout (the remote scan
    // server's, whose path its start-up fixes); the process-wide path is not
    // touched.
    explicit CSettingsIni(std::string file);

    // [General] SurveyDate: a text that is not "yyyy-mm-dd" in form is
    // replaced by today plus 60 days (not due); a date that does not exist is
    // never due; else due once local time has passed the stored day's midnight.
    bool IsSurveyDue();
    // -1 writes "2099-12-31", else today plus `days` as "%Y-%m-%d".
    bool SetSurveyDate(int days);
    bool GetDisableAutoInstall() const;
    bool SetDisableAutoInstall(bool disable);
    bool GetFoundLocalScanner() const;
    bool SetFoundLocalScanner(bool found);

    // [SharedScanner]
    bool GetSharedScannerDetectionEnabled() const;
    void SetSharedScannerDetectionEnabled(bool enabled);
    // kDefaultDetectionPort when missing, not a number or not a port
    // (1..65535): another value would aim discovery where nobody answers.
    int GetSharedScannerDetectionPort() const;
    void SetSharedScannerDetectionPort(unsigned port);
    bool GetSharedScannerEnabled() const;
    void SetSharedScannerEnabled(bool enabled);
    std::string GetSharedScannerName() const;
    bool SetSharedScannerName(const std::string& name);
    // "Port" (default "58170") converted like atoi: "abc" gives 0.
    int GetSharedScannerPort() const;
    // The same value as text, for a reader that checks it itself.
    std::string GetSharedScannerPortText() const;
    bool SetSharedScannerPort(int port);

    // Reads [RemoteScanners] "Use" while the object's list is empty; returns the
    // number of listed scanners (positive numbers only).
    int LoadRemoteScannerList();
    int GetRemoteScannerCount() { return LoadRemoteScannerList(); }
    // Positions are 1-based; a position outside the list names "Scanner0".
    std::string GetRemoteScannerSection(int position);
    std::string GetRemoteScannerValue(int position, const std::string& key);
    std::string GetRemoteScannerIp(int position) { return GetRemoteScannerValue(position, "IP"); }
    std::string GetRemoteScannerIP(int position) { return GetRemoteScannerIp(position); }
    std::string GetRemoteScannerHostName(int position) { return GetRemoteScannerValue(position, "HostName"); }
    std::string GetRemoteScannerPort(int position) { return GetRemoteScannerValue(position, "Port"); }
    std::string GetRemoteScannerModel(int position) { return GetRemoteScannerValue(position, "Model"); }
    std::string GetRemoteScannerSerial(int position) { return GetRemoteScannerValue(position, "Serial"); }
    std::string GetRemoteScannerName(int position) { return GetRemoteScannerValue(position, "Name"); }
    bool SetRemoteScannerValue(int position, const std::string& key, const std::string& text);
    bool SetRemoteScannerIp(int position, const std::string& text) { return SetRemoteScannerValue(position, "IP", text); }
    bool SetRemoteScannerIP(int position, const std::string& text) { return SetRemoteScannerIp(position, text); }
    bool SetRemoteScannerPort(int position, const std::string& text) { return SetRemoteScannerValue(position, "Port", text); }
    bool SetRemoteScannerPortNumber(int position, int port);
    bool SetRemoteScannerHostName(int position, const std::string& text) {
        return SetRemoteScannerValue(position, "HostName", text);
    }
    bool SetRemoteScannerModel(int position, const std::string& text) { return SetRemoteScannerValue(position, "Model", text); }
    bool SetRemoteScannerSerial(int position, const std::string& text) {
        return SetRemoteScannerValue(position, "Serial", text);
    }
    bool SetRemoteScannerName(int position, const std::string& text) { return SetRemoteScannerValue(position, "Name", text); }
    // Model, " - ", then Name (HostName when Name is empty).
    std::string GetRemoteScannerDisplayName(int position);

    // The smallest positive index not listed, its six keys in the order IP,
    // Port, HostName, Model, Serial, Name (stopping at the first failed write),
    // then "Use"; true when every write succeeded.
    bool AddRemoteScanner(const std::string& ip, const std::string& port, const std::string& hostName,
                          const std::string& model, const std::string& serial, const std::string& name);
    // Every entry whose IP equals `ip`, or whose Serial equals a non-empty
    // `serial` (exact, case-sensitive), last to first.
    void RemoveRemoteScanner(const std::string& ip, const std::string& serial);
    void RemoveRemoteScannersMatching(const std::string& ip, const std::string& /*unused*/, const std::string& serial) {
        RemoveRemoteScanner(ip, serial);
    }
    // Deletes the section of the entry at `position` and takes it out of "Use".
    bool RemoveRemoteScannerAt(int position);
    bool RemoveRemoteScanner(int position) { return RemoveRemoteScannerAt(position); }
    // "%d," per index in list order (empty for an empty list).
    bool SaveRemoteScannerList();

    // Fills `key` (zeros for fields that do not parse); true when one of the
    // first three bytes is not 0.
    bool GetReservationKey(ReservationKey& key) const;
    bool SetReservationKey(const ReservationKey& key);

    const std::vector<int>& RemoteScannerNumbers() const { return m_numbers; }
    const std::string& File() const { return m_file; }
    // The process-wide path (empty until a construction could fix it).
    static std::string FilePath();

    // Local time as the survey date reads it (tests put in a fixed time; null:
    // the system's). Returns the previous source.
    using TimeSource = std::function<std::time_t()>;
    static TimeSource SetTimeSource(TimeSource source);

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
// The list as "Use" holds it: "%d," per index.
std::string FormatRemoteScannerUseList(const std::vector<int>& numbers);

}  // namespace qln::lowlevel
