/*
 * Wraps one scanner of the ScanFwd library: opens and closes it, sends commands and keeps what its
 * inquiry pages say about it. On the first successful library open, the standard inquiry and the
 * listed vendor pages are parsed into a property store, which later opens reuse. Most commands
 * pass through RunGuarded, which waits for a busy device, opens it if needed and records errors.
 * Library calls are serialised by the device lock, while properties, status and key have locks of
 * their own. Where both are needed, the device lock is taken before the property lock.
 */
#include "spanlar/ScannerDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "binding/ScanFwd.h"
#include "platform/clock.h"
#include "spanlar/AppMessages.h"

namespace qln::spanlar {

namespace {

const CXStringEnum* const kNumberProperties[] = {
    &naNumberOfCameras, &naHwSUBoardIdentifier, &naGeneration, &naType, &naBufferSize, &naFirmwareChecksum,
    &naColorSupport, &naScannerWidth, &naSpeedBW, &naSpeedIndex, &naSpeedColor, &naMaxDpi, &naVedEruruMac1,
    &naVedEruruMac2, &naMaxDataRate, &naConsumableGlassPlateSupport, &naConsumableOriginalSupport,
    &naConsumableLampSupport, &naConsumableFilterSupport, &naConnectionType, &naEnergiSaverTimer,
    &naAutoPowerDownSupport, &naSoftwareScannerFamily, &naDataTransferSupport, &naAdvancedScannerFeatures,
    &naLieBoardType, &naCCDColorScheme, &naDisplayInfoAvailable, &naDisplayBBP, &naDisplayWidth, &naDisplayHeight,
    &naDisplayLineWidth, &naDisplayLineHeight, &naDeviceInfoAvailable, &naDeviceFeatureTime,
    &naDeviceFeatureStorage, &naKeyboardSwitch, &naSafeModeScanner, &naOutOffBoxTimeoutTimer,
    &naEnergyStarCompliant, &naFreeScannerConnections, &naSUidentifier, &naScannerStatusSize, &naScannerKeyMask,
    &naApplicationKey1, &naApplicationKey2, &naApplicationKey3, &naApplicationKey4, &naEnergyStarVersion,
    &naScannerInBootMode};
const CXStringEnum* const kTextProperties[] = {
    &saVendorId, &saProductId, &saFirmwareRevision, &saFirmwareTimeStamp, &saFirmwareDateStamp,
    &saBootCodeRevision, &saBootCodeTimeStamp, &saBootCodeDateStamp, &saFPGARevision, &saFPGATimeStamp,
    &saFPGADateStamp, &saHardwareRevision, &saCameraBoardTypeRevision, &saFirmwareRelease,
    &saFirmwareDownloadDate, &saFirmwareDownloadTime, &saHardwareConnectionType, &saSerialNumber,
    &saICCprofilePrefixOld, &saIpAddress, &saIPhostName, &saMACAddress, &saVedEruruOwner, &saVedEruruSince,
    &saICCprofilePrefixNew};

// The fixed English text stands in when the string table gives nothing, so the property is never
// empty.
std::string NotAvailable() {
    std::string text = AppString(kStringNotAvailable);
    return text.empty() ? std::string("Not available") : text;
}

// Field readers over the bytes delivered: a field that does not lie wholly
// inside them is not read, and its property keeps what it had.
class Fields {
public:
    // Holds only a view, so the bytes must outlive this object.
    explicit Fields(std::span<const uint8_t> data) : m_data(data) {}
    bool Has(std::size_t first, std::size_t count) const { return first + count <= m_data.size(); }
    // The page length, no larger than the bytes after the header.
    int PageLength() const {
        if (m_data.size() < 4)
            return 0;
        // Byte 3 is the length the scanner claims, counted after the 4-byte header, so byte i
        // belongs to the page when the length is at least i - 3. If it claims 200 but 104 bytes
        // were delivered, the result is 100.
        return static_cast<int>(std::min<std::size_t>(m_data[3], m_data.size() - 4));
    }
    // Rule A: the field's last byte ends the text.
    void RuleA(PropertyStore& s, const CXStringEnum& p, std::size_t first, std::size_t count) const {
        if (count == 0 || !Has(first, count))
            return;
        // The last byte is dropped even when it is not zero: a 4-byte field gives at most 3
        // characters. A zero byte earlier in the field still ends the text there.
        s.SetText(p, Zeroed(first, count - 1));
    }
    // Rule B: all bytes, up to the first zero byte.
    void RuleB(PropertyStore& s, const CXStringEnum& p, std::size_t first, std::size_t count) const {
        if (!Has(first, count))
            return;
        s.SetText(p, Zeroed(first, count));
    }
    void Byte(PropertyStore& s, const CXStringEnum& p, std::size_t at) const {
        if (Has(at, 1))
            s.SetNumber(p, m_data[at]);
    }
    void Be32(PropertyStore& s, const CXStringEnum& p, std::size_t at) const {
        if (Has(at, 4))
            s.SetNumber(p, static_cast<int>(U32(at)));
    }
    void Be16(PropertyStore& s, const CXStringEnum& p, std::size_t at) const {
        if (Has(at, 2))
            s.SetNumber(p, (m_data[at] << 8) | m_data[at + 1]);
    }
    // Does no range check of its own; callers test Has(at, 4) first.
    uint32_t U32(std::size_t at) const {
        return (uint32_t{m_data[at]} << 24) | (uint32_t{m_data[at + 1]} << 16) | (uint32_t{m_data[at + 2]} << 8) |
               uint32_t{m_data[at + 3]};
    }
    // Gives 0 beyond the end, so a missing flag byte reads as no flags set.
    uint8_t At(std::size_t at) const { return at < m_data.size() ? m_data[at] : 0; }
    std::span<const uint8_t> Span(std::size_t first, std::size_t count) const {
        if (first >= m_data.size())
            return {};
        // A range reaching past the end is shortened rather than refused, so the caller must check
        // the size it gets.
        return m_data.subspan(first, std::min(count, m_data.size() - first));
    }
    std::string Zeroed(std::size_t first, std::size_t count) const {
        std::string text;
        for (std::size_t i = first; i < first + count && i < m_data.size() && m_data[i] != 0; ++i)
            text.push_back(static_cast<char>(m_data[i]));
        return text;
    }
    // The zero-ended text at `first` when it has 4 to 19 characters (its
    // zero byte among the bytes delivered); empty otherwise.
    std::string PrefixAt(std::size_t first) const {
        const std::size_t end = m_data.size();
        std::size_t n = 0;
        // Stops at 20 characters, which is enough to tell that a text is too long. "ABC" and a
        // 20-character text both give an empty result, "ABCD" is accepted.
        while (first + n < end && m_data[first + n] != 0 && n < 20)
            ++n;
        if (first + n >= end || n < 4 || n > 19)
            return {};
        return Zeroed(first, n);
    }

private:
    std::span<const uint8_t> m_data;
};

// Without a usable prefix at `at`, the four bytes from 141 serve instead, the same ones that
// ParseC0 stores as the camera board revision.
void SetIccPrefix(PropertyStore& s, const Fields& f, const CXStringEnum& p, std::size_t at) {
    std::string prefix = f.PrefixAt(at);
    if (!prefix.empty())
        s.SetText(p, std::move(prefix));
    else
        f.RuleB(s, p, 141, 4);
}

// The page grew over time in length, so fields up to byte 124 are read wherever delivered, and the
// later ones depend on the page length. Fields the page is too short for get fixed values, not
// leftovers.
void ParseC0(PropertyStore& s, const Fields& f) {
    f.RuleA(s, saBootCodeRevision, 4, 4);
    f.RuleA(s, saBootCodeDateStamp, 8, 12);
    f.RuleA(s, saBootCodeTimeStamp, 20, 8);
    f.RuleB(s, saFirmwareRevision, 28, 4);
    f.RuleB(s, saHardwareRevision, 32, 4);
    f.RuleA(s, saFirmwareDateStamp, 36, 12);
    f.RuleB(s, saFirmwareTimeStamp, 48, 8);
    f.Be32(s, naFirmwareChecksum, 56);
    f.Be32(s, naGeneration, 60);
    f.Byte(s, naKeyboardSwitch, 65);
    f.RuleA(s, saFPGARevision, 72, 4);
    f.RuleA(s, saFPGADateStamp, 76, 12);
    f.RuleA(s, saFPGATimeStamp, 88, 8);
    f.RuleB(s, saFirmwareRelease, 101, 4);
    f.RuleA(s, saFirmwareDownloadDate, 105, 12);
    f.RuleB(s, saFirmwareDownloadTime, 117, 8);

    const int length = f.PageLength();
    // The serial number fills bytes 129 to 140. Byte 140 belongs to the page from length 137 on,
    // since 137 + 4 = 141 bytes.
    if (length < 137)
        s.SetText(saSerialNumber, NotAvailable());
    else
        f.RuleB(s, saSerialNumber, 129, 12);
    if (length <= 145) {
        s.SetNumber(naSUidentifier, 64);
        s.SetNumber(naLieBoardType, 0);
    } else {
        // The identifier is stored with 64 added, so a page byte of 3 becomes 67; shorter pages
        // get 64, the same as a byte of 0.
        s.SetNumber(naSUidentifier, f.At(146) + 64);
        s.SetNumber(naLieBoardType, length >= 156 ? f.At(156) : 0);
    }
    if (length < 143) {
        s.SetText(saICCprofilePrefixOld, kNoPrefixText);
        s.SetText(saICCprofilePrefixNew, kNoPrefixText);
        s.SetText(saCameraBoardTypeRevision, kNoPrefixText);
        s.SetNumber(naCCDColorScheme, 0);
        // Everything below needs bytes from 141 on, which such a short page does not cover.
        return;
    }
    f.RuleB(s, saCameraBoardTypeRevision, 141, 4);
    f.Byte(s, naHwSUBoardIdentifier, 146);
    // Both are emptied first because for lengths 175 to 212 only the old prefix is looked up, and
    // the new one must not keep an earlier value.
    s.SetText(saICCprofilePrefixOld, "");
    s.SetText(saICCprofilePrefixNew, "");
    // A prefix of 19 characters and its zero byte from 159 on ends at byte 178, which needs a
    // length of 175.
    if (length <= 174) {
        f.RuleB(s, saICCprofilePrefixOld, 141, 4);
        f.RuleB(s, saICCprofilePrefixNew, 141, 4);
    } else {
        SetIccPrefix(s, f, saICCprofilePrefixOld, 159);
        if (length >= 213)
            SetIccPrefix(s, f, saICCprofilePrefixNew, 198);
    }
    f.Byte(s, naCCDColorScheme, 145);
}

void ParseC1(PropertyStore& s, const Fields& f) {
    // This page and page 0xFF set the boot mode property to opposite values, so the one parsed
    // last decides.
    s.SetNumber(naScannerInBootMode, 0);
    f.Be32(s, naType, 4);
    f.Byte(s, naColorSupport, 8);
    f.Be32(s, naScannerWidth, 28);
    f.Byte(s, naScannerStatusSize, 67);
    f.Byte(s, naDataTransferSupport, 93);
    f.Be32(s, naMaxDataRate, 96);
    const int length = f.PageLength();
    // Each optional byte is used only when the page length covers it: byte 109 needs 106 or more.
    // Otherwise it counts as 0, or as 255 for the scanner family.
    const uint8_t consumables = length < 106 ? 0 : f.At(109);
    // The masked bit is stored as it is, not as 0 or 1: a byte of 0x06 stores 0, 2, 4 and 0. Code
    // that reads these properties must compare with zero.
    s.SetNumber(naConsumableGlassPlateSupport, consumables & 0x01);
    s.SetNumber(naConsumableOriginalSupport, consumables & 0x02);
    s.SetNumber(naConsumableLampSupport, consumables & 0x04);
    s.SetNumber(naConsumableFilterSupport, consumables & 0x08);
    const uint8_t power = length <= 110 ? 0 : f.At(114);
    s.SetNumber(naEnergiSaverTimer, power & 0x01);
    s.SetNumber(naAutoPowerDownSupport, power & 0x02);
    s.SetNumber(naSafeModeScanner, power & 0x10);
    s.SetNumber(naEnergyStarCompliant, power & 0x80);
    s.SetNumber(naSoftwareScannerFamily, length >= 125 ? f.At(128) : 255);
    s.SetNumber(naAdvancedScannerFeatures, length >= 123 ? f.At(126) : 0);
    s.SetNumber(naEnergyStarVersion, length >= 165 ? f.At(168) : 0);
}

void ParseC2(PropertyStore& s, const Fields& f) {
    // The smaller of two resolution values is kept: 600 and 1200 give 600. If either one is not
    // delivered, the property keeps its value.
    if (f.Has(4, 4) && f.Has(12, 4))
        s.SetNumber(naMaxDpi, static_cast<int>(std::min(f.U32(4), f.U32(12))));
}

void ParseC4(PropertyStore& s, const Fields& f) {
    f.Be32(s, naSpeedBW, 60);
    f.Be32(s, naSpeedIndex, 64);
    f.Be32(s, naSpeedColor, 68);
}

void ParseC7(PropertyStore& s, const Fields& f, NameSource& names) {
    f.RuleA(s, saVendorId, 118, 32);
    f.RuleA(s, saFirmwareRelease, 60, 40);
    f.RuleA(s, saFirmwareRevision, 4, 10);
    // A dash as the first character means there is no address text, so both addresses are emptied
    // rather than showing the dash.
    if (f.At(14) == '-') {
        s.SetText(saIpAddress, "");
        s.SetText(saMACAddress, "");
    } else {
        f.RuleA(s, saIpAddress, 14, 16);
        f.RuleA(s, saMACAddress, 100, 18);
    }
    s.SetNumber(naDeviceInfoAvailable, 1);
    f.RuleA(s, saIPhostName, 182, 65);
    if (f.Has(248, 1)) {
        s.SetNumber(naDeviceFeatureTime, f.At(248) & 0x01);
        s.SetNumber(naDeviceFeatureStorage, f.At(248) & 0x02);
    }
    const std::span<const uint8_t> product = f.Span(150, 32);
    // Replaces the name made from the standard inquiry with one from this longer 32-byte field.
    // DisplayName also stores the connection type.
    if (!product.empty())
        s.SetText(saProductId, inquiry::DisplayName(s, product, names));
    static constexpr char kKeyedProduct[] = "Quillon TX54";
    // Compares the 12 characters without the closing zero, so a product name that merely starts
    // with them matches too. Such a scanner gets fixed key numbers, which page 0xC8 replaces in
    // part or whole if it is parsed later.
    const std::size_t keyedLength = sizeof kKeyedProduct - 1;
    if (product.size() >= keyedLength && std::memcmp(product.data(), kKeyedProduct, keyedLength) == 0) {
        s.SetNumber(naApplicationKey1, 33);
        s.SetNumber(naApplicationKey2, 34);
        s.SetNumber(naApplicationKey3, 35);
        s.SetNumber(naApplicationKey4, 0);
        s.SetNumber(naScannerKeyMask, 56);
    }
}

void ParseC8(PropertyStore& s, const Fields& f) {
    f.Byte(s, naDisplayBBP, 6);
    f.Be16(s, naDisplayLineWidth, 13);
    f.Be16(s, naDisplayLineHeight, 15);
    f.Be32(s, naScannerKeyMask, 21);
    s.SetNumber(naDisplayInfoAvailable, 1);
    f.Byte(s, naApplicationKey2, 19);
    f.Byte(s, naApplicationKey4, 33);
    // The family comes from page 0xC1, so that page has to be parsed before this one. Until then
    // the family is 0 and the keys are not swapped.
    const int family = s.Number(naSoftwareScannerFamily);
    const bool swapped = family == 5 || family == 7 || family == 8 || family == 9;
    // For these families keys 1 and 3 change places: key 1 is read from byte 20 and key 3 from
    // byte 18.
    f.Byte(s, naApplicationKey1, swapped ? 20 : 18);
    f.Byte(s, naApplicationKey3, swapped ? 18 : 20);
}

// The page of a scanner in boot mode. It has the layout of page 0xC0 up to byte 63, but the serial
// number is at 132 to 143 and so needs a page length of 140.
void ParseFF(PropertyStore& s, const Fields& f) {
    s.SetNumber(naScannerInBootMode, 1);
    f.RuleA(s, saBootCodeRevision, 4, 4);
    f.RuleA(s, saBootCodeDateStamp, 8, 12);
    f.RuleA(s, saBootCodeTimeStamp, 20, 8);
    f.RuleA(s, saFirmwareRevision, 28, 4);
    f.RuleA(s, saHardwareRevision, 32, 4);
    f.RuleA(s, saFirmwareDateStamp, 36, 12);
    f.RuleA(s, saFirmwareTimeStamp, 48, 8);
    f.Be32(s, naFirmwareChecksum, 56);
    f.Be32(s, naGeneration, 60);
    s.SetText(saFirmwareRelease, NotAvailable());
    if (f.PageLength() < 140)
        s.SetText(saSerialNumber, NotAvailable());
    else
        f.RuleB(s, saSerialNumber, 132, 12);
    // These features are cleared so that values from an earlier read do not remain while the
    // scanner is in boot mode.
    for (const CXStringEnum* p : {&naConsumableGlassPlateSupport, &naConsumableOriginalSupport,
                                  &naConsumableLampSupport, &naConsumableFilterSupport, &naEnergiSaverTimer,
                                  &naEnergyStarCompliant, &naAutoPowerDownSupport})
        s.SetNumber(*p, 0);
    s.SetText(saICCprofilePrefixOld, kNoPrefixText);
    s.SetText(saICCprofilePrefixNew, kNoPrefixText);
    s.SetText(saCameraBoardTypeRevision, kNoPrefixText);
}

std::atomic<DeviceStatusReader> g_statusReader{nullptr};

}  // namespace

std::span<const CXStringEnum* const> AllNumberProperties() { return kNumberProperties; }
std::span<const CXStringEnum* const> AllTextProperties() { return kTextProperties; }

// The list owns its entries, so each is built anew for the copy. Null entries are dropped, and the
// copy can therefore be shorter.
SpanlarErrList CopyErrList(const SpanlarErrList& list) {
    SpanlarErrList copy;
    copy.reserve(list.size());
    for (const auto& e : list)
        if (e)
            copy.push_back(std::make_unique<CSpanlarErrObject>(e->Text(), e->Code()));
    return copy;
}

// The id is the index into the array, which grows to fit it; the gap is filled with zeros.
// Negative ids are ignored. The store has no lock, so CScannerDevice holds its property lock
// around each use.
void PropertyStore::SetNumber(int id, int value) {
    if (id < 0)
        return;
    if (static_cast<std::size_t>(id) >= m_numbers.size())
        m_numbers.resize(static_cast<std::size_t>(id) + 1, 0);
    m_numbers[static_cast<std::size_t>(id)] = value;
}
void PropertyStore::SetText(int id, std::string text) {
    if (id < 0)
        return;
    if (static_cast<std::size_t>(id) >= m_texts.size())
        m_texts.resize(static_cast<std::size_t>(id) + 1);
    m_texts[static_cast<std::size_t>(id)] = std::move(text);
}
// An id that was never set gives 0, which a caller cannot tell from a stored 0.
int PropertyStore::Number(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < m_numbers.size() ? m_numbers[static_cast<std::size_t>(id)] : 0;
}
std::string PropertyStore::Text(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < m_texts.size() ? m_texts[static_cast<std::size_t>(id)]
                                                                     : std::string();
}

namespace inquiry {

// The set is fixed here because isalnum depends on the locale, and the trimming of names must not
// change with it.
bool IsAlphaNumeric1252(uint8_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    // Code page 1252's letters (and its superscript digits) above 0x7F.
    switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA:
        return true;
    default:
        break;
    }
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;  // 0xC0-0xFF but the two signs
}

// Makes the name shown for the scanner from the product field and the way it is connected. Besides
// returning the text, it stores the connection type in `store`.
std::string DisplayName(PropertyStore& store, std::span<const uint8_t> product, NameSource& names) {
    const int type = names.HardwareType();
    store.SetNumber(naConnectionType, type);
    std::string suffix;
    switch (type) {
    case kConnectionUsb: suffix = "(USB)"; break;
    case kConnectionScsi: suffix = "(SCSI)"; break;
    case kConnection1394: suffix = "(1394)"; break;
    case kConnectionNetwork: {
        std::string host;
        // The host name tells several network scanners of one model apart; "(IP)" is used when the
        // library has none.
        suffix = names.HostName(host) ? "(" + host + ")" : std::string("(IP)");
        break;
    }
    case kConnectionUsbOther: suffix = "(USB )"; break;
    // An unknown connection gets no suffix and no trimming: the text is taken as a field whose
    // last byte is dropped.
    default: {
        Fields f(product);
        return f.Zeroed(0, product.empty() ? 0 : product.size() - 1);
    }
    }
    // The product text without the blanks and marks at its end (its first
    // byte always stays), a blank and the suffix, in 80 bytes.
    constexpr std::size_t kLimit = 80;
    std::string text(reinterpret_cast<const char*>(product.data()), std::min(product.size(), kLimit));
    // Field padding is removed from the end, for blanks as well as zero bytes: "AB54+ -  " becomes
    // "AB54+". A plus sign stays, as part of the name.
    while (text.size() > 1) {
        const auto c = static_cast<uint8_t>(text.back());
        if (IsAlphaNumeric1252(c) || c == '+')
            break;
        text.pop_back();
    }
    // A zero byte inside the text ends it, as it would a C text.
    if (const auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    text += ' ';
    text += suffix;
    // A 32-byte product with a 63-character host would need 32 + 1 + 65 = 98 characters. It is cut
    // to 79, which may lose the closing bracket.
    if (text.size() > kLimit - 1)
        text.resize(kLimit - 1);
    return text;
}

// Returns false, with nothing stored, unless byte 4 has the expected additional length. The caller
// then treats the scanner as unreadable.
bool ParseStandard(PropertyStore& s, std::span<const uint8_t> data, NameSource& names) {
    Fields f(data);
    if (!f.Has(4, 1) || data[4] != kStandardAdditionalLength)
        return false;
    f.RuleA(s, saVendorId, 8, 8);
    if (f.Has(16, 16))
        s.SetText(saProductId, DisplayName(s, data.subspan(16, 16), names));
    f.RuleA(s, saFirmwareRevision, 32, 4);
    // These values come from vendor pages or other reads, which not every scanner offers, so they
    // start at zero here. This has to run before the pages are parsed, or it would wipe their
    // results.
    for (const CXStringEnum* p : {&naDeviceInfoAvailable, &naDisplayInfoAvailable, &naScannerKeyMask, &naSpeedBW,
                                  &naSpeedIndex, &naSpeedColor, &naMaxDpi, &naVedEruruMac1, &naVedEruruMac2})
        s.SetNumber(*p, 0);
    s.SetText(saVedEruruOwner, "-");
    s.SetText(saVedEruruSince, "-");
    return true;
}

// Unknown pages are ignored, since a scanner may list pages that are of no use here.
void ParsePage(PropertyStore& s, int page, std::span<const uint8_t> data, NameSource& names) {
    const Fields f(data);
    switch (page) {
    case 0xC0: ParseC0(s, f); break;
    case 0xC1: ParseC1(s, f); break;
    case 0xC2: ParseC2(s, f); break;
    case 0xC4: ParseC4(s, f); break;
    case 0xC7: ParseC7(s, f, names); break;
    case 0xC8: ParseC8(s, f); break;
    case 0xFF: ParseFF(s, f); break;
    default: break;
    }
}

}  // namespace inquiry

// Returns the former reader so that it can be put back; the exchange is atomic, so no reader is
// lost between two callers.
DeviceStatusReader SetDeviceStatusReader(DeviceStatusReader reader) { return g_statusReader.exchange(reader); }


namespace {
// The device's library answers for the display-name rule.
class DeviceNames : public NameSource {
public:
    explicit DeviceNames(int number) : m_number(number) {}
    int HardwareType() override { return ScanFwd_GetHardwareType(m_number); }
    bool HostName(std::string& name) override {
        // One byte more than the library is given, so an unterminated name ends.
        char buffer[65] = {};
        if (ScanFwd_GetHostName(m_number, buffer, 64) != 0)
            return false;
        // strnlen bounds the search, so a name filling the buffer without a zero byte is still
        // read within it.
        name.assign(buffer, strnlen(buffer, 63));
        return true;
    }

private:
    int m_number;
};

// Room beyond the length asked, so a library that writes more than it was
// asked for still writes into this buffer; only the bytes asked are read.
constexpr std::size_t kInquirySlack = 1024;
}  // namespace

CScannerDevice::CScannerDevice(int scannerNumber) : m_number(scannerNumber) {}

CScannerDevice::~CScannerDevice() {
    // Without this the library would keep the scanner open after its object is gone.
    if (m_open.load())
        Close();
}

// Returns 0 once no call is running. A network scanner is given up after kNetworkBusySleeps
// sleeps, or at once when its number is 0; for other connections the wait has no limit.
int CScannerDevice::BusyWait() {
    int sleeps = 0;
    while (m_busy.load()) {
        if (ScanFwd_GetHardwareType(m_number) == kConnectionNetwork && (m_number == 0 || sleeps >= kNetworkBusySleeps))
            return kBusyGivesUp;
        plat::SleepMs(kBusySleepMs);
        ++sleeps;
    }
    return 0;
}

// A result of 0 returns early and does not clear the earlier error, so the last failure stays
// readable after later successes.
void CScannerDevice::RecordError(int result) {
    if (result == 0)
        return;
    if (result == kCheckCondition) {
        const int sense = ScanFwd_GetLastAsc(m_number);
        m_lastError.store(sense);
        // After a check condition the sense word is kept instead of the result. Words from 0x3000
        // to 0x3FFF are not hard errors: 0x3A00 is soft, 0x2C00 is hard.
        m_lastErrorHard.store(!(sense >= 0x3000 && sense <= 0x3FFF));
        return;
    }
    m_lastError.store(result);
    m_lastErrorHard.store(true);
}

// The common path of the commands: refuse after a lock failure, wait while busy, open if needed,
// call, close again if opened here, record the error. The early returns come from before `call`
// and do not run it.
int CScannerDevice::RunGuarded(bool recordError, bool alwaysRecord, const auto& call) {
    const int blocked = m_lastError.load();
    // After a failed lock or unlock, each further command is refused with the same code until the
    // stored error changes.
    if (blocked == kLockFailed || blocked == kUnlockFailed)
        return blocked;
    if (const int busy = BusyWait(); busy != 0)
        return busy;
    bool openedHere = false;
    if (!m_open.load()) {
        if (const int opened = Open(); opened != 0)
            return opened;
        // Remembered so that a device that was already open stays open for its user.
        openedHere = true;
    }
    // Close below takes this lock again on the same thread, so the lock has to allow that.
    std::lock_guard lock(m_deviceLock);
    int result;
    {
        // The busy mark ends with this block, before Close. Close may send data through RunGuarded
        // again, and BusyWait would then wait for a mark set by its own thread.
        BusyScope busy(m_busy);
        result = call();
    }
    if (openedHere)
        Close();
    // Recorded after Close, so this failure is the one that remains if closing failed too.
    if (result != 0 && (alwaysRecord || recordError))
        RecordError(result);
    return result;
}

int CScannerDevice::ReadData(void* buffer, int length, int dataType, int qualifier, int* transferred,
                             bool recordError) {
    // Stays 0 when RunGuarded returns before the read, so the caller never gets an unset count.
    int received = 0;
    const int result = RunGuarded(recordError, false, [&] {
        return ScanFwd_Read(m_number, buffer, length, dataType, qualifier, &received);
    });
    if (transferred)
        *transferred = received;
    return result;
}

int CScannerDevice::SendData(const void* buffer, int length, int dataType, int qualifier) {
    // Send failures are recorded without asking the caller, unlike those of the reading calls.
    return RunGuarded(true, true, [&] {
        // The cast only suits the library's parameter type.
        return ScanFwd_Send(m_number, const_cast<void*>(buffer), length, dataType, qualifier);
    });
}

int CScannerDevice::TestUnitReady(bool recordError) {
    return RunGuarded(recordError, false, [&] { return ScanFwd_TestUnitReady(m_number); });
}

int CScannerDevice::ReceiveDiagnostic(void* buffer, int length, bool recordError) {
    return RunGuarded(recordError, false, [&] { return ScanFwd_ReceiveDiagnostic(m_number, buffer, length); });
}

// Goes straight to the library: no busy wait, no opening and no error record. Open uses it through
// ReadProperties when the device is already open.
int CScannerDevice::Inquiry(void* buffer, int length) {
    std::lock_guard lock(m_deviceLock);
    return ScanFwd_Inquiry(m_number, buffer, length);
}

int CScannerDevice::InquiryPage(void* buffer, int length, int page) {
    // Number 0 reports success and leaves the buffer as it was. ReadProperties passes a zeroed
    // one, which then reads as an empty page list.
    if (m_number == 0)
        return 0;
    std::lock_guard lock(m_deviceLock);
    return ScanFwd_InquiryPage(m_number, buffer, length, page);
}

// A page that cannot be read counts as success unless `required` is set; its properties then keep
// their values.
int CScannerDevice::ReadPageInto(int page, bool required) {
    std::vector<uint8_t> buffer(kInquiryLength + kInquirySlack, 0);
    const int result = InquiryPage(buffer.data(), kInquiryLength, page);
    if (result != 0)
        return required ? result : 0;
    DeviceNames names(m_number);
    // Taken only for the parsing, after the slow read, so that property readers are not held up by
    // it.
    std::lock_guard lock(m_propertyLock);
    inquiry::ParsePage(m_properties, page, std::span<const uint8_t>(buffer.data(), kInquiryLength), names);
    return 0;
}

// The standard inquiry must succeed, then the page list says what else to read. Pages are parsed
// in the order listed, which matters where one page uses or replaces values of another.
int CScannerDevice::ReadProperties() {
    std::vector<uint8_t> buffer(kInquiryLength + kInquirySlack, 0);
    if (Inquiry(buffer.data(), kInquiryLength) != 0)
        return kPropertiesUnreadable;
    {
        DeviceNames names(m_number);
        std::lock_guard lock(m_propertyLock);
        if (!inquiry::ParseStandard(m_properties, std::span<const uint8_t>(buffer.data(), kInquiryLength), names))
            return kPropertiesUnreadable;
    }
    std::vector<uint8_t> list(kInquiryLength + kInquirySlack, 0);
    if (InquiryPage(list.data(), kInquiryLength, 0x00) != 0)
        return 0;
    // Codes at bytes 5 to 3 + n: the first entry is page 0x00 itself.
    const int last = std::min(3 + static_cast<int>(list[3]), kInquiryLength - 1);
    for (int at = 5; at <= last; ++at) {
        const int page = list[static_cast<std::size_t>(at)];
        // These pages hold the identity, features or boot state. Failing to read one makes the
        // whole open fail, while others may be missing.
        const bool required = page == 0xC0 || page == 0xC1 || page == 0xFF;
        if (ReadPageInto(page, required) != 0)
            return kPropertiesUnreadable;
    }
    return 0;
}

// Called by Open with the device lock held, once the properties have been read. Reopening skips
// it, because Open returns earlier then.
int CScannerDevice::FirstOpenCheck() {
    if (GetNumericProperty(naSafeModeScanner) != 0) {
        uint8_t status[40] = {};
        int received = 0;
        // The counts are tested before byte 38 is used: the read must have delivered it, and byte
        // 28 must be at least 39.
        if (ScanFwd_Read(m_number, status, sizeof status, 0x80, 0, &received) == 0 && received >= 39 &&
            status[28] >= 39 && status[38] == 0) {
            uint8_t reboot[4] = {0x00, 0x03, 0x00, 0x00};
            ScanFwd_SendDiagnostic(m_number, reboot, sizeof reboot);
            // Closes through the library, so the release data that Close may send is left out
            // after the diagnostic command.
            ScanFwd_CloseScanner(m_number);
            m_open.store(false);
            // Makes the next Open read the properties again instead of trusting those from before
            // the command.
            m_propertiesRead.store(false);
            return kPropertiesUnreadable;
        }
    }
    if ((GetNumericProperty(naAdvancedScannerFeatures) & 0x04) != 0) {
        uint8_t mode[2] = {};
        // The two bytes are written only if the second one reads as 0, so another setting is left
        // alone. Neither a failed read nor a failed write makes the open fail.
        if (ScanFwd_ReadBuffer(m_number, mode, 1, 2, 0, 2) == 0 && mode[1] == 0) {
            uint8_t value[2] = {0x0A, 0x02};
            ScanFwd_WriteBuffer(m_number, value, 1, 2, 0, 2);
        }
    }
    return 0;
}

int CScannerDevice::Open() {
    std::lock_guard lock(m_deviceLock);
    // Tested under the lock, so of two threads opening at once the second finds the device open.
    // Opens are not counted: one Close ends it for both.
    if (m_open.load())
        return 0;
    if (const int result = ScanFwd_OpenScanner(m_number); result != 0) {
        RecordError(result);
        return result;
    }
    // Set before the properties are read; every failure from here on has to reset it together with
    // closing the library's side.
    m_open.store(true);
    if (m_propertiesRead.load())
        return 0;
    if (ReadProperties() != 0) {
        ScanFwd_CloseScanner(m_number);
        m_open.store(false);
        return kPropertiesUnreadable;
    }
    m_propertiesRead.store(true);
    {
        std::lock_guard props(m_propertyLock);
        m_properties.SetNumber(naFreeScannerConnections, 255);
    }
    return FirstOpenCheck();
}

// Closing a device that is not open does nothing and returns 0.
int CScannerDevice::Close() {
    std::lock_guard lock(m_deviceLock);
    if (!m_open.load())
        return 0;
    const int generation = GetNumericProperty(naGeneration);
    // These two generations are first sent a release record: a zero byte, up to 13 bytes of text
    // naming this computer or the connection, and one optional flag byte.
    if (generation == 7 || generation == 8) {
        uint8_t release[15] = {};
        int length = 14;
        const int type = GetNumericProperty(naConnectionType);
        const char* text = nullptr;
        char host[256] = {};
        switch (type) {
        case kConnectionNetwork:
            if (::gethostname(host, sizeof host - 1) != 0)
                host[0] = 0;
            text = host;
            if (GetNumericProperty(naDeviceInfoAvailable) != 0 && GetNumericProperty(naDeviceFeatureStorage) != 0) {
                // With device information and the storage feature present, the record is one byte
                // longer and ends with a 1; otherwise 14 bytes are sent.
                release[14] = 1;
                length = 15;
            }
            break;
        case kConnectionScsi: text = "(SCSI)"; break;
        case kConnection1394: text = "(1394)"; break;
        default: text = "(USB)"; break;
        }
        // strnlen keeps the text within bytes 1 to 13, so a long host name cannot run into the
        // flag at 14.
        std::memcpy(release + 1, text, strnlen(text, 13));
        // The device still counts as open here, so RunGuarded neither opens nor closes it again.
        // The result is not used: a failed release does not stop the closing.
        SendData(release, length, 0x88, 0);
    }
    const int result = ScanFwd_CloseScanner(m_number);
    RecordError(result);
    // Cleared even when the library reports an error, so the next command opens the device anew.
    m_open.store(false);
    return result;
}

int CScannerDevice::GetNumericProperty(const CXStringEnum& name) const {
    std::lock_guard lock(m_propertyLock);
    return m_properties.Number(name.Id());
}

std::string CScannerDevice::GetTextProperty(const CXStringEnum& name) const {
    std::lock_guard lock(m_propertyLock);
    return m_properties.Text(name.Id());
}

void CScannerDevice::GetLastScannerError(int* code, bool* hard) const {
    if (code)
        *code = m_lastError.load();
    if (hard)
        *hard = m_lastErrorHard.load();
}

// Refreshes one of the two pages 0xC1 and 0xC7; another page number returns 0 without a read. A
// failure is returned here, unlike for optional pages during opening.
int CScannerDevice::RereadPage(int page) {
    if (page != 0xC1 && page != 0xC7)
        return 0;
    bool openedHere = false;
    if (!m_open.load()) {
        if (const int opened = Open(); opened != 0)
            return opened;
        openedHere = true;
    }
    const int result = ReadPageInto(page, true);
    if (openedHere)
        Close();
    return result;
}

int CScannerDevice::GetConnectionType() { return ScanFwd_GetHardwareType(m_number); }

// Returns an empty text both when the device stays busy and when the library has no name.
std::string CScannerDevice::GetHostName() {
    if (BusyWait() != 0)
        return {};
    char buffer[65] = {};
    if (ScanFwd_GetHostName(m_number, buffer, 64) != 0)
        return {};
    return std::string(buffer, strnlen(buffer, 64));
}

std::string CScannerDevice::GetHostAddress() {
    if (BusyWait() != 0)
        return {};
    char buffer[65] = {};
    if (ScanFwd_GetHostIp(m_number, buffer, 64) != 0)
        return {};
    return std::string(buffer, strnlen(buffer, 64));
}

std::string CScannerDevice::GetDisplayName() {
    if (BusyWait() == 0) {
        char buffer[65] = {};
        if (ScanFwd_GetScannerNameToDisplay(m_number, buffer, 64) == 0)
            return std::string(buffer, strnlen(buffer, 64));
    }
    // Shown when the device stays busy or the library gives no name, so the caller always has
    // something to display.
    return "????";
}

bool CScannerDevice::IsUsb3Connected() { return ScanFwd_IsScannerUsb3Connected(m_number); }

int CScannerDevice::SpeedTest() { return ScanFwd_SpeedTest(m_number); }

std::array<uint8_t, 6> CScannerDevice::GetReservationKey() {
    std::array<uint8_t, 6> key{};
    const unsigned char* library = ScanFwd_GetReservationKey();
    // The library owns these bytes, so they are copied. A null pointer leaves the key all zeros.
    if (library)
        std::memcpy(key.data(), library, key.size());
    return key;
}

void CScannerDevice::SetVedEruruReservationKey(const std::array<uint8_t, 6>& key) {
    // The library takes a pointer to changeable bytes, so it is given a copy rather than the
    // caller's key.
    std::array<uint8_t, 6> copy = key;
    {
        // The one-touch reservation record carries the key too.
        std::lock_guard lock(m_keyLock);
        m_reservationKey = key;
    }
    ScanFwd_SetVedEruruReservationKey(m_number, copy.data());
}

bool CScannerDevice::GetPcIpAndMask(uint32_t* address, uint32_t* mask) {
    uint8_t a[4] = {};
    uint8_t m[4] = {};
    if (!ScanFwd_GetPcIpAndMask(m_number, a, m))
        return false;
    auto host = [](const uint8_t* b) {
        // The first byte becomes the highest: bytes 1, 2, 3, 4 give 0x01020304, which is host
        // order. Either output pointer may be null.
        return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    };
    if (address)
        *address = host(a);
    if (mask)
        *mask = host(m);
    return true;
}

// Applies to generation 9 only and returns 0 for others. The library is called directly under the
// busy mark, because the guarded calls would wait for that very mark.
int CScannerDevice::WriteKeyboardMode() {
    if (GetNumericProperty(naGeneration) != 9)
        return 0;
    bool openedHere = false;
    if (!m_open.load()) {
        if (const int opened = Open(); opened != 0)
            return opened;
        openedHere = true;
    }
    int result = 0;
    {
        std::lock_guard lock(m_deviceLock);
        BusyScope busy(m_busy);
        // At most 11 tries; the result of the last one is returned.
        for (int attempt = 0; attempt < 11; ++attempt) {
            uint8_t on = 1;
            result = ScanFwd_WriteBuffer(m_number, &on, 1, 0x70, 0, 1);
            if (result == 0)
                break;
            RecordError(result);
            uint8_t status[2] = {};
            int received = 0;
            // Another try is made only if the sense word is 0x2C00 and the scanner's status byte
            // is 0x20 to 0x25. Any other failure ends the loop with its error recorded.
            if (m_lastError.load() == 0x2C00 && ScanFwd_Read(m_number, status, 2, 0x80, 0, &received) == 0 &&
                received == 2 && status[1] >= 0x20 && status[1] <= 0x25) {
                plat::SleepMs(kBusySleepMs);
                // RecordError leaves an error in place after a success, so the one from this try
                // is removed before the next.
                m_lastError.store(0);
                m_lastErrorHard.store(false);
                continue;
            }
            break;
        }
    }
    if (openedHere)
        Close();
    return result;
}

std::array<uint8_t, CScannerDevice::kRawStatusSize> CScannerDevice::RawStatus() const {
    std::lock_guard lock(m_statusLock);
    return m_rawStatus;
}

void CScannerDevice::SetRawStatus(const uint8_t* data, std::size_t size, int result) {
    std::lock_guard lock(m_statusLock);
    // Cleared first, so a shorter status leaves zeros behind it and not bytes of the previous one.
    // Null data gives an all-zero status, but the result is still stored.
    m_rawStatus.fill(0);
    if (data)
        std::memcpy(m_rawStatus.data(), data, std::min(size, m_rawStatus.size()));
    m_statusResult = result;
}

int CScannerDevice::StatusResult() const {
    std::lock_guard lock(m_statusLock);
    return m_statusResult;
}

SpanlarErrList CScannerDevice::GetErrorList() const {
    std::lock_guard lock(m_statusLock);
    // The copy is made under the lock, so the caller can use it while another thread replaces the
    // list.
    return CopyErrList(m_errors);
}

void CScannerDevice::SetErrorList(SpanlarErrList list, int result) {
    std::lock_guard lock(m_statusLock);
    // Takes over the caller's entries. List, result and origin mark change under one lock and so
    // stay in step.
    m_errors = std::move(list);
    m_errorListResult = result;
    m_errorsFromParse = false;
}

int CScannerDevice::ErrorListResult() const {
    std::lock_guard lock(m_statusLock);
    return m_errorListResult;
}

// One read of the error list (READ data type 0x92, or RECEIVE DIAGNOSTIC for
// the older list) with the sense word of a failure.
int CScannerDevice::ReadErrorListCall(bool diagnostic, void* buffer, int length, int* received, int* sense) {
    *sense = 0;
    *received = 0;
    // Errors are not recorded; the caller gets them through the result and `sense`.
    return RunGuarded(false, false, [&] {
        int r;
        if (diagnostic) {
            r = ScanFwd_ReceiveDiagnostic(m_number, buffer, length);
            if (r == 0)
                *received = length;
        } else {
            r = ScanFwd_Read(m_number, buffer, length, 0x92, 0, received);
        }
        if (r != 0)
            *sense = ScanFwd_GetLastAsc(m_number);
        return r;
    });
}

}  // namespace qln::spanlar
