// Simulated inquiry pages and reads, byte for byte, and the choice of the
// manager for a real family code and for a simulated type.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "models/conf_mgr_models.h"

using namespace pipral;

namespace {

using Bytes = std::vector<unsigned char>;

// The page starts as 0xEE throughout, so a byte the call left alone can be told from a zero it
// wrote. Keep length within 0 to 255: the cast to one byte would turn 256 into 0.
Bytes Page(CConfMgr& m, unsigned char code, int length = 255) {
    Bytes page(255, 0xEE);
    m.SIM_InquiryPage(page.data(), static_cast<unsigned char>(length), code);
    return page;
}

// Stores v with its high byte first and checks no range, so at + 3 must lie inside p. Example: 42
// * 1200 = 50400 = 0xC4E0 becomes 00 00 C4 E0.
void Put32(Bytes& p, int at, uint32_t v) {
    p[at] = v >> 24;
    p[at + 1] = (v >> 16) & 0xFF;
    p[at + 2] = (v >> 8) & 0xFF;
    p[at + 3] = v & 0xFF;
}

// Copies the terminating zero as well, so the text needs strlen + 1 bytes from at onwards.
void PutText(Bytes& p, int at, const char* text) { std::memcpy(&p[at], text, std::strlen(text) + 1); }

// The pages of a Zendra42 as the simulated scanner reports them.
std::map<int, Bytes> ExpectedZendraPages() {
    std::map<int, Bytes> pages;
    // Common start of an expected page: zeros, with the page code in byte 1. Every byte not set
    // afterwards is therefore expected to be zero.
    auto blank = [](int code) {
        Bytes p(255, 0);
        p[1] = static_cast<unsigned char>(code);
        return p;
    };
    Bytes p0 = blank(0x00);
    // Equals the number of page codes in the list that follows from byte 4; the two must change
    // together.
    p0[3] = 9;
    const unsigned char list[] = {0x00, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
    std::memcpy(&p0[4], list, sizeof list);
    pages[0x00] = p0;

    Bytes c0 = blank(0xC0);
    PutText(c0, 129, "serial number");
    pages[0xC0] = c0;

    Bytes c1 = blank(0xC1);
    c1[3] = 0xA5;
    c1[8] = 1;  // mode support set below
    c1[11] = 1;
    c1[19] = 6;
    Put32(c1, 24, 0x00400000);
    Put32(c1, 28, 42 * 1200);
    Put32(c1, 61, 0x00001C20);
    c1[65] = 'K';
    c1[66] = 'Y';
    c1[94] = 7;
    c1[125] = 6;
    c1[127] = 4;
    // The number under which both manager choice tests find the Zendra42. The last test compares
    // this byte with the low byte of SIM_GetSimType.
    c1[128] = 39;
    c1[133] = 3;
    c1[134] = 3;
    c1[151] = 3;
    c1[169] = 1;
    c1[170] = 4;
    c1[171] = 1;
    c1[172] = 3;
    pages[0xC1] = c1;

    Bytes c2 = blank(0xC2);
    // 1200 stands at four places but 50 at just two, after the first and the third; the four bytes
    // after the second and the fourth stay zero.
    for (int at : {4, 12, 20, 28}) Put32(c2, at, 1200);
    Put32(c2, 8, 50);
    Put32(c2, 24, 50);
    pages[0xC2] = c2;

    Bytes c3 = blank(0xC3);
    Put32(c3, 8, 1200);
    pages[0xC3] = c3;

    Bytes c4 = blank(0xC4);
    c4[56] = 140;
    pages[0xC4] = c4;  // coarse delay 0

    Bytes c5 = blank(0xC5);
    // The count of the two-byte entries written from byte 32 on. Each is 5367 = 0x14F7, so bytes
    // 32 to 43 repeat 14 F7.
    Put32(c5, 4, 6);
    for (int i = 0; i < 6; ++i) {
        c5[32 + 2 * i] = 5367 >> 8;
        c5[33 + 2 * i] = 5367 & 0xFF;
    }
    pages[0xC5] = c5;

    Bytes c6 = blank(0xC6);
    for (int i = 8; i <= 13; ++i) c6[i] = 8;
    // The same 50400 as in page C1, here at an odd offset: it fills bytes 23 to 26.
    Put32(c6, 23, 42 * 1200);
    c6[47] = 1;
    pages[0xC6] = c6;

    Bytes c7 = blank(0xC7);
    PutText(c7, 4, "fw id");
    PutText(c7, 44, "product id");
    PutText(c7, 150, "Simulate");
    pages[0xC7] = c7;

    // This code is missing from the list in page 00, yet asking for it must still give a zero page
    // that carries its code.
    pages[0x12] = blank(0x12);
    return pages;
}

// Compares all 255 bytes of each page, so a stray non-zero byte fails as surely as a missing
// value. The mode support is set first because byte 8 of page C1 depends on it.
TEST(Simulation, InquiryPagesByteForByte) {
    CConfMgr_Zendra42 m;
    m.SIM_SetModeSupport(eGrayAndColor);
    for (const auto& [code, expected] : ExpectedZendraPages())
        EXPECT_EQ(Page(m, static_cast<unsigned char>(code)), expected) << "page " << std::hex << code;

    m.SIM_SetModeSupport(eGrayOnly);
    EXPECT_EQ(Page(m, 0xC1)[8], 0);
}

TEST(Simulation, CoarseDelayAndResolutionsOfOtherModels) {
    CConfMgr_Wemble wemble;
    Bytes c4 = Page(wemble, 0xC4);
    EXPECT_EQ(c4[56], 0);
    // The shift binds tighter than the bitwise or, so this reads a high-byte-first number: 0x0F
    // and 0xA0 give 4000. The Zendra42 page has zeros in these two bytes.
    EXPECT_EQ(c4[58] << 8 | c4[59], 4000);

    // The 570 dpi model adds its two physical resolutions to page C1.
    CConfMgr_iMarn imarn;
    Bytes c1 = Page(imarn, 0xC1);
    // Two numbers, high byte first: 0x011D = 285 and 0x023A = 570, one half of the other.
    EXPECT_EQ(c1[137], 0x01);
    EXPECT_EQ(c1[138], 0x1D);
    EXPECT_EQ(c1[139], 0x02);
    EXPECT_EQ(c1[140], 0x3A);
    EXPECT_EQ(c1[128], 0);
    Bytes c3 = Page(imarn, 0xC3);
    EXPECT_EQ(c3[10] << 8 | c3[11], 570);
    // Other pages of that model are the base pages.
    EXPECT_EQ(Page(imarn, 0xC2)[137], 0);
    // A length of 138 cuts the first resolution in two: its high byte at 137 is written and its
    // low byte at 138 keeps the 0xEE. The bytes this model adds must respect the buffer length
    // too.
    EXPECT_EQ(Page(imarn, 0xC1, 138)[137], 0x01);
    EXPECT_EQ(Page(imarn, 0xC1, 138)[138], 0xEE);
}

TEST(Simulation, ShortInquiryBufferIsFilledOnlyToItsLength) {
    CConfMgr_Zendra42 m;
    const auto full = ExpectedZendraPages();
    // Several lengths cut through content. 129 ends just before the text of page C0 and 140 leaves
    // it at "serial numb"; 13 drops the last of the six eights in page C6; 172 drops the final 3
    // of page C1.
    for (int length : {0, 1, 2, 13, 60, 129, 140, 160, 172}) {
        for (int code : {0x00, 0xC0, 0xC1, 0xC5, 0xC6, 0xC7}) {
            Bytes page = Page(m, static_cast<unsigned char>(code), length);
            // The expected C1 page has 1 in byte 8, so this setting must come before the read that
            // is compared.
            m.SIM_SetModeSupport(eGrayAndColor);
            page = Page(m, static_cast<unsigned char>(code), length);
            for (int i = 0; i < 255; ++i) {
                // Below the length the bytes must match the full page, from the length on they
                // must be untouched. ASSERT ends the test at the first wrong byte instead of
                // reporting hundreds.
                if (i < length)
                    ASSERT_EQ(page[i], full.at(code)[i]) << "page " << code << " length " << length << " byte " << i;
                else
                    ASSERT_EQ(page[i], 0xEE) << "page " << code << " length " << length << " byte " << i;
            }
        }
    }
    // Has no result to check; the test passes if the call returns without touching the null
    // buffer.
    m.SIM_InquiryPage(nullptr, 255, 0xC1);  // nothing to fill
}

TEST(Simulation, StatusRead) {
    CConfMgr_Tormid44 m;
    Bytes data(64, 0xEE);
    int returned = -1;
    m.SIM_ScanRead(data.data(), 39, 0x80, 0, &returned);
    EXPECT_EQ(returned, 39);
    Bytes expected(64, 0xEE);
    // Clear the 39 bytes first, then set the three that are not zero; the other order would wipe
    // them. Bytes 39 to 63 stay 0xEE and catch a write past the length.
    std::fill(expected.begin(), expected.begin() + 39, 0);
    expected[0] = 6;
    expected[1] = 0x30;
    expected[30] = 1;
    EXPECT_EQ(data, expected);

    // One status byte: only byte 0 is written.
    data.assign(64, 0xEE);
    // The values for bytes 1 and 30 must be left out when the buffer ends before them.
    m.SIM_ScanRead(data.data(), 1, 0x80, 0, &returned);
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(data[0], 6);
    EXPECT_EQ(data[1], 0xEE);
    EXPECT_EQ(data[30], 0xEE);

    // Another qualifier: zeros.
    data.assign(64, 0xEE);
    m.SIM_ScanRead(data.data(), 39, 0x80, 1, &returned);
    EXPECT_EQ(returned, 39);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[39], 0xEE);
}

TEST(Simulation, ImageReadsDeliverWholeLines) {
    CConfMgr_Merrow36 m;
    Bytes data(10000, 0xEE);
    int returned = -1;
    m.SIM_ScanRead(data.data(), 10000, 0x00, 0, &returned);
    EXPECT_EQ(returned, 10000);  // one byte per line until told otherwise
    // With 3000 bytes per line a request for 10000 holds three whole lines, so 9000 is reported
    // and the remaining 1000 are not counted.
    m.SIM_SetExpectedBytesPerLine(0, 3000);
    m.SIM_ScanRead(data.data(), 10000, 0x00, 0, &returned);
    EXPECT_EQ(returned, 9000);
    EXPECT_EQ(data, Bytes(10000, 0));
    // One byte short of a line, so no whole line fits and the count is 0.
    m.SIM_ScanRead(data.data(), 2999, 0x00, 0, &returned);
    EXPECT_EQ(returned, 0);
    // A line length of zero must give a count of 0 and not end in a division by zero.
    m.SIM_SetExpectedBytesPerLine(0, 0);
    m.SIM_ScanRead(data.data(), 10000, 0x00, 0, &returned);
    EXPECT_EQ(returned, 0);
}

TEST(Simulation, LightCycleListOfTheTableScanner) {
    const unsigned char head[40] = {0x00, 0x27, 0x0C, 0x00, 0x01, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                    0x04, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    CConfMgr_Zendra42 m;
    Bytes data(5000, 0xEE);
    int returned = -1;
    // The list counts as 4096 bytes: the 40 of head, then zeros. The 904 bytes behind them must
    // keep their 0xEE.
    m.SIM_ScanRead(data.data(), 4096, 0xA0, 0, &returned);
    EXPECT_EQ(returned, 4096);
    Bytes expected(5000, 0xEE);
    std::fill(expected.begin(), expected.begin() + 4096, 0);
    std::memcpy(expected.data(), head, sizeof head);
    EXPECT_EQ(data, expected);

    // A buffer too short for the list is refused: nothing written, nothing reported.
    Bytes small(100, 0xEE);
    // Reset to -1 so that the 0 below must come from this call. The 100 bytes would hold all of
    // head, yet the read is refused.
    returned = -1;
    m.SIM_ScanRead(small.data(), 100, 0xA0, 0, &returned);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(small, Bytes(100, 0xEE));

    // Other models answer the same read with zeros.
    CConfMgr_Merrow42 other;
    small.assign(100, 0xEE);
    other.SIM_ScanRead(small.data(), 100, 0xA0, 0, &returned);
    EXPECT_EQ(returned, 100);
    EXPECT_EQ(small, Bytes(100, 0));
}

TEST(Simulation, ReadsWithoutRoom) {
    CConfMgr_Vorbel24 m;
    int returned = -1;
    // The count must be set to 0 even without a buffer, not left at the caller's -1.
    m.SIM_ScanRead(nullptr, 100, 0x80, 0, &returned);
    EXPECT_EQ(returned, 0);
    Bytes data(8, 0xEE);
    m.SIM_ScanRead(data.data(), -5, 0x00, 0, &returned);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(data, Bytes(8, 0xEE));
    // With a length of zero not even status byte 0 may be written.
    m.SIM_ScanRead(data.data(), 0, 0x80, 0, &returned);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(data, Bytes(8, 0xEE));
}

TEST(Simulation, BufferReadZeroesItsLength) {
    CConfMgr_Drumel m;
    Bytes data(300, 0xEE);
    // This read reports no count, so the buffer is the whole evidence: 256 zeros, then 44
    // untouched bytes.
    m.SIM_ScanReadBuffer(data.data(), 2, 1, 0x1000, 256);
    Bytes expected(300, 0xEE);
    std::fill(expected.begin(), expected.begin() + 256, 0);
    EXPECT_EQ(data, expected);
    m.SIM_ScanReadBuffer(nullptr, 2, 1, 0, 256);
}

TEST(ManagerChoice, RealFamilyCodes) {
    const std::map<int, const char*> families = {
        {0, "PIPRAL"},           {1, "TORMID 24"},        {2, "TORMID 44"},        {3, "CAVREL SUL"},
        {4, "CIS TEST JIG"},     {5, "Nusset42 Conf Mgr"}, {7, "DAPPLO"},          {8, "GRENDO 24"},
        {9, "GRENDO 44"},        {10, "CAVREL SUL 2"},    {11, "iMarn Conf Mgr"},  {12, "VORBEL 24"},
        {13, "VORBEL 44"},       {14, "CAVREL SUL 3"},    {15, "OSKIN 24"},        {16, "OSKIN 36"},
        {17, "Ferrant60 Conf Mgr"}, {18, "DRUMEL 18"},    {23, "WEMBLE"},          {24, "Sondel 24"},
        {25, "Sondel 36"},       {26, "Sondel 44"},       {27, "VORBEL 44"},       {28, "Merrow36"},
        {29, "Merrow42"},        {30, "Merrow60"},        {31, "CAVREL SUL 2.1"},  {32, "CAVREL SUL 3.1"},
        {33, "Bavlin 24"},       {34, "Bavlin 36"},       {35, "Bavlin 44"},       {39, "Zendra42"},
        {40, "MerrowV36"},       {41, "MerrowV42"},       {42, "MerrowV60"},       {49, "Merrow 1 CBT lens test"},
        {50, "Merrow V1 CBV lens test"}, {51, "Merrow42Daylight"}, {52, "Merrow60Daylight"}, {53, "Harrup 36"},
        {54, "Harrup 24"},       {55, "Harrup 44"}};
    // Runs past both ends of a byte: a code cut to eight bits would turn 256 into family 0 and
    // wrongly return a manager. Codes absent from the map, such as 6 or 19 to 22, must give null.
    for (int code = -1; code <= 256; ++code) {
        auto m = CreateConfMgrForFamily(code);
        auto it = families.find(code);
        if (it == families.end()) {
            EXPECT_FALSE(m) << code;
            continue;
        }
        ASSERT_TRUE(m) << code;
        EXPECT_STREQ(m->GetFamilyName(), it->second) << code;
    }
    // Family 27 is opened with the 44-inch manager on purpose: its class, not only its name.
    auto m27 = CreateConfMgrForFamily(27);
    // Families 13 and 27 share a name, so the name check above can't tell which class was made;
    // the cast gives null for an unrelated class.
    EXPECT_TRUE(dynamic_cast<CConfMgr_Vorbel44*>(m27.get()));
    EXPECT_EQ(m27->SIM_GetSimType(), 13);
}

TEST(ManagerChoice, SimulatedTypes) {
    // Simulated types are numbered apart from family codes: PIPRAL is 1 here and 0 above, and 27
    // is the VORBEL 36 here but a VORBEL 44 above. Don't merge the two maps.
    const std::map<int, const char*> types = {
        {1, "PIPRAL"},        {2, "CAVREL SUL"},    {3, "TORMID 24"},      {4, "TORMID 44"},
        {5, "CIS TEST JIG"},  {6, "Nusset42 Conf Mgr"}, {7, "DAPPLO"},     {8, "GRENDO 24"},
        {9, "GRENDO 44"},     {10, "CAVREL SUL 2"}, {11, "iMarn Conf Mgr"}, {12, "VORBEL 24"},
        {13, "VORBEL 44"},    {14, "CAVREL SUL 3"}, {15, "OSKIN 24"},      {16, "OSKIN 36"},
        {17, "Ferrant60 Conf Mgr"}, {18, "DRUMEL 18"}, {23, "WEMBLE"},     {24, "Sondel 24"},
        {25, "Sondel 36"},    {26, "Sondel 44"},    {27, "VORBEL 36"},     {28, "Merrow36"},
        {29, "Merrow42"},     {30, "Merrow60"},     {33, "Bavlin 24"},     {34, "Bavlin 36"},
        {35, "Bavlin 44"},    {39, "Zendra42"},     {40, "MerrowV36"},     {41, "MerrowV42"},
        {42, "MerrowV60"},    {49, "Merrow 1 CBT lens test"}, {50, "Merrow V1 CBV lens test"}};
    for (int type = -1; type <= 256; ++type) {
        // Cleared in each round, so a true value must come from the call.
        bool handled = false;
        auto m = CreateConfMgrForSimulation(type, &handled);
        auto it = types.find(type);
        if (it != types.end()) {
            ASSERT_TRUE(m) << type;
            EXPECT_TRUE(handled) << type;
            EXPECT_STREQ(m->GetFamilyName(), it->second) << type;
        } else {
            EXPECT_FALSE(m) << type;
            // Types 0 and 36 are reported as handled although no manager is returned, so a caller
            // has to look at the flag as well as the pointer.
            EXPECT_EQ(handled, type == 0 || type == 36) << type;
        }
    }
    // Starts as true to show that the call itself writes false for a type it doesn't handle.
    bool handled = true;
    EXPECT_FALSE(CreateConfMgrForSimulation(31, &handled));
    EXPECT_FALSE(handled);
    // The flag is optional: a null pointer must be accepted.
    EXPECT_FALSE(CreateConfMgrForSimulation(55, nullptr));
}

TEST(ManagerChoice, ManagersThatCannotBeSimulatedStillAnswer) {
    // Their pages and reads work when a manager of theirs is used directly.
    std::vector<std::unique_ptr<CConfMgr>> managers;
    // Made directly, since the simulation choice returns no manager for these models; the vector's
    // unique_ptr takes ownership.
    managers.emplace_back(new CConfMgr_Cavrel_SUL21());
    managers.emplace_back(new CConfMgr_Merrow42Daylight());
    managers.emplace_back(new CConfMgr_Harrup24());
    for (auto& m : managers) {
        Bytes c1 = Page(*m, 0xC1);
        EXPECT_EQ(c1[1], 0xC1);
        // The page has one byte for the type, so just the low eight bits can be compared.
        EXPECT_EQ(c1[128], m->SIM_GetSimType() & 0xFF);
        Bytes data(39, 0xEE);
        int returned = -1;
        m->SIM_ScanRead(data.data(), 39, 0x80, 0, &returned);
        EXPECT_EQ(returned, 39);
        EXPECT_EQ(data[0], 6);
    }
}

}  // namespace
