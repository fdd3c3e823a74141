// The tab layout and the scanner list as texts: the bytes for fixture layout
// inis, the rules of pages, panels and buttons, and every text read back as XML.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <string>
#include <vector>

#include "ServiceTestFolders.h"
#include "Sharedstate/Logger.h"
#include "scanner/CScanner.h"
#include "service/LayoutWriter.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

// The entries of the test plug-in, then one worker entry numbered 12.
void FillList(CTestList& list)
{
    TestEntryList dll;
    int position = 0;
    // ParseName splits the number from the title: "F35. Measure Calibration Sheet" becomes number
    // F35 and the name by which the layout inis refer to the test.
    for (const char* title : {"F35. Measure Calibration Sheet", "12. Check Lamps", "A2. Align Cameras"}) {
        auto entry = std::make_shared<CTestEntryDllStyle>("/p/libServiceTestItems.so", position++, title);
        entry->ParseName();
        dll.push_back(entry);
    }
    list.SetDllEntries(dll);
    // The worker entry follows the three plug-in entries, so its position is 3 although its number
    // is 12.
    list.SetWorkerEntries({std::make_shared<CTestEntryFidelloStyle>("Worker Test", 12, nullptr, "", "SectionA")});
}

std::string FixturePath(const std::string& name) { return std::string(QLN_SERVICE_SOURCE_DIR) + "/fixtures/" + name; }

// True when the text reads as XML with closing tags checked.
bool ParsesAsXml(const std::string& text)
{
    // The parser works in place on zero-terminated text, so it gets a writable copy with a
    // terminator.
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    rapidxml::xml_document<char> doc;
    try {
        // Without this flag rapidxml does not compare the name in a closing tag with the opening
        // one, and a mismatched pair would pass.
        doc.parse<rapidxml::parse_validate_closing_tags>(bytes.data());
    } catch (const rapidxml::parse_error&) {
        return false;
    }
    // An empty text parses without an error but has no node, so it counts as a failure.
    return doc.first_node() != nullptr;
}

TEST(ServiceLayout, FixtureInisGiveTheExpectedBytes)
{
    plat::testing::TempRoot root;
    // Set before the layout is built, because the test ends by looking for the message about a
    // test that the list does not have.
    TheLog().SetFilename(root.sub("service.log"));
    CTestList list;
    FillList(list);
    CLayoutWriter writer(nullptr, &list);
    const std::string text = writer.BuildLayoutFromFiles(FixturePath("SetupRD.ini"), FixturePath("SetupFactory.ini"),
                                                         FixturePath("Setup.ini"));
    EXPECT_EQ(text, Fixture("layout_all.xml"));
    // The byte comparison alone would accept a fixture that is itself malformed.
    EXPECT_TRUE(ParsesAsXml(text));
    // Display names: the one read last for a test placed twice, the Test value
    // without TestName, nothing from the search page.
    EXPECT_EQ(list.DisplayName(0), "Measure Sheet");
    EXPECT_EQ(list.DisplayName(1), "check lamps");
    EXPECT_EQ(list.DisplayName(2), "Align 'Cams' & more");
    EXPECT_EQ(list.DisplayName(3), "Worker Display");
    // Written out first, so that the file read below holds the message.
    TheLog().Flush();
    EXPECT_NE(ReadText(root.sub("service.log")).find("Tab1,Test3 not found: Unknown Test"), std::string::npos);
}

TEST(ServiceLayout, PagesComeOnlyFromTheInisThatExist)
{
    CTestList list;
    FillList(list);
    CLayoutWriter writer(nullptr, &list);
    // Each row names the inis given and the pages expected. Pages follow the order RD, factory,
    // setup, so the third row has Factory before Service.
    const struct {
        const char* rd;
        const char* factory;
        const char* setup;
        std::vector<std::string> pages;
    } cases[] = {
        {"", "", "", {}},
        {"", "", "Setup.ini", {"Service"}},
        {"", "SetupFactory.ini", "Setup.ini", {"Factory", "Service"}},
        {"SetupRD.ini", "", "", {"RD Page", "Empty Page", "RD All"}},
    };
    for (const auto& c : cases) {
        // An empty name must stay an empty path; joined to the fixture folder it would name the
        // folder instead of a missing ini.
        auto path = [](const char* name) { return *name ? FixturePath(name) : std::string(); };
        const std::string text = writer.BuildLayoutFromFiles(path(c.rd), path(c.factory), path(c.setup));
        std::vector<std::string> pages;
        for (size_t at = text.find("<TabPage name='"); at != std::string::npos; at = text.find("<TabPage name='", at + 1)) {
            // The search text is 15 characters long, so the name starts right behind its opening
            // apostrophe. The next apostrophe ends it, because one inside a name is written as an
            // entity.
            const size_t start = at + 15;
            pages.push_back(text.substr(start, text.find('\'', start) - start));
        }
        EXPECT_EQ(pages, c.pages) << text;
        EXPECT_TRUE(ParsesAsXml(text)) << text;
        if (c.pages.empty()) {
            EXPECT_EQ(text, "<Layout>\n</Layout>");
        }
    }
}

// The --- line opens a new panel. Coming first, it leaves an empty panel in front of the one with
// the button. The button's id is the position in the list, 0, while F35 comes from the title.
TEST(ServiceLayout, NewPanelFirstAndTheButtonOfAPlacedEntry)
{
    plat::testing::TempRoot root;
    CTestList list;
    FillList(list);
    WriteText(root.sub("Setup.ini"), "[Tab1]\nName=P\nTest1=---\nTest2=Measure Calibration Sheet\n");
    CLayoutWriter writer(nullptr, &list);
    EXPECT_EQ(writer.BuildLayoutFromFiles("", "", root.sub("Setup.ini")),
              "<Layout>\n<TabPage name='P'>\n<TableLayoutPanel>\n<FlowLayoutPanel>\n</FlowLayoutPanel>\n"
              "<FlowLayoutPanel>\n<Button id='0' name='Measure Calibration Sheet' number='F35' description='' "
              "async='0'/>\n</FlowLayoutPanel>\n</TableLayoutPanel>\n</TabPage>\n</Layout>");
}

TEST(ServiceLayout, DisplayNamesAreKeptBelowPosition200Only)
{
    plat::testing::TempRoot root;
    CTestList list;
    TestEntryList entries;
    // The bound is inclusive on purpose: 201 entries put the last one at position 200, the first
    // without room for a display name.
    for (int i = 0; i <= 200; ++i) {
        auto entry = std::make_shared<CTestEntryDllStyle>("/p/x.so", i, std::to_string(i) + ". Item " + std::to_string(i));
        entry->ParseName();
        entries.push_back(entry);
    }
    list.SetDllEntries(entries);
    WriteText(root.sub("Setup.ini"), "[Tab1]\nName=P\nTest1=Item 200\nTestName1=Last\nTest2=Item 199\nTestName2=Kept\n");
    CLayoutWriter writer(nullptr, &list);
    const std::string text = writer.BuildLayoutFromFiles("", "", root.sub("Setup.ini"));
    // The button still shows the name from the ini, although the list does not store it for this
    // position.
    EXPECT_NE(text.find("<Button id='200' name='Last' number='200' description='' async='0'/>"), std::string::npos);
    EXPECT_EQ(list.DisplayName(200), "");
    EXPECT_EQ(list.DisplayName(199), "Kept");
}

TEST(ServiceLayout, NamesWithApostrophesAndAmpersandsStayReadable)
{
    plat::testing::TempRoot root;
    CTestList list;
    TestEntryList entries;
    // The numbers in front of the titles hold special characters too, so both the name and the
    // number attribute are checked for escaping.
    for (const char* title : {"'5. It's <here> & \"there\"", "&1. A&B"}) {
        auto entry = std::make_shared<CTestEntryDllStyle>("/p/x.so", 0, title);
        entry->ParseName();
        entries.push_back(entry);
    }
    list.SetDllEntries(entries);
    // Only the first entry is placed by this ini. The button numbered &1 is expected all the same,
    // so the layout from an RD ini also shows tests that the ini does not name.
    WriteText(root.sub("SetupRD.ini"), "[Tab1]\nName=Bob's & Co <1>\nTest1=It's <here> & \"there\"\n"
                                       "TestDescription1=a 'quoted' & <b>\n");
    CLayoutWriter writer(nullptr, &list);
    const std::string text = writer.BuildLayoutFromFiles(root.sub("SetupRD.ini"), "", "");
    EXPECT_TRUE(ParsesAsXml(text)) << text;
    EXPECT_NE(text.find("<TabPage name='Bob&apos;s &amp; Co &lt;1&gt;'>"), std::string::npos) << text;
    EXPECT_NE(text.find("name='It&apos;s &lt;here&gt; &amp; &quot;there&quot;' number='&apos;5'"), std::string::npos)
        << text;
    EXPECT_NE(text.find("number='&amp;1'"), std::string::npos) << text;
    // Text without special characters comes back unchanged.
    EXPECT_EQ(EscapeAttribute("plain text 12"), "plain text 12");
}

TEST(ServiceLayout, LayoutInisAreFoundByTitleWithoutRegardToCase)
{
    plat::testing::TempRoot root;
    const std::string model = root.sub("Cvr36") + "/";
    WriteText(model + "setup.ini", "");
    WriteText(model + "SETUPRD.INI", "");
    WriteText(model + "Other.ini", "");
    WriteText(model + "SetupFactory.txt", "");
    // A folder with the right name and a text file with the right title are both passed over, so
    // the factory path stays empty.
    fs::create_directories(model + "SetupFactory.ini");
    CLayoutWriter writer(nullptr, nullptr);
    writer.FindLayoutInis(model);
    EXPECT_EQ(writer.SetupPath(), model + "setup.ini");
    EXPECT_EQ(writer.SetupRdPath(), model + "SETUPRD.INI");
    EXPECT_EQ(writer.SetupFactoryPath(), "");
}

TEST(ServiceScannerList, EmptyListAndInterfaceWords)
{
    CScanner scanner;
    EXPECT_EQ(BuildScannersXml(&scanner), "<Scanners>\n</Scanners>");
    // The text has 10 characters, a line break and 11 more, 22 in all; the terminating zero makes
    // the 23 bytes a caller's buffer needs.
    EXPECT_EQ(BuildScannersXml(&scanner).size() + 1, 23u);
    // No scanner object gives an empty text, unlike an object without scanners, which gives an
    // empty list element.
    EXPECT_EQ(BuildScannersXml(nullptr), "");
}

}  // namespace
