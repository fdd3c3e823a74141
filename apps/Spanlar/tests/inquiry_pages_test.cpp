// The property reading from byte fixtures: the tables' length boundaries,
// the display-name rule and the bytes delivered as the limit of every field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "spanlar/ScannerDevice.h"

namespace {

using namespace qln::spanlar;

// Answers the parser's questions about connection type and host name with fixed values, so no real
// connection is needed. HostName fills the name even when it returns false, so its caller has to
// go by the return value.
class FixedNames : public NameSource {
public:
    FixedNames(int type, bool hasHost, std::string host = "") : m_type(type), m_hasHost(hasHost), m_host(host) {}
    int HardwareType() override { return m_type; }
    bool HostName(std::string& name) override {
        name = m_host;
        return m_hasHost;
    }

private:
    int m_type;
    bool m_hasHost;
    std::string m_host;
};

// Builds a zeroed page with its code in byte 1 and its length in byte 3. The length counts from
// byte 4, so a page ends at byte length + 3: 137 ends at byte 140. The buffer keeps its full size
// whatever length is claimed, so a test can put bytes behind the page's end and see them ignored.
std::vector<uint8_t> Page(int code, int length, std::size_t size = 255) {
    std::vector<uint8_t> p(size, 0);
    p[1] = static_cast<uint8_t>(code);
    p[3] = static_cast<uint8_t>(length);
    return p;
}
void Put(std::vector<uint8_t>& p, std::size_t at, const std::string& text) {
    std::memcpy(p.data() + at, text.data(), text.size());
}
void Put32(std::vector<uint8_t>& p, std::size_t at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v >> 24);
    p[at + 1] = static_cast<uint8_t>(v >> 16);
    p[at + 2] = static_cast<uint8_t>(v >> 8);
    p[at + 3] = static_cast<uint8_t>(v);
}

// Works on a copy of the store and returns it filled, so a test can pass in what an earlier page
// would have left. The connection is USB without a host name; a test about the host name calls
// ParsePage with its own FixedNames.
PropertyStore Parse(int code, const std::vector<uint8_t>& page, PropertyStore store = {}) {
    FixedNames names(kConnectionUsb, false);
    inquiry::ParsePage(store, code, page, names);
    return store;
}

// Fills the same bytes whatever length is claimed, so a difference between two results comes from
// the length alone. It writes up to byte 156: a shorter delivery has to be cut from the finished
// page.
std::vector<uint8_t> PageC0(int length) {
    auto p = Page(0xC0, length);
    Put(p, 4, "B123");
    Put(p, 28, "F456");
    Put32(p, 60, 7);
    p[65] = 81;
    Put(p, 129, "SN0123456789");
    Put(p, 141, "CB01");
    p[145] = 3;
    p[146] = 5;
    p[156] = 9;
    return p;
}

// Each boundary is tested from both sides. The serial number fills bytes 129 to 140, so 137 is the
// first length that holds it whole, and 136 gives "Not available" instead of eleven characters.
// Length 143 ends at byte 146 and releases the board text and bytes 145 and 146 together.
TEST(InquiryPageC0, FieldsAndEveryLengthBoundary) {
    const struct {
        int length;
        const char* serial;
        // From length 146 on this is 64 plus byte 146, here 64 + 5 = 69. Below that it stays 64,
        // although naHwSUBoardIdentifier reports the 5 from 143 on.
        int suIdentifier;
        int lieBoard;
        const char* camera;
        const char* oldPrefix;
        int colorScheme;
    } cases[] = {
        {136, "Not available", 64, 0, "XXX", "XXX", 0},
        {137, "SN0123456789", 64, 0, "XXX", "XXX", 0},
        {142, "SN0123456789", 64, 0, "XXX", "XXX", 0},
        {143, "SN0123456789", 64, 0, "CB01", "CB01", 3},
        {145, "SN0123456789", 64, 0, "CB01", "CB01", 3},
        {146, "SN0123456789", 69, 0, "CB01", "CB01", 3},
        {155, "SN0123456789", 69, 0, "CB01", "CB01", 3},
        {156, "SN0123456789", 69, 9, "CB01", "CB01", 3},
        {174, "SN0123456789", 69, 9, "CB01", "CB01", 3},
        {175, "SN0123456789", 69, 9, "CB01", "CB01", 3},
    };
    for (const auto& c : cases) {
        const PropertyStore s = Parse(0xC0, PageC0(c.length));
        SCOPED_TRACE(c.length);
        EXPECT_EQ(s.Text(saBootCodeRevision), "B12");
        EXPECT_EQ(s.Text(saFirmwareRevision), "F456");
        EXPECT_EQ(s.Number(naGeneration), 7);
        EXPECT_EQ(s.Number(naKeyboardSwitch), 81);
        EXPECT_EQ(s.Text(saSerialNumber), c.serial);
        EXPECT_EQ(s.Number(naSUidentifier), c.suIdentifier);
        EXPECT_EQ(s.Number(naLieBoardType), c.lieBoard);
        EXPECT_EQ(s.Text(saCameraBoardTypeRevision), c.camera);
        EXPECT_EQ(s.Text(saICCprofilePrefixOld), c.oldPrefix);
        EXPECT_EQ(s.Number(naCCDColorScheme), c.colorScheme);
        EXPECT_EQ(s.Number(naHwSUBoardIdentifier), c.length >= 143 ? 5 : 0);
        // The new prefix goes through three stages: "XXX" below 143, the board text up to 174,
        // then an empty string. From 175 on the board text no longer stands in, and the prefix's
        // own bytes count only from length 213, as the next test shows.
        EXPECT_EQ(s.Text(saICCprofilePrefixNew), c.length < 143 ? "XXX" : c.length <= 174 ? "CB01" : "");
    }
}

TEST(InquiryPageC0, IccPrefixesOfFourToNineteenCharactersFromTheirOwnBytes) {
    const struct {
        std::size_t characters;
        bool own;
    } cases[] = {{3, false}, {4, true}, {19, true}, {20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characters);
        // The new prefix starts at byte 198, and length 213 ends at byte 216, the place of its
        // nineteenth character. With 212 it stays empty even when the bytes hold a usable prefix,
        // while the old prefix at byte 159 is read at both lengths.
        for (int length : {212, 213}) {
            auto p = PageC0(length);
            Put(p, 159, std::string(c.characters, 'P'));
            Put(p, 198, std::string(c.characters, 'N'));
            const PropertyStore s = Parse(0xC0, p);
            EXPECT_EQ(s.Text(saICCprofilePrefixOld), c.own ? std::string(c.characters, 'P') : "CB01");
            if (length == 212)
                EXPECT_EQ(s.Text(saICCprofilePrefixNew), "");
            else
                EXPECT_EQ(s.Text(saICCprofilePrefixNew), c.own ? std::string(c.characters, 'N') : "CB01");
        }
    }
}

// In this table a field appears at the first length that reaches its byte, the byte's index less
// three: byte 109 needs 106, 114 needs 111, 126 needs 123, 128 needs 125 and 168 needs 165. Until
// then it is 0, except the scanner family, which is 255.
TEST(InquiryPageC1, CapabilitiesAndTheirLengthBoundaries) {
    auto make = [](int length) {
        auto p = Page(0xC1, length);
        Put32(p, 4, 0x1234);
        p[8] = 3;
        Put32(p, 28, 36000);
        p[67] = 82;
        p[93] = 1;
        Put32(p, 96, 40000);
        // Each property keeps the value of its own bit rather than 1: glass 1, original 2, lamp 4,
        // filter 8. Byte 114 works alike: 0x93 is 0x80 + 0x10 + 0x02 + 0x01.
        p[109] = 0x0F;
        p[114] = 0x93;
        p[126] = 4;
        p[128] = 7;
        p[168] = 2;
        return p;
    };
    const struct {
        int length;
        int glass, lamp, saver, safe, star, family, advanced, starVersion;
    } cases[] = {
        {105, 0, 0, 0, 0, 0, 255, 0, 0},     {106, 1, 4, 0, 0, 0, 255, 0, 0},
        {110, 1, 4, 0, 0, 0, 255, 0, 0},     {111, 1, 4, 1, 0x10, 0x80, 255, 0, 0},
        {122, 1, 4, 1, 0x10, 0x80, 255, 0, 0}, {123, 1, 4, 1, 0x10, 0x80, 255, 4, 0},
        {124, 1, 4, 1, 0x10, 0x80, 255, 4, 0}, {125, 1, 4, 1, 0x10, 0x80, 7, 4, 0},
        {164, 1, 4, 1, 0x10, 0x80, 7, 4, 0},   {165, 1, 4, 1, 0x10, 0x80, 7, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const PropertyStore s = Parse(0xC1, make(c.length));
        EXPECT_EQ(s.Number(naType), 0x1234);
        EXPECT_EQ(s.Number(naColorSupport), 3);
        EXPECT_EQ(s.Number(naScannerWidth), 36000);
        EXPECT_EQ(s.Number(naScannerStatusSize), 82);
        EXPECT_EQ(s.Number(naMaxDataRate), 40000);
        EXPECT_EQ(s.Number(naConsumableGlassPlateSupport), c.glass);
        EXPECT_EQ(s.Number(naConsumableOriginalSupport), c.glass ? 2 : 0);
        EXPECT_EQ(s.Number(naConsumableLampSupport), c.lamp);
        EXPECT_EQ(s.Number(naConsumableFilterSupport), c.glass ? 8 : 0);
        EXPECT_EQ(s.Number(naEnergiSaverTimer), c.saver);
        EXPECT_EQ(s.Number(naAutoPowerDownSupport), c.saver ? 2 : 0);
        EXPECT_EQ(s.Number(naSafeModeScanner), c.safe);
        EXPECT_EQ(s.Number(naEnergyStarCompliant), c.star);
        EXPECT_EQ(s.Number(naSoftwareScannerFamily), c.family);
        EXPECT_EQ(s.Number(naAdvancedScannerFeatures), c.advanced);
        EXPECT_EQ(s.Number(naEnergyStarVersion), c.starVersion);
        EXPECT_EQ(s.Number(naScannerInBootMode), 0);
    }
}

// The order of the keys depends on the scanner family, which this page does not carry: it has to
// be in the store before the page is parsed. Families 6 and 10 are the controls that keep 11, 12,
// 13.
TEST(InquiryPageC8, FamiliesFiveSevenEightAndNineSwapKeysOneAndThree) {
    for (int family : {5, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(family);
        PropertyStore s;
        s.SetNumber(naSoftwareScannerFamily, family);
        auto p = Page(0xC8, 40);
        p[6] = 16;
        p[13] = 0x01;
        p[14] = 0x40;
        p[18] = 11;
        p[19] = 12;
        p[20] = 13;
        Put32(p, 21, 0x3F);
        p[33] = 14;
        s = Parse(0xC8, p, s);
        const bool swapped = family == 5 || family == 7 || family == 8 || family == 9;
        EXPECT_EQ(s.Number(naApplicationKey1), swapped ? 13 : 11);
        EXPECT_EQ(s.Number(naApplicationKey2), 12);
        EXPECT_EQ(s.Number(naApplicationKey3), swapped ? 11 : 13);
        EXPECT_EQ(s.Number(naApplicationKey4), 14);
        EXPECT_EQ(s.Number(naDisplayBBP), 16);
        EXPECT_EQ(s.Number(naDisplayLineWidth), 320);
        EXPECT_EQ(s.Number(naScannerKeyMask), 0x3F);
        EXPECT_EQ(s.Number(naDisplayInfoAvailable), 1);
    }
}

// A dash in the address field empties the MAC address too, although its bytes are filled in both
// rounds. The other fields have to come out the same either way.
TEST(InquiryPageC7, NetworkFieldsTheDashAndTheKeyedProduct) {
    for (bool dash : {false, true}) {
        auto p = Page(0xC7, 251);
        Put(p, 4, "2.10");
        Put(p, dash ? 14 : 14, dash ? "-" : "192.168.0.7");
        Put(p, 60, "Release 2");
        Put(p, 100, "00:11:22:33:44:55");
        Put(p, 118, "QLN");
        Put(p, 150, "Quillon TX54 Plus");
        Put(p, 182, "scanhost");
        p[248] = 0x03;
        FixedNames names(kConnectionNetwork, true, "scanhost");
        PropertyStore s;
        inquiry::ParsePage(s, 0xC7, p, names);
        SCOPED_TRACE(dash);
        EXPECT_EQ(s.Text(saIpAddress), dash ? "" : "192.168.0.7");
        EXPECT_EQ(s.Text(saMACAddress), dash ? "" : "00:11:22:33:44:55");
        EXPECT_EQ(s.Text(saFirmwareRevision), "2.10");
        EXPECT_EQ(s.Text(saFirmwareRelease), "Release 2");
        EXPECT_EQ(s.Text(saVendorId), "QLN");
        EXPECT_EQ(s.Text(saIPhostName), "scanhost");
        EXPECT_EQ(s.Text(saProductId), "Quillon TX54 Plus (scanhost)");
        EXPECT_EQ(s.Number(naDeviceInfoAvailable), 1);
        EXPECT_EQ(s.Number(naDeviceFeatureTime), 1);
        EXPECT_EQ(s.Number(naDeviceFeatureStorage), 2);
        EXPECT_EQ(s.Number(naApplicationKey1), 33);
        EXPECT_EQ(s.Number(naApplicationKey3), 35);
        EXPECT_EQ(s.Number(naScannerKeyMask), 56);
    }
    auto other = Page(0xC7, 251);
    // Keys 33 and 35 and mask 56 come from the product text, not from bytes of the page. This name
    // is only the beginning of the one above, so it must not match.
    Put(other, 150, "Quillon TX5");
    const PropertyStore s = Parse(0xC7, other);
    EXPECT_EQ(s.Number(naScannerKeyMask), 0);
    EXPECT_EQ(s.Number(naApplicationKey1), 0);
}

// The serial number fills bytes 132 to 143 here, three later than in page C0, so it needs length
// 140 instead of 137.
TEST(InquiryPageFF, BootModeAndTheSerialBoundary) {
    for (int length : {139, 140}) {
        auto p = Page(0xFF, length);
        Put(p, 28, "B001");
        Put32(p, 60, 8);
        Put(p, 132, "SNBOOT000001");
        PropertyStore before;
        // Set beforehand to show that the boot page resets what an earlier page left: it has to be
        // 0 afterwards.
        before.SetNumber(naEnergiSaverTimer, 1);
        const PropertyStore s = Parse(0xFF, p, before);
        SCOPED_TRACE(length);
        EXPECT_EQ(s.Number(naScannerInBootMode), 1);
        EXPECT_EQ(s.Text(saFirmwareRevision), "B00");
        EXPECT_EQ(s.Number(naGeneration), 8);
        EXPECT_EQ(s.Text(saFirmwareRelease), "Not available");
        EXPECT_EQ(s.Text(saSerialNumber), length < 140 ? "Not available" : "SNBOOT000001");
        EXPECT_EQ(s.Number(naEnergiSaverTimer), 0);
        EXPECT_EQ(s.Text(saICCprofilePrefixNew), "XXX");
    }
}

TEST(InquiryPages, APageLengthBeyondTheBytesReadCountsAsTheBytesRead) {
    // 150 bytes delivered, length 255 claimed: the page ends at byte 149.
    auto p = PageC0(255);
    // The claimed length is cut to the bytes present behind the four header bytes: 150 - 4 = 146.
    // That is exactly the length from which naSUidentifier becomes 64 + 5 = 69.
    p.resize(150);
    const PropertyStore s = Parse(0xC0, p);
    EXPECT_EQ(s.Text(saSerialNumber), "SN0123456789");
    EXPECT_EQ(s.Number(naSUidentifier), 69);
    EXPECT_EQ(s.Number(naLieBoardType), 0);  // byte 156 was never delivered
    EXPECT_EQ(s.Text(saICCprofilePrefixOld), "CB01");
    EXPECT_EQ(s.Text(saICCprofilePrefixNew), "CB01");

    // The buffer ends right behind the data rate in bytes 96 to 99, so that number is still read.
    // Bytes 109 and 128 are not there, which leaves the lamp at 0 and the family at 255.
    auto c1 = Page(0xC1, 255, 100);
    Put32(c1, 96, 40000);
    const PropertyStore s1 = Parse(0xC1, c1);
    EXPECT_EQ(s1.Number(naMaxDataRate), 40000);
    EXPECT_EQ(s1.Number(naSoftwareScannerFamily), 255);
    EXPECT_EQ(s1.Number(naConsumableLampSupport), 0);

    // A page of a few bytes leaves every field alone.
    const PropertyStore s2 = Parse(0xC4, Page(0xC4, 255, 10));
    EXPECT_EQ(s2.NumberCount(), 0);
}

TEST(InquiryPages, MaxDpiIsTheSmallerAndSpeedsComeFromPageC4) {
    auto c2 = Page(0xC2, 20);
    // Taken as a signed number this would be negative and win as the smaller one, so the
    // comparison has to be unsigned to give 4800.
    Put32(c2, 4, 0x80000000u);
    Put32(c2, 12, 4800);
    EXPECT_EQ(Parse(0xC2, c2).Number(naMaxDpi), 4800);
    auto c4 = Page(0xC4, 68);
    Put32(c4, 60, 11);
    Put32(c4, 64, 22);
    Put32(c4, 68, 33);
    const PropertyStore s = Parse(0xC4, c4);
    EXPECT_EQ(s.Number(naSpeedBW), 11);
    EXPECT_EQ(s.Number(naSpeedIndex), 22);
    EXPECT_EQ(s.Number(naSpeedColor), 33);
}

// Runs DisplayName on a fresh store and also checks, on each call, that it records the connection
// type there.
std::string Name(const std::string& product, int type, bool hasHost = false, std::string host = "") {
    FixedNames names(type, hasHost, host);
    PropertyStore s;
    std::vector<uint8_t> bytes(product.begin(), product.end());
    std::string name = inquiry::DisplayName(s, bytes, names);
    EXPECT_EQ(s.Number(naConnectionType), type);
    return name;
}

TEST(DisplayName, SuffixByConnectionAndTheCutEnd) {
    EXPECT_EQ(Name(std::string(16, ' '), kConnectionUsb), "  (USB)");
    // The explicit 8 keeps the zero inside the string. The text ends at that zero, then the blanks
    // before it go and the plus signs stay; in the next case a full stop goes together with the
    // blanks.
    EXPECT_EQ(Name(std::string("ABC++  \0", 8) + std::string(8, ' '), kConnectionUsb), "ABC++ (USB)");
    EXPECT_EQ(Name("Scanner 44.     ", kConnectionScsi), "Scanner 44 (SCSI)");
    EXPECT_EQ(Name("Scanner\xC9       ", kConnection1394), "Scanner\xC9 (1394)");
    EXPECT_EQ(Name("Net scanner     ", kConnectionNetwork, false), "Net scanner (IP)");
    EXPECT_EQ(Name("Net scanner     ", kConnectionNetwork, true, "host7"), "Net scanner (host7)");
    EXPECT_EQ(Name("Other           ", kConnectionUsbOther), "Other (USB )");
    // Any other connection: the product text by rule A, nothing appended.
    EXPECT_EQ(Name("ABCDEFGHIJKLMNOP", 9), "ABCDEFGHIJKLMNO");
}

TEST(DisplayName, TheNameStaysWithinEightyBytes) {
    const std::string host(64, 'h');
    const std::string name = Name(std::string(32, 'P'), kConnectionNetwork, true, host);
    // Uncut, the name would have 32 + 2 + 64 + 1 = 99 characters. With a closing zero, 79 make
    // eighty; the product text stays whole and the host name is what gets shortened.
    EXPECT_EQ(name.size(), 79u);
    EXPECT_EQ(name.substr(0, 34), std::string(32, 'P') + " (");
}

TEST(StandardInquiry, OnlyAnAdditionalLengthOf31IsRead) {
    std::vector<uint8_t> data(255, 0);
    Put(data, 8, "QLNVENDR");
    Put(data, 16, "Test scanner    ");
    Put(data, 32, "1.23");
    FixedNames names(kConnectionUsb, false);
    for (int length : {30, 32}) {
        data[4] = static_cast<uint8_t>(length);
        PropertyStore s;
        EXPECT_FALSE(inquiry::ParseStandard(s, data, names)) << length;
    }
    data[4] = 31;
    PropertyStore s;
    ASSERT_TRUE(inquiry::ParseStandard(s, data, names));
    // The last byte of the field is dropped: "QLNVENDR" gives seven characters, and "1.23" below
    // gives "1.2".
    EXPECT_EQ(s.Text(saVendorId), "QLNVEND");
    EXPECT_EQ(s.Text(saProductId), "Test scanner (USB)");
    EXPECT_EQ(s.Text(saFirmwareRevision), "1.2");
    EXPECT_EQ(s.Text(saVedEruruOwner), "-");
    EXPECT_EQ(s.Text(saVedEruruSince), "-");
    PropertyStore shortStore;
    // Four bytes end just before the length in byte 4. The span has to be refused for its size,
    // although the vector behind it holds a valid answer.
    EXPECT_FALSE(inquiry::ParseStandard(shortStore, std::span<const uint8_t>(data.data(), 4), names));
}

TEST(PropertyNames, IdsTextsAndComparisons) {
    EXPECT_EQ(AllNumberProperties().size() + AllTextProperties().size(), 75u);
    EXPECT_EQ(naScannerInBootMode.Id(), 99);
    EXPECT_EQ(static_cast<int>(naVedEruruMac1), static_cast<int>(saVedEruruOwner));
    // A key is its id: the number and the text of the same index compare
    // equal, the name only labels them.
    EXPECT_EQ(naVedEruruMac1, saVedEruruOwner);
    EXPECT_NE(naVedEruruMac1, naVedEruruMac2);
    CXStringEnum copy(naGeneration);
    EXPECT_EQ(copy, naGeneration);
    CXStringEnum assigned;
    EXPECT_EQ(assigned.Id(), -1);
    EXPECT_EQ(assigned.Text(), "[Nil]");
    assigned = saSerialNumber;
    EXPECT_EQ(static_cast<const std::string&>(assigned), "saSerialNumber");
    EXPECT_EQ(kApplicationKeys[2]->Id(), 74);
}

}  // namespace
