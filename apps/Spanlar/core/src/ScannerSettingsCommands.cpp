// The scanner settings commands: each one READ, SEND or WRITE BUFFER of a
// fixed record, converted between the scanner's big-endian order and the
// host's; the protected ones behind the password block.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "binding/ScanFwd.h"
#include "platform/clock.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerSettingsCommands.h"

namespace qln::spanlar {

namespace settings {

int SettingRecordLength(int qualifier) {
    switch (qualifier) {
    case kCommitQualifier: return 1;
    case kAddressQualifier: return 32;
    case kHostNameQualifier: return 64;
    case kPortsQualifier: return 4;
    case kAutomaticAddressQualifier:
    case kEthernetPortQualifier:
    case kCloudQualifier: return 1;
    case kGatewayQualifier: return 16;
    case kNameServerQualifier: return 32;
    case kCloudPortQualifier: return 4;
    case kCloudServerQualifier: return 16;
    default: return 0;
    }
}

namespace {
bool Has(std::span<const uint8_t> r, std::size_t at, std::size_t n) { return at + n <= r.size(); }
uint32_t Be32(std::span<const uint8_t> r, std::size_t at) {
    if (!Has(r, at, 4))
        return 0;
    return (uint32_t{r[at]} << 24) | (uint32_t{r[at + 1]} << 16) | (uint32_t{r[at + 2]} << 8) | r[at + 3];
}
uint16_t Be16(std::span<const uint8_t> r, std::size_t at) {
    if (!Has(r, at, 2))
        return 0;
    return static_cast<uint16_t>((r[at] << 8) | r[at + 1]);
}
void PutBe32(std::span<uint8_t> r, std::size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v >> 24);
    r[at + 1] = static_cast<uint8_t>(v >> 16);
    r[at + 2] = static_cast<uint8_t>(v >> 8);
    r[at + 3] = static_cast<uint8_t>(v);
}
void PutBe16(std::span<uint8_t> r, std::size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v >> 8);
    r[at + 1] = static_cast<uint8_t>(v);
}
// One field from the scanner's order to the host's, or back (the same swap).
void Swap32(std::span<uint8_t> r, std::size_t at) { SetHostField32(r, at, Be32(r, at)); }
void Swap16(std::span<uint8_t> r, std::size_t at) { SetHostField16(r, at, Be16(r, at)); }
void Unswap32(std::span<uint8_t> r, std::size_t at) { PutBe32(r, at, HostField32(r, at)); }
void Unswap16(std::span<uint8_t> r, std::size_t at) { PutBe16(r, at, HostField16(r, at)); }
}  // namespace

uint32_t HostField32(std::span<const uint8_t> record, std::size_t at) {
    uint32_t v = 0;
    if (Has(record, at, 4))
        std::memcpy(&v, record.data() + at, 4);
    return v;
}
uint16_t HostField16(std::span<const uint8_t> record, std::size_t at) {
    uint16_t v = 0;
    if (Has(record, at, 2))
        std::memcpy(&v, record.data() + at, 2);
    return v;
}
void SetHostField32(std::span<uint8_t> record, std::size_t at, uint32_t value) {
    std::memcpy(record.data() + at, &value, 4);
}
void SetHostField16(std::span<uint8_t> record, std::size_t at, uint16_t value) {
    std::memcpy(record.data() + at, &value, 2);
}

namespace convert {

AddressPage Address(std::span<const uint8_t> record) { return {Be32(record, 12), Be32(record, 28)}; }
uint32_t Value12(std::span<const uint8_t> record) { return Be32(record, 12); }
PortsPage Ports(std::span<const uint8_t> record) { return {Be16(record, 0), Be16(record, 2)}; }
bool Flag(std::span<const uint8_t> record) { return !record.empty() && (record[0] & 1) != 0; }

std::string Text(std::span<const uint8_t> record, std::size_t max) {
    const std::size_t limit = std::min(record.size(), max);
    std::size_t n = 0;
    while (n < limit && record[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(record.data()), n);
}

std::string CloudPort(std::span<const uint8_t> record) {
    if (record.size() < 4)
        return {};
    const uint32_t raw = uint32_t{record[0]} | (uint32_t{record[1]} << 8) | (uint32_t{record[2]} << 16) |
                         (uint32_t{record[3]} << 24);
    const auto value = static_cast<int32_t>(raw);
    if (value < 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "   (%d)", value);
    return text;
}

bool NetworkStateValid(std::span<const uint8_t> record) {
    return record.size() == kNetworkStateSize && Be16(record, 0) == kNetworkStateSize;
}

void WeeklyTimerToHost(WeeklyTimer& block) {
    block[1] = static_cast<uint8_t>(block[1] & 0x03);
    for (std::size_t i = 0; i < kWeeklyTimerEntries; ++i)
        Swap32(block, 2 + 4 * i);
}
void WeeklyTimerToScanner(WeeklyTimer& block) {
    block[1] = static_cast<uint8_t>(block[1] & 0x03);
    for (std::size_t i = 0; i < kWeeklyTimerEntries; ++i)
        Unswap32(block, 2 + 4 * i);
}
void DateTimeToHost(DateTime& record) {
    for (std::size_t at = 0; at < 14; at += 2)
        Swap16(record, at);
}
void DateTimeToScanner(DateTime& record) {
    for (std::size_t at = 0; at < 14; at += 2)
        Unswap16(record, at);
}

void EnergyToHost(EnergyInfo& record) {
    for (std::size_t at = 1; at <= 33; at += 4)
        Swap32(record, at);
    Swap16(record, 37);
    Swap16(record, 39);
    for (std::size_t at : {73u, 77u, 81u, 85u, 121u})
        Swap32(record, at);
    if (record[72] == ' ')
        record[72] = 0;
}

std::array<uint8_t, kOneTouchSize> OneTouchRecord(bool reserve, const std::string& owner, const std::string& since,
                                                  const std::array<uint8_t, 6>& key) {
    std::array<uint8_t, kOneTouchSize> r{};
    r[0] = reserve ? 1 : 0;
    if (!reserve)
        return r;
    std::memcpy(r.data() + kOneTouchOwnerAt, owner.data(), std::min(owner.size(), kOneTouchOwnerMax));
    // Kept as the scanners have always been sent it: the owner's 13th
    // character gives way to a zero byte.
    r[13] = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        r[kOneTouchKeyAt + i] = key[key.size() - 1 - i];
    std::memcpy(r.data() + kOneTouchSinceAt, since.data(), std::min(since.size(), kOneTouchSinceMax));
    return r;
}

}  // namespace convert
}  // namespace settings

using namespace settings;

namespace {
// Process-wide: the window thread and the one-touch worker both use them.
std::atomic<uint16_t> g_lastSeed{0};
std::atomic<int> g_rejections{0};
}  // namespace

int CScannerDevice::PasswordRejections() { return g_rejections.load(); }
bool CScannerDevice::TooManyPasswordRejections() { return g_rejections.load() > kTooManyRejections; }
void CScannerDevice::ResetPasswordRejections() { g_rejections.store(0); }
uint16_t CScannerDevice::LastSeed() { return g_lastSeed.load(); }

void CScannerDevice::ClearLastError() {
    m_lastError.store(0);
    m_lastErrorHard.store(false);
}

int CScannerDevice::DirectRead(void* buffer, int length, int dataType, int qualifier, int* received) {
    *received = 0;
    const int blocked = m_lastError.load();
    if (blocked == kLockFailed || blocked == kUnlockFailed)
        return blocked;
    std::lock_guard lock(m_deviceLock);
    BusyScope busy(m_busy);
    return ScanFwd_Read(m_number, buffer, length, dataType, qualifier, received);
}

int CScannerDevice::ReadSetting(int qualifier, uint8_t* record, int length) {
    int received = 0;
    const int result = DirectRead(record, length, kSettingType, qualifier, &received);
    if (result != 0)
        return result;
    if (qualifier < kCloudPortQualifier && received != length)
        return kShortTransfer;
    return 0;
}

int CScannerDevice::WriteSetting(int qualifier, const uint8_t* record, int length, const std::string& password) {
    password::ScopedBlock block;
    BuildPasswordBlock(password, block, false);
    if (block.size != password::kBlockSize)
        return kBlockNotMade;
    std::vector<uint8_t> payload(password::kBlockSize + static_cast<std::size_t>(length));
    std::memcpy(payload.data(), block.bytes.data(), password::kBlockSize);
    std::memcpy(payload.data() + password::kBlockSize, record, static_cast<std::size_t>(length));
    int result;
    {
        const int blocked = m_lastError.load();
        if (blocked == kLockFailed || blocked == kUnlockFailed) {
            password::Wipe(payload.data(), payload.size());
            return blocked;
        }
        std::lock_guard lock(m_deviceLock);
        BusyScope busy(m_busy);
        result = ScanFwd_Send(m_number, payload.data(), static_cast<int>(payload.size()), kSettingType, qualifier);
        // The commit is taken with this sense: the scanner restarts its network.
        if (result == kCheckCondition && qualifier == kCommitQualifier &&
            ScanFwd_GetLastAsc(m_number) == kSenseCommitTaken)
            result = 0;
    }
    password::Wipe(payload.data(), payload.size());
    RecordError(result);
    return result;
}

void CScannerDevice::BuildPasswordBlock(const std::string& text, password::ScopedBlock& block, bool keepLastSeed) {
    if (!keepLastSeed) {
        uint8_t seed[2] = {};
        int received = 0;
        if (ReadData(seed, 2, kPasswordType, kSeedQualifier, &received, false) != 0 || received != 2)
            return;
        g_lastSeed.store(static_cast<uint16_t>((seed[0] << 8) | seed[1]));
    }
    password::ComputeBlock(text, g_lastSeed.load(), block.bytes);
    block.size = password::kBlockSize;
}

// The network pages.

int CScannerDevice::ReadAddressPage(AddressPage* page) {
    uint8_t r[32] = {};
    const int result = ReadSetting(kAddressQualifier, r, sizeof r);
    if (result == 0)
        *page = convert::Address(r);
    return result;
}

int CScannerDevice::ReadHostNamePage(std::string* name) {
    uint8_t r[64] = {};
    const int result = ReadSetting(kHostNameQualifier, r, sizeof r);
    if (result == 0)
        *name = convert::Text(r, sizeof r);
    return result;
}

int CScannerDevice::ReadPortsPage(PortsPage* page) {
    uint8_t r[4] = {};
    const int result = ReadSetting(kPortsQualifier, r, sizeof r);
    if (result == 0)
        *page = convert::Ports(r);
    return result;
}

namespace {
int FlagRead(int result, const uint8_t* r, bool* on) {
    if (result == 0)
        *on = convert::Flag(std::span<const uint8_t>(r, 1));
    return result;
}
}  // namespace

int CScannerDevice::ReadAutomaticAddressPage(bool* on) {
    uint8_t r[1] = {};
    return FlagRead(ReadSetting(kAutomaticAddressQualifier, r, 1), r, on);
}
int CScannerDevice::ReadEthernetPortPage(bool* on) {
    uint8_t r[1] = {};
    return FlagRead(ReadSetting(kEthernetPortQualifier, r, 1), r, on);
}
int CScannerDevice::IsCloudEnabled(bool* on) {
    uint8_t r[1] = {};
    return FlagRead(ReadSetting(kCloudQualifier, r, 1), r, on);
}

int CScannerDevice::ReadGatewayPage(uint32_t* address) {
    uint8_t r[16] = {};
    const int result = ReadSetting(kGatewayQualifier, r, sizeof r);
    if (result == 0)
        *address = convert::Value12(r);
    return result;
}

int CScannerDevice::ReadNameServerPage(uint32_t* address) {
    uint8_t r[32] = {};
    const int result = ReadSetting(kNameServerQualifier, r, sizeof r);
    if (result == 0)
        *address = convert::Value12(r);
    return result;
}

std::string CScannerDevice::ReadCloudPort() {
    // What the scanner holds before a port is set: -1.
    uint8_t r[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (ReadSetting(kCloudPortQualifier, r, sizeof r) != 0)
        return {};
    return convert::CloudPort(r);
}

std::string CScannerDevice::ReadCloudServer() {
    uint8_t r[16] = {};
    if (ReadSetting(kCloudServerQualifier, r, sizeof r) != 0)
        return {};
    return convert::Text(r, sizeof r);
}

int CScannerDevice::WriteCommitPage(uint8_t value, const std::string& password) {
    return WriteSetting(kCommitQualifier, &value, 1, password);
}

int CScannerDevice::WriteAddressPage(const AddressPage& page, const std::string& password) {
    std::array<uint8_t, 32> r{};
    PutBe32(r, 12, page.address);
    PutBe32(r, 28, page.mask);
    return WriteSetting(kAddressQualifier, r.data(), static_cast<int>(r.size()), password);
}

int CScannerDevice::WriteHostNamePage(const std::string& name, const std::string& password) {
    std::array<uint8_t, 64> r{};
    std::memcpy(r.data(), name.data(), std::min(name.size(), r.size()));
    return WriteSetting(kHostNameQualifier, r.data(), static_cast<int>(r.size()), password);
}

int CScannerDevice::WritePortsPage(const PortsPage& page, const std::string& password) {
    std::array<uint8_t, 4> r{};
    PutBe16(r, 0, page.commandPort);
    PutBe16(r, 2, page.discoveryPort);
    return WriteSetting(kPortsQualifier, r.data(), static_cast<int>(r.size()), password);
}

int CScannerDevice::WriteAutomaticAddressPage(bool on, const std::string& password) {
    const uint8_t r = on ? 1 : 0;
    return WriteSetting(kAutomaticAddressQualifier, &r, 1, password);
}
int CScannerDevice::WriteEthernetPortPage(bool on, const std::string& password) {
    const uint8_t r = on ? 1 : 0;
    return WriteSetting(kEthernetPortQualifier, &r, 1, password);
}
int CScannerDevice::WriteCloudEnabledPage(bool on, const std::string& password) {
    const uint8_t r = on ? 1 : 0;
    return WriteSetting(kCloudQualifier, &r, 1, password);
}

int CScannerDevice::WriteGatewayPage(uint32_t address, const std::string& password) {
    std::array<uint8_t, 16> r{};
    PutBe32(r, 12, address);
    return WriteSetting(kGatewayQualifier, r.data(), static_cast<int>(r.size()), password);
}

int CScannerDevice::WriteNameServerPage(uint32_t address, const std::string& password) {
    std::array<uint8_t, 32> r{};
    PutBe32(r, 12, address);
    return WriteSetting(kNameServerQualifier, r.data(), static_cast<int>(r.size()), password);
}

bool CScannerDevice::ReadNetworkState(std::array<uint8_t, kNetworkStateSize>* record) {
    record->fill(0);
    int received = 0;
    if (DirectRead(record->data(), static_cast<int>(record->size()), kNetworkStateType, kNetworkStateQualifier,
                   &received) != 0)
        return false;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(received, 0)), record->size());
    return convert::NetworkStateValid(std::span<const uint8_t>(record->data(), n));
}

// The plain records.

int CScannerDevice::ReadValue(int dataType, int qualifier, uint8_t* bytes, int length) {
    std::memset(bytes, 0, static_cast<std::size_t>(length));
    int received = 0;
    return ReadData(bytes, length, dataType, qualifier, &received, true);
}

bool CScannerDevice::ReadLastCalibration(char* buffer, int length) {
    if (!buffer || length <= 0)
        return false;
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    int received = 0;
    // One byte stays for the text's end.
    const int result = ReadData(buffer, length - 1, kScannerTextType, kScannerTextQualifier, &received, true);
    if (result == 0)
        return true;
    if (result == kCheckCondition && !m_lastErrorHard.load()) {
        ClearLastError();
        return true;
    }
    return false;
}

int CScannerDevice::ReadMaintenanceWord(uint32_t* value) {
    uint8_t r[4];
    const int result = ReadValue(kMaintenanceType, kMaintenanceQualifier, r, 4);
    *value = Be32(r, 0);
    return result;
}

int CScannerDevice::WriteMaintenanceWord(uint32_t value) {
    std::array<uint8_t, 4> r{};
    PutBe32(r, 0, value);
    return SendData(r.data(), 4, kMaintenanceType, kMaintenanceQualifier);
}

int CScannerDevice::ReadClockMinutes(uint32_t* minutes) {
    uint8_t r[4];
    const int result = ReadValue(kTimerType, kClockQualifier, r, 4);
    *minutes = Be32(r, 0);
    return result;
}

int CScannerDevice::WriteClockMinutes(uint32_t minutes) {
    std::array<uint8_t, 4> r{};
    PutBe32(r, 0, minutes);
    return SendData(r.data(), 4, kTimerType, kClockQualifier);
}

int CScannerDevice::ReadSleepTimer(uint16_t* word) {
    *word = 0xFFFF;
    uint8_t r[2] = {};
    int received = 0;
    const int result = ReadData(r, 2, kTimerType, kSleepTimerQualifier, &received, true);
    if (result == 0 && received == 2)
        *word = Be16(r, 0);
    return result;
}

int CScannerDevice::WriteSleepTimer(uint16_t word) {
    std::array<uint8_t, 2> r{};
    PutBe16(r, 0, word);
    return SendData(r.data(), 2, kTimerType, kSleepTimerQualifier);
}

int CScannerDevice::ReadDateTime(DateTime* record) {
    const int result = ReadValue(kTimerType, kDateTimeQualifier, record->data(), static_cast<int>(record->size()));
    convert::DateTimeToHost(*record);
    return result;
}

int CScannerDevice::WriteDateTime(DateTime* record) {
    convert::DateTimeToScanner(*record);
    return SendData(record->data(), static_cast<int>(record->size()), kTimerType, kDateTimeQualifier);
}

int CScannerDevice::ReadWeeklyTimer(WeeklyTimer* block) {
    int result = ReadValue(kTimerType, kWeeklyTimerQualifier, block->data(), static_cast<int>(block->size()));
    if (result == kCheckCondition && !m_lastErrorHard.load()) {
        ClearLastError();
        result = 0;
    }
    convert::WeeklyTimerToHost(*block);
    return result;
}

int CScannerDevice::WriteWeeklyTimer(WeeklyTimer* block) {
    // The caller gets its block back as it gave it, flags byte included.
    const uint8_t flags = (*block)[1];
    convert::WeeklyTimerToScanner(*block);
    const int result = SendData(block->data(), static_cast<int>(block->size()), kTimerType, kWeeklyTimerQualifier);
    convert::WeeklyTimerToHost(*block);
    (*block)[1] = flags;
    return result;
}

int CScannerDevice::ReadStorage(uint32_t* totalMb, uint32_t* freeMb) {
    uint8_t r[8];
    const int result = ReadValue(kStorageType, 0, r, 8);
    *totalMb = Be32(r, 0);
    *freeMb = Be32(r, 4);
    return result;
}

int CScannerDevice::ReadDeviceInfo(EnergyInfo* record) {
    const bool timer = GetNumericProperty(naEnergiSaverTimer) != 0;
    uint8_t mode;
    {
        std::lock_guard lock(m_statusLock);
        mode = m_status.ScannerMode();
    }
    std::lock_guard lock(m_energyLock);
    const uint64_t now = plat::CurrentClock().NowMs();
    if (timer && m_energyReadOnce && now - m_energyReadMs < kEnergyCacheMs && mode == kModeSleep) {
        *record = m_energyCache;
        return m_lastError.load();
    }
    m_energyReadMs = now;
    m_energyReadOnce = true;
    EnergyInfo r{};
    int received = 0;
    int result = ReadData(r.data(), static_cast<int>(r.size()), kEnergyType, 0, &received, true);
    // A sleeping scanner answers with a CHECK CONDITION and still fills the record.
    if (result == kCheckCondition && r[0] != 0)
        result = 0;
    convert::EnergyToHost(r);
    m_energyCache = r;
    *record = r;
    return result;
}

int CScannerDevice::ReadEnergySummary(EnergySummary* summary) {
    EnergyInfo r{};
    const int result = ReadDeviceInfo(&r);
    std::copy_n(r.begin() + kEnergySummaryAt, kEnergySummarySize, summary->begin());
    return result;
}

int CScannerDevice::WriteBufferF1() {
    if (BusyWait() != 0)
        return kBusyGivesUp;
    std::lock_guard lock(m_deviceLock);
    BusyScope busy(m_busy);
    uint8_t value = kBufferF1Byte;
    return ScanFwd_WriteBuffer(m_number, &value, 1, kBufferF1, 0, 1);
}

int CScannerDevice::ReserveUnit(bool reserve) {
    if (BusyWait() != 0)
        return kBusyGivesUp;
    const bool timer = GetNumericProperty(naEnergiSaverTimer) != 0;
    std::lock_guard lock(m_deviceLock);
    BusyScope busy(m_busy);
    if (!reserve)
        return ScanFwd_ReleaseUnit(m_number);
    // A sleeping scanner takes no reservation: wake it first.
    if (timer)
        ScanFwd_Send(m_number, nullptr, 0, kTimerType, kWakeUpQualifier);
    return ScanFwd_ReserveUnit(m_number);
}

int CScannerDevice::WriteOneTouchRecord(bool reserve, const std::string& owner, const std::string& since,
                                        const std::string& password) {
    if (ReserveUnit(true) != 0)
        return kBlockNotMade;
    password::ScopedBlock block;
    BuildPasswordBlock(password, block, false);
    if (block.size != password::kBlockSize) {
        ReserveUnit(false);
        return kBlockNotMade;
    }
    std::array<uint8_t, 6> key;
    {
        std::lock_guard lock(m_keyLock);
        key = m_reservationKey;
    }
    auto r = convert::OneTouchRecord(reserve, owner, since, key);
    std::memcpy(r.data() + kOneTouchBlockAt, block.bytes.data(), password::kBlockSize);
    const int result = SendData(r.data(), static_cast<int>(r.size()), kOneTouchType, 0);
    password::Wipe(r.data(), r.size());
    if (result == kCheckCondition && m_lastError.load() == kSenseWrongPassword)
        g_rejections.fetch_add(1);
    ReserveUnit(false);
    return result;
}

int CScannerDevice::EnterPassword(const std::string& text) {
    if (ReserveUnit(true) != 0)
        return kBlockNotMade;
    password::ScopedBlock block;
    BuildPasswordBlock(text, block, false);
    int result = kBlockNotMade;
    if (block.size == password::kBlockSize) {
        result = SendData(block.bytes.data(), static_cast<int>(password::kBlockSize), kPasswordType,
                          kVerifyQualifier);
        if (result == kCheckCondition && m_lastError.load() == kSenseWrongPassword)
            g_rejections.fetch_add(1);
    }
    ReserveUnit(false);
    return result;
}

int CScannerDevice::ChangePassword(const std::string& newText, const std::string& oldText) {
    if (ReserveUnit(true) != 0)
        return kBlockNotMade;
    // One seed for both blocks: the scanner checks the old block and unscrambles
    // the new one with the seed it handed out last.
    password::ScopedBlock oldBlock, newBlock;
    BuildPasswordBlock(oldText, oldBlock, false);
    if (oldBlock.size == password::kBlockSize)
        BuildPasswordBlock(newText, newBlock, true);
    if (oldBlock.size != password::kBlockSize || newBlock.size != password::kBlockSize) {
        ReserveUnit(false);
        return kBlockNotMade;
    }
    std::array<uint8_t, 2 * password::kBlockSize> both{};
    std::memcpy(both.data(), oldBlock.bytes.data(), password::kBlockSize);
    std::memcpy(both.data() + password::kBlockSize, newBlock.bytes.data(), password::kBlockSize);
    int result;
    {
        std::lock_guard lock(m_deviceLock);
        BusyScope busy(m_busy);
        result = ScanFwd_WriteBuffer(m_number, both.data(), 1, kPasswordBuffer, 0, static_cast<int>(both.size()));
        // The scanner answers a change it took with this sense.
        if (result == kCheckCondition && ScanFwd_GetLastAsc(m_number) == kSensePasswordChanged)
            result = 0;
    }
    password::Wipe(both.data(), both.size());
    RecordError(result);
    ReserveUnit(false);
    // Page 0xC1 says whether a password is stored.
    RereadPage(0xC1);
    return result;
}

}  // namespace qln::spanlar
