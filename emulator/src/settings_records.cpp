// The scanner settings records of an emulated network scanner: the network
// pages (data type 0x8B), the network state (READ 0x80/4), the password (its
// seed, its check and its change) and the plain records the scanning
// application reads and sets (maintenance word, clock, timers, date and
// time, storage, last calibration). The password block is the application's
// own definition (spanlar/PasswordBlock.h), so both sides scramble alike.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <string>

#include "big_endian.h"
#include "emulated_scanner.h"
#include "platform/clock.h"
#include "spanlar/PasswordBlock.h"

using namespace qlnemu::be;

namespace qlnemu {

namespace {

constexpr std::uint8_t kSettingType = 0x8B;
constexpr std::uint8_t kStatusType = 0x80;
constexpr std::uint16_t kNetworkStateQualifier = 4;
constexpr std::size_t kNetworkStateLength = 216;
constexpr std::uint8_t kPasswordType = 0xF2;
constexpr std::uint8_t kPasswordBuffer = 0xF2;
constexpr std::uint16_t kSenseWrongPassword = 0x2602;
constexpr std::uint16_t kSensePasswordChanged = 0x2610;
constexpr std::uint8_t kTimerType = 0x81;
constexpr std::uint8_t kMaintenanceType = 0x87;
constexpr std::uint8_t kStorageType = 0x93;
constexpr std::uint8_t kScannerTextType = 0xFD;
constexpr std::uint16_t kLastCalibrationQualifier = 5;
constexpr std::uint32_t kLoopbackMask = 0xFF000000u;
constexpr std::uint16_t kSenseCommitTaken = 0x2746;
constexpr std::uint8_t kOneTouchType = 0x88;
constexpr std::size_t kOneTouchRecord = 80;

std::string UpTo(std::span<const std::uint8_t> bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

// The read record's length of each 0x8B qualifier.
std::size_t RecordLength(std::uint16_t q) {
    switch (q) {
    case 0: return 1;
    case 1: return 32;
    case 2: return 64;
    case 3: return 4;
    case 4: case 5: case 9: return 1;
    case 6: return 16;
    case 8: return 32;
    case 128: return 4;
    case 129: return 16;
    default: return 0;
    }
}

std::string Dotted(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return text;
}

void PutText(std::vector<std::uint8_t>& r, std::size_t at, std::size_t room, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), room), r.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint16_t kClockQualifier = 1;
constexpr std::uint16_t kWeeklyQualifier = 2;
constexpr std::uint16_t kDateQualifier = 6;
constexpr std::size_t kDateRecordLength = 15;
constexpr std::size_t kWeeklyTimerLength = 59;
constexpr std::uint32_t kWeekMinutes = 7 * 1440;
constexpr std::uint16_t kAfternoon = 2;
constexpr std::uint8_t kLampCounterType = 241;
constexpr std::uint8_t kLampCounterReset = 4;

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian
// calendar; the scanner's clock knows no time zone).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// The seconds of a date record's values (the afternoon marker 2 adds 12 to
// the hour), none for a date outside the calendar.
std::optional<std::int64_t> DateSeconds(const std::array<std::uint16_t, 7>& v) {
    const unsigned hour = v[3] + (v[6] == kAfternoon ? 12u : 0u);
    if (v[0] < 1970 || v[0] > 9999 || v[1] < 1 || v[1] > 12 || v[2] < 1 || hour > 23 || v[4] > 59 || v[5] > 59)
        return std::nullopt;
    // A day the month does not have (31 April) stands still too.
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(DaysFromCivil(v[0], v[1], v[2]), y, m, d);
    if (m != v[1] || d != v[2]) return std::nullopt;
    return DaysFromCivil(v[0], v[1], v[2]) * 86400 + std::int64_t{hour} * 3600 + v[4] * 60 + v[5];
}

}  // namespace

void CEmulatedScanner::StartClocks() {
    const std::uint64_t now = plat::TickCount64();
    m_clockBase = m_settings.clockMinutes;
    m_clockSetMs = now;
    m_dateBase = m_settings.dateTime;
    m_dateSetMs = now;
    m_dateSet = m_settings.dateClockSet;
}

std::uint32_t CEmulatedScanner::ClockMinutesLocked() const {
    // A value outside the week is what the scanner was given, and stays.
    if (!m_settings.clocksRun || m_clockBase >= kWeekMinutes) return m_clockBase;
    const std::uint64_t now = plat::TickCount64();
    const std::uint64_t minutes = (now - std::min(now, m_clockSetMs)) / 60000;
    return static_cast<std::uint32_t>((m_clockBase + minutes) % kWeekMinutes);
}

std::array<std::uint16_t, 7> CEmulatedScanner::DateValuesLocked() const {
    const std::optional<std::int64_t> base = DateSeconds(m_dateBase);
    if (!m_settings.clocksRun || !base) return m_dateBase;
    const std::uint64_t now = plat::TickCount64();
    const std::int64_t t = *base + static_cast<std::int64_t>((now - std::min(now, m_dateSetMs)) / 1000);
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(t / 86400, y, m, d);
    const auto second = static_cast<std::uint16_t>(t % 60), minute = static_cast<std::uint16_t>(t / 60 % 60);
    auto hour = static_cast<std::uint16_t>(t / 3600 % 24);
    // A 12-hour clock (marker not 0) shows the afternoon hours less 12 with
    // the marker 2, the others with its morning marker.
    std::uint16_t marker = m_dateBase[6];
    if (marker != 0) {
        const std::uint16_t morning = marker == kAfternoon ? 1 : marker;
        marker = hour > 12 ? kAfternoon : morning;
        if (hour > 12) hour = static_cast<std::uint16_t>(hour - 12);
    }
    return {static_cast<std::uint16_t>(std::min<std::int64_t>(y, 0xFFFF)), static_cast<std::uint16_t>(m),
            static_cast<std::uint16_t>(d), hour, minute, second, marker};
}

void CEmulatedScanner::SetDateLocked(const std::array<std::uint16_t, 7>& values) {
    m_dateBase = values;
    m_dateSetMs = plat::TickCount64();
}

std::vector<std::uint8_t> CEmulatedScanner::WeeklyTimerRecord() {
    std::vector<std::uint8_t> out;
    if (const auto it = m_sent.find(std::uint32_t{kTimerType} << 16 | kWeeklyQualifier); it != m_sent.end()) {
        out = it->second;
    } else if (!m_settings.weeklyTimerBlock.empty()) {
        out = m_settings.weeklyTimerBlock;
        out.resize(kWeeklyTimerLength, 0);
    } else {
        out.assign(kWeeklyTimerLength, 0);
        out[0] = kWeeklyTimerLength;
        out[1] = m_settings.weeklyTimerFlags;
        for (std::size_t i = 0; i < m_settings.weeklyTimer.size(); ++i)
            PutBe32(out.data() + 2 + 4 * i, static_cast<std::uint32_t>(m_settings.weeklyTimer[i]));
        out[58] = 15;
    }
    // A flash write that has not settled: the last entry reads one minute on.
    if (m_weeklyDiffersLeft > 0 && out.size() >= kWeeklyTimerLength) {
        --m_weeklyDiffersLeft;
        PutBe32(out.data() + 54, Be32(out.data() + 54) + 1);
    }
    return out;
}

void CEmulatedScanner::SetClockMinutes(std::uint32_t minutes) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_clockBase = minutes;
    m_clockSetMs = plat::TickCount64();
}

void CEmulatedScanner::SetDateTime(const std::array<std::uint16_t, 7>& values, bool set) {
    std::lock_guard<std::mutex> lk(m_lock);
    SetDateLocked(values);
    m_dateSet = set;
}

std::uint32_t CEmulatedScanner::ClockMinutesNow() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return ClockMinutesLocked();
}

std::array<std::uint16_t, 7> CEmulatedScanner::DateTimeNow() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return DateValuesLocked();
}

void CEmulatedScanner::SetNetworkIdentity(std::uint32_t address, std::uint16_t commandPort,
                                          std::uint16_t discoveryPort) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_commandAddress = address;
    m_commandPort = commandPort;
    m_discoveryPort = discoveryPort;
    m_settingRecords.clear();
}

void CEmulatedScanner::BuildSettingRecords() {
    if (!m_settingRecords.empty()) return;
    for (std::uint16_t q : {1, 2, 3, 4, 5, 6, 8, 9, 128, 129}) m_settingRecords[q].assign(RecordLength(q), 0);
    PutBe32(m_settingRecords[1].data() + 12, m_commandAddress);
    PutBe32(m_settingRecords[1].data() + 28, kLoopbackMask);
    PutText(m_settingRecords[2], 0, 63, m_settings.hostName);
    PutBe16(m_settingRecords[3].data(), m_commandPort);
    PutBe16(m_settingRecords[3].data() + 2, m_discoveryPort);
    m_settingRecords[4][0] = 0;  // automatic address off
    m_settingRecords[5][0] = 1;  // Ethernet on
    m_settingRecords[9][0] = m_settings.cloudEnabled ? 1 : 0;
    // The cloud port in the scanner's own (little-endian) order.
    const auto port = static_cast<std::uint32_t>(m_settings.cloudPort);
    for (int i = 0; i < 4; ++i) m_settingRecords[128][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(port >> (8 * i));
    PutText(m_settingRecords[129], 0, 16, m_settings.cloudServer);
}

std::uint32_t CEmulatedScanner::CommandAddress() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_commandAddress;
}

bool CEmulatedScanner::PasswordBlockValid(const std::uint8_t* block) const {
    qln::spanlar::password::Block expected;
    qln::spanlar::password::ComputeBlock(m_password, m_seed, expected);
    const bool same = qln::spanlar::password::SameBlock(expected.data(), block);
    qln::spanlar::password::Wipe(expected.data(), expected.size());
    return same;
}

bool CEmulatedScanner::SettingsRecordRead(std::uint8_t type, std::uint16_t q, std::vector<std::uint8_t>& out) {
    const std::uint32_t key = std::uint32_t{type} << 16 | q;
    if (type == kSettingType) {
        // Other qualifiers of the type (the library's scan speed, 13) stay
        // with the plain SEND and READ.
        BuildSettingRecords();
        const auto it = m_settingRecords.find(q);
        if (it == m_settingRecords.end()) return false;
        out = it->second;
        return true;
    }
    if (type == kStatusType && q == kNetworkStateQualifier) {
        BuildSettingRecords();
        out.assign(kNetworkStateLength, 0);
        PutBe16(out.data(), kNetworkStateLength);
        PutText(out, 132, 19, Dotted(Be32(m_settingRecords[1].data() + 12)));
        PutText(out, 152, 15, Dotted(Be32(m_settingRecords[1].data() + 28)));
        PutText(out, 168, 15, Dotted(Be32(m_settingRecords[6].data() + 12)));
        PutText(out, 184, 15, Dotted(Be32(m_settingRecords[8].data() + 12)));
        return true;
    }
    if (type == kPasswordType && q == 0) {
        // A new seed for every read; the same run of seeds for the same --optics-seed.
        m_seed = static_cast<std::uint16_t>(SplitMix(m_seedState));
        out.assign(2, 0);
        PutBe16(out.data(), m_seed);
        return true;
    }
    // The clocks run on from what they were given last.
    if (type == kTimerType && q == kClockQualifier) {
        out.assign(4, 0);
        PutBe32(out.data(), ClockMinutesLocked());
        return true;
    }
    if (type == kTimerType && q == kDateQualifier) {
        out.assign(kDateRecordLength, 0);
        const std::array<std::uint16_t, 7> v = DateValuesLocked();
        for (std::size_t i = 0; i < v.size(); ++i) PutBe16(out.data() + 2 * i, v[i]);
        out[14] = m_dateSet ? 1 : 0;
        return true;
    }
    if (type == kTimerType && q == kWeeklyQualifier) {
        out = WeeklyTimerRecord();
        return true;
    }
    // The plain records: what was sent last, else the scanner's truth.
    const bool plain = (type == kMaintenanceType && q == 1) ||
                       (type == kStorageType && q == 0) ||
                       (!m_pipeline && type == kScannerTextType && q == kLastCalibrationQualifier &&
                        !m_settings.lastCalibration.empty());
    if (!plain) return false;
    if (const auto it = m_sent.find(key); it != m_sent.end()) {
        out = it->second;
        return true;
    }
    if (type == kMaintenanceType) {
        out.assign(4, 0);
        PutBe32(out.data(), m_settings.maintenanceWord);
    } else if (type == kStorageType) {
        out.assign(8, 0);
        PutBe32(out.data(), m_settings.storageTotalMb);
        PutBe32(out.data() + 4, m_settings.storageFreeMb);
    } else {
        out.assign(32, 0);
        PutText(out, 0, 31, m_settings.lastCalibration);
    }
    return true;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::SettingsRecordSend(std::uint8_t type, std::uint16_t q,
                                                                             std::span<const std::uint8_t> data) {
    constexpr std::size_t kBlock = qln::spanlar::password::kBlockSize;
    if (type == kPasswordType && q == 1) {
        if (data.size() != kBlock || !PasswordBlockValid(data.data()))
            return Check(kSenseWrongPassword, "password refused");
        Outcome o;
        o.note = "password accepted";
        return o;
    }
    if (type == kTimerType && q == 5) {
        Outcome o;
        o.note = "wake-up";
        return o;
    }
    // The timer station keeps the records as sent (the plain SEND stores
    // them for SentData); the clocks run on from the values sent.
    if (type == kTimerType && q == kClockQualifier && data.size() >= 4 && !m_faults.clockIgnoresWrites) {
        m_clockBase = Be32(data.data());
        m_clockSetMs = plat::TickCount64();
    }
    if (type == kTimerType && q == kDateQualifier && data.size() >= 14) {
        std::array<std::uint16_t, 7> v{};
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(Be16(data.data() + 2 * i));
        SetDateLocked(v);
        m_dateSet = true;
    }
    if (type == kTimerType && q == kWeeklyQualifier) m_weeklyDiffersLeft = m_faults.weeklyTimerReadBackDiffers;
    if (type == kLampCounterType && q == 0 && data.size() == 1 && data[0] == kLampCounterReset) {
        ++m_station.lampCounterResets;
        m_usage.lightOnSeconds = 0;
        Outcome o;
        o.note = "lamp counter reset";
        return o;
    }
    if (type == kOneTouchType && q == 0) {
        // The release text of a closing connection (14 or 15 bytes) gives the buttons back.
        if (data.size() == 14 || data.size() == 15) {
            m_status.oneTouchOwner = {};
            return std::nullopt;
        }
        if (data.size() != kOneTouchRecord) return std::nullopt;
        if (!PasswordBlockValid(data.data() + 64)) return Check(kSenseWrongPassword, "one-touch record refused");
        Outcome o;
        StationStatus::OneTouchOwner& owner = m_status.oneTouchOwner;
        if (data[0] == 1) {
            owner.text = UpTo(data.subspan(1, 13));
            std::copy_n(data.begin() + 24, 6, owner.key.begin());
            owner.since = UpTo(data.subspan(30, 32));
            o.note = "one-touch reserved by " + owner.text;
        } else {
            owner = {};
            o.note = "one-touch released";
        }
        return o;
    }
    if (type != kSettingType) return std::nullopt;
    const std::size_t length = RecordLength(q);
    // Qualifiers outside the records stay plain data; so does a qualifier-0
    // SEND that is not of the commit's length, which the image-data protocol's
    // exchanges use.
    if (length == 0 || (q == 0 && data.size() != kBlock + length)) return std::nullopt;
    BuildSettingRecords();
    // A write carries the block of the stored password and a record of the read's length.
    if (q == 128 || q == 129 || data.size() != kBlock + length || !PasswordBlockValid(data.data()))
        return Check(kSenseWrongPassword, "setting record refused");
    Outcome o;
    if (q != 0) m_settingRecords[q].assign(data.begin() + kBlock, data.end());
    o.note = "setting record " + std::to_string(q) + " stored";
    // The commit is acted on by the network settings commit; here it is
    // logged and kept as sent (SentData(0x8B, 0), without its block).
    if (q == 0) m_sent[std::uint32_t{kSettingType} << 16].assign(data.begin() + kBlock, data.end());
    if (q == 0) o.note = "network settings commit " + std::to_string(data[kBlock]);
    if (q == 0 && data[kBlock] == 1) {
        // Through the current connection: the scanner takes the address of
        // its records (or the network's, when automatic) and says so with
        // 0x2746 while it moves; the commit 2 on the new address ends it.
        std::uint32_t wanted = Be32(m_settingRecords[1].data() + 12);
        in_addr automatic{};
        if ((m_settingRecords[4][0] & 1) && !m_settings.automaticAddress.empty() &&
            ::inet_pton(AF_INET, m_settings.automaticAddress.c_str(), &automatic) == 1) {
            wanted = ntohl(automatic.s_addr);
            PutBe32(m_settingRecords[1].data() + 12, wanted);
        }
        if (wanted != m_commandAddress && wanted != 0) {
            m_commandAddress = wanted;
            // Its network starts again on the new address: no reservation
            // survives, so the finishing commit can come on a new connection.
            m_holder.reset();
            return Check(kSenseCommitTaken, "network settings commit 1: moving to " + Dotted(wanted));
        }
    }
    return o;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::PasswordBufferWrite(std::uint8_t id, std::size_t offset,
                                                                              std::span<const std::uint8_t> data) {
    constexpr std::size_t kBlock = qln::spanlar::password::kBlockSize;
    if (id != kPasswordBuffer) return std::nullopt;
    if (offset != 0 || data.size() != 2 * kBlock || !PasswordBlockValid(data.data()))
        return Check(kSenseWrongPassword, "password change refused");
    char text[kBlock];
    const std::size_t n = qln::spanlar::password::RecoverText(data.data() + kBlock, m_seed, text);
    qln::spanlar::password::Wipe(m_password.data(), m_password.size());
    m_password.assign(text, n);
    qln::spanlar::password::Wipe(text, sizeof text);
    // The scanner answers a change it took with this sense.
    return Check(kSensePasswordChanged, "password changed");
}

}  // namespace qlnemu
