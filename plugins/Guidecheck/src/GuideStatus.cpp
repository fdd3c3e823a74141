/*
 * Turns the scanner's raw status, diagnostic and inquiry bytes into sensor states for the guide
 * test and the wizard. The decoders work on plain bytes and check the length first, so they can be
 * used without a scanner. The Read functions fetch a record, pass a failure through GetRealError
 * and hand the bytes to a decoder. Failure falls on the refusing side: a sensor reads off, and a
 * mask of all ones never passes SensorSetSupported.
 */
#include "guidecheck/GuideStatus.h"

#include <algorithm>

#include "binding/ScanFwd.h"
#include "scanner/CScanner.h"

namespace guidecheck {

namespace {

constexpr std::size_t kThicknessByte = 27;
constexpr uint8_t kThicknessBit = 0x04;
constexpr std::size_t kMaskByte = 25;
constexpr std::size_t kWizardSensorByte = 28;

// Reports success only, not a byte count, so callers decode the full page size. Zeroing first
// makes bytes that were not delivered read as zero.
bool ReadPage200(CScanner& scanner, std::array<uint8_t, kPage200Bytes>& page)
{
    page.fill(0);
    int result = ScanFwd_InquiryPage(scanner.GetHandle(), page.data(), kPage200Bytes, kPage200);
    scanner.GetRealError(result);
    return result == 0;
}

}  // namespace

int32_t CombinedValue(const uint8_t* status, std::size_t received)
{
    if (status == nullptr || received < kStatusNeeded)
        return -1;
    // Bytes 50, 31 and 27 of 1, 2 and 4 give 65536 + 512 + 4 = 66052. The highest value is
    // 0xFFFFFF, so a full record never yields -1.
    return static_cast<int32_t>(status[50]) * 65536 + static_cast<int32_t>(status[31]) * 256 + status[kThicknessByte];
}

bool ThicknessOn(const uint8_t* status, std::size_t received)
{
    return status != nullptr && received >= kStatusNeeded && (status[kThicknessByte] & kThicknessBit) != 0;
}

GuideSensors DecodeGuideSensors(const uint8_t* answer, std::size_t received)
{
    GuideSensors s;
    if (answer == nullptr)
        return s;
    // Each byte has its own length check: a five-byte answer still gives the lower sensor.
    if (received > 4)
        s.lower = (answer[4] & 0x80) != 0;
    if (received > 5) {
        s.upper = (answer[5] & 0x01) != 0;
        s.roller = (answer[5] & 0x02) != 0;
    }
    return s;
}

// Roller alone warns once; the lower sensor joining later changes nothing. If lower came first or
// together with the roller, `warned` is set silently, so lower dropping out while the roller stays
// on gives no late warning. The upper sensor plays no part.
bool RollerWarning::Step(const GuideSensors& sensors, bool& clearText)
{
    clearText = false;
    if (!sensors.lower && !sensors.roller) {
        clearText = true;
        warned = false;
        return false;
    }
    if (warned || !sensors.roller)
        return false;
    // Both arriving in one poll is a sheet fed straight: no warning.
    warned = true;
    return !sensors.lower;
}

uint32_t SensorMask(const uint8_t* page, std::size_t received)
{
    if (page == nullptr || received < kMaskByte + 4)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(page[kMaskByte]) << 24 | static_cast<uint32_t>(page[kMaskByte + 1]) << 16 |
           static_cast<uint32_t>(page[kMaskByte + 2]) << 8 | page[kMaskByte + 3];
}

// 0x004 passes and so does 0x404, whose extra bit lies outside the mask; 0x084 fails on bit 7.
bool SensorSetSupported(uint32_t mask) { return (mask & kSensorMaskBits) == kThicknessOnly; }

bool WizardSensorPresent(const uint8_t* page, std::size_t received)
{
    return page != nullptr && received > kWizardSensorByte && (page[kWizardSensorByte] & 0x04) != 0;
}

int ReadStatusRecord(CScanner& scanner, StatusRecord& record, int& received)
{
    record.fill(0);
    received = 0;
    int result = ScanFwd_Read(scanner.GetHandle(), record.data(), kStatusBytes, kStatusDataType, 0, &received);
    if (result != 0) {
        scanner.GetRealError(result);
        received = 0;
    }
    // Callers cast the count to size_t, where a negative number would pass every length check.
    received = std::clamp(received, 0, kStatusBytes);
    return result;
}

bool ReadThicknessSensor(CScanner& scanner)
{
    StatusRecord record;
    int received = 0;
    if (ReadStatusRecord(scanner, record, received) != 0)
        return false;
    return ThicknessOn(record.data(), static_cast<std::size_t>(received));
}

bool WizardSupported(CScanner& scanner)
{
    if (!scanner.IsMerrowOrZendra())
        return false;
    std::array<uint8_t, kPage200Bytes> page;
    return ReadPage200(scanner, page) && WizardSensorPresent(page.data(), page.size());
}

uint32_t ReadSensorMask(CScanner& scanner)
{
    std::array<uint8_t, kPage200Bytes> page;
    if (!ReadPage200(scanner, page))
        return 0xFFFFFFFFu;
    return SensorMask(page.data(), page.size());
}

}  // namespace guidecheck
