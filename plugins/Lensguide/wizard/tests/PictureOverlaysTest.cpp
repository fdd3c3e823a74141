// The instruction picture overlays over picture-set files the tests write:
// the photograph of a step, the symbol positions, the red lines, the
// placement editor's list and clicks, the data folder's copy, and bad input.
#include <memory>

#include "WizardRig.h"
#include "lensguide/BlendItems.h"
#include "lensguide/PictureOverlays.h"
#include "lensguide/WizardSteps.h"
#include "platform/profile_ini.h"

namespace wizardtest {
namespace {

// Several tests add sections for steps 21 to 23 beside this one, so it must differ from those. The
// last test also spells it out as "(step 20)" in the log text it expects.
constexpr int kStep = 20;

CPackedPosition At(int x, int y) { return {x, y}; }
// Clicks are handed to the overlays packed in one 64-bit value, while expected positions are
// written unpacked with At.
uint64_t Click(int x, int y) { return CPackedPosition{x, y}.Packed(); }

// Fixture that gives a test its own overlays object, set to kStep and pointed at an installed and
// a data folder. The object exists before the test has written its picture-set file. That works
// because nothing is read until the first query, so a test must write the file before it asks for
// a letter or a position.
class OverlayTest : public WizardTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the folders below are built from its m_program and
        // m_root.
        WizardTest::SetUp();
        m_owner = std::make_unique<CTestControle>(nullptr);
        m_installed = m_program / "Lensguide";
        m_data = fs::path(m_root.path()) / "data" / "Lensguide";
        MakeOverlays();
    }
    void TearDown() override
    {
        // The overlays were given a raw pointer to the owner, so they go before it.
        m_overlays.reset();
        m_owner.reset();
        WizardTest::TearDown();
    }
    // Also called in the middle of a test to drop what the old object has read. The set is chosen
    // anew too, and the step returns to kStep.
    void MakeOverlays(int set = 0)
    {
        m_overlays = std::make_unique<CPictureOverlays>(m_owner.get());
        m_overlays->SelectPictureSet(set);
        m_overlays->SetFolders(m_installed.string() + "/", m_data.string() + "/");
        m_overlays->m_iStep = kStep;
    }
    // Replaces the whole file. Binary mode keeps the \r\n as written, which the byte comparisons
    // through ReadFile rely on.
    void WriteInstalled(const std::string& text, const std::string& name = "CAMERA_5093J_INS_07.ini")
    {
        fs::create_directories(m_installed);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the overlays can open the file.
        std::ofstream(m_installed / name, std::ios::binary) << text;
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Section(int step) const { return "[" + GetStepName(step) + "]\r\n"; }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int CountLogged(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    // Declared before the overlays so that it outlives them even without TearDown, since members
    // are destroyed in reverse order.
    std::unique_ptr<CTestControle> m_owner;
    std::unique_ptr<CPictureOverlays> m_overlays;
    fs::path m_installed;
    fs::path m_data;
};

TEST(PackedPosition, XInTheLowHalfYInTheHigh)
{
    const CPackedPosition p{-50, 20};
    // -50 in 32 bits is 0xFFFFFFCE. It must enter the low half without sign extension, or its
    // upper ones would overwrite the 20 in the high half.
    EXPECT_EQ(p.Packed(), (uint64_t{20} << 32) | uint64_t{0xFFFFFFCEu});
    EXPECT_EQ(CPackedPosition::FromPacked(p.Packed()), p);
    EXPECT_TRUE(p.IsPlaced());
    // One zero coordinate is enough to count as not placed, so 0,15 and 15,0 both fail. Negative
    // values count as placed, as 1,-1 shows below.
    EXPECT_FALSE(At(0, 15).IsPlaced());
    EXPECT_FALSE(At(15, 0).IsPlaced());
    EXPECT_TRUE(CPictureOverlays::IsPlaced(Click(1, -1)));
}

TEST(PackedPosition, PositionTexts)
{
    struct Row {
        const char* text;
        bool ok;
        CPackedPosition p;
    };
    // The limit of 100000 is inclusive on both signs. Blanks may stand at either end and after the
    // comma, but not before it: " 7, -8 " parses and "1 ,2" does not. 99999999999 does not fit a
    // 32-bit int and must be refused, not wrapped.
    const Row rows[] = {
        {"12,34", true, {12, 34}},
        {"-50,20", true, {-50, 20}},
        {" 7, -8 ", true, {7, -8}},
        {"100000,-100000", true, {100000, -100000}},
        {"12", false, {}},
        {"a,b", false, {}},
        {"99999999999,1", false, {}},
        {"100001,1", false, {}},
        {"1,-100001", false, {}},
        {"1,2x", false, {}},
        {"1 ,2", false, {}},
        {",5", false, {}},
        {"5,", false, {}},
        {"", false, {}},
    };
    for (const Row& r : rows) {
        // Starts at 9,9 so that a failed parse is seen to reset the result to 0,0 and not leave
        // the old value standing.
        CPackedPosition p{9, 9};
        EXPECT_EQ(ParsePosition(r.text, p), r.ok) << r.text;
        EXPECT_EQ(p, r.p) << r.text;
    }
    EXPECT_EQ(FormatPosition(At(-3, 45)), "-3,45");
}

// Symbol offsets are stored under the photograph's letter, the centre under the step. For
// SWU_Screw_1 the sum is 400-50=350 and 300+20=320.
TEST_F(OverlayTest, ASymbolStandsAtThePhotographCentrePlusItsOffset)
{
    WriteInstalled(Section(kStep) + "CameraPic=B\r\nCameraCenter=400,300\r\n[CameraPic_B]\r\nSWU_Screw_1=-50,20\r\n"
                   "Motor=10,10\r\nCylinder Shaped Nut=5,0\r\n");
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'B');
    EXPECT_EQ(m_overlays->ItemPosition(3, 1), At(350, 320));
    // The second argument picks start or dot for red lines. A symbol has no such pair, and option
    // 2 yields its position by the same sum.
    EXPECT_EQ(m_overlays->ItemPosition(22, 2), At(410, 310));
    // Stored 5,0: not placed.
    EXPECT_EQ(m_overlays->GetItemPosition(23, 1), 0u);
    // Not stored.
    EXPECT_EQ(m_overlays->GetItemPosition(4, 1), 0u);
    // Items without a position.
    for (int item : {0, 1, 2, 28, -1})
        EXPECT_EQ(m_overlays->GetItemPosition(item, 1), 0u) << item;
    EXPECT_TRUE(Logged("txtStep = '" + GetStepName(kStep) + "'   txtResult = '400,300'  Camera B"));
}

// Red lines are stored in the step's own section, not under the letter. A start is a page position
// and is returned even with a zero coordinate, such as 5,0. A dot is an offset: 400+30=430 and
// 300-40=260. The dot 0,15 has a zero and so counts as not placed.
TEST_F(OverlayTest, RedLinesStartAsReadAndDotsFromTheCentre)
{
    WriteInstalled(Section(kStep) + "CameraPic=C\r\nCameraCenter=400,300\r\nRedLine_1_Start=0,0\r\nRedLine_1_Dot=0,15\r\n"
                   "RedLine_2_Start=5,0\r\nRedLine_2_Dot=30,-40\r\n");
    ASSERT_EQ(m_overlays->GetCameraLetter(), 'C');
    EXPECT_EQ(m_overlays->ItemPosition(18, 1), At(0, 0));
    EXPECT_EQ(m_overlays->GetItemPosition(18, 2), 0u);
    EXPECT_EQ(m_overlays->ItemPosition(19, 1), At(5, 0));
    EXPECT_EQ(m_overlays->ItemPosition(19, 2), At(430, 260));
    // RedLine_3 has no keys in the file, and a missing dot reads as 0.
    EXPECT_EQ(m_overlays->GetItemPosition(20, 2), 0u);
}

TEST_F(OverlayTest, TheEditorsListRowsAndOptions)
{
    struct Row {
        int x, y;
        int item;    // after the click
        bool start;  // the option after the click
    };
    // The rows fit (y - 20) / 15 cut toward zero: 290 gives 18, 439 gives 27. The cut makes row 0
    // taller, from 6 to 34. At 5 the result is -1 and at 440 it is 28, both off the list, so the
    // earlier selection stays. On a red line x chooses the option: 179 is still the start, 190
    // already the dot.
    const Row rows[] = {
        {150, 290, 18, true}, {200, 290, 18, false}, {179, 335, 21, true}, {10, 50, 2, true},
        {300, 35, 1, true},   {300, 20, 0, true},    {300, 6, 0, true},    {300, 5, 0, true},
        {300, 439, 27, true}, {300, 440, 27, true},  {190, 300, 18, false},
    };
    // One object takes the clicks in turn, so the order of the rows matters: 300,5 expects 0 and
    // 300,440 expects 27 because the click before each had chosen that item.
    for (const Row& r : rows) {
        m_overlays->SelectItemFromList(Click(r.x, r.y));
        EXPECT_EQ(m_overlays->GetCurrentItem(), r.item) << r.x << "," << r.y;
        EXPECT_EQ(m_overlays->m_bStartOption, r.start) << r.x << "," << r.y;
    }
    m_overlays->SelectItemFromList(Click(150, 290));
    EXPECT_EQ(m_overlays->GetItemName(m_overlays->GetCurrentItem()), "RedLine_1");
    EXPECT_EQ(OverlayListRow(5), -1);
}

TEST_F(OverlayTest, ItemNamesAndOptionNames)
{
    struct Row {
        int item;
        const char* name;
        const char* option1;
        const char* option2;
    };
    // The names double as keys in the picture-set file, so a changed name would no longer find
    // stored positions. For items 18 to 21 the option name completes the key, as in
    // RedLine_1_Start. Numbers outside 0 to 27 answer "default" for the name and both options.
    const Row rows[] = {
        {0, "Toggle Camera Pic", "Option 1", "Option 2"},
        {1, "CameraCenter", "Option 1", "Option 2"},
        {2, "CameraCenter_Offset", "Option 1", "Option 2"},
        {3, "SWU_Screw_1", "Option 1", "Option 2"},
        {6, "SWU_Big_Screw", "Option 1", "Option 2"},
        {10, "FocusLens", "Option 1", "Option 2"},
        {17, "SherifStar_DoubleArrow", "Option 1", "Option 2"},
        {18, "RedLine_1", "Start", "Dot"},
        {21, "RedLine_4", "Start", "Dot"},
        {22, "Motor", "Option 1", "Option 2"},
        {23, "Cylinder Shaped Nut", "Option 1", "Option 2"},
        {24, "txtSpecial_2", "Option 1", "Option 2"},
        {27, "txtSpecial_5", "Option 1", "Option 2"},
        {28, "default", "default", "default"},
        {-1, "default", "default", "default"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(m_overlays->GetItemName(r.item), r.name) << r.item;
        EXPECT_EQ(m_overlays->GetOption1Name(r.item), r.option1) << r.item;
        EXPECT_EQ(m_overlays->GetOption2Name(r.item), r.option2) << r.item;
    }
    EXPECT_EQ(m_overlays->GetItemCount(), 28);
}

TEST_F(OverlayTest, PictureSetOneHasTheAtacFileAndNames)
{
    WriteInstalled(Section(kStep) + "CameraPic=G\r\nCameraCenter=300,300\r\n[CameraPic_G]\r\n"
                   "Adjustment Key Lock Screw=12,-7\r\n",
                   "CAMERA_3418K207.ini");
    // The object from SetUp uses set 0, so a new one is needed for set 1. Item 24 has another name
    // there, and its position is looked up under that name: 300+12=312, 300-7=293.
    MakeOverlays(1);
    EXPECT_EQ(m_overlays->FileName(), "CAMERA_3418K207.ini");
    EXPECT_EQ(m_overlays->GetItemName(24), "Adjustment Key Lock Screw");
    EXPECT_EQ(m_overlays->GetItemName(23), "Cylinder Shaped Nut");
    ASSERT_EQ(m_overlays->GetCameraLetter(), 'G');
    EXPECT_EQ(m_overlays->ItemPosition(24, 1), At(312, 293));
    // The default folders: beside the program and in the data folder.
    CPictureOverlays defaults(m_owner.get());
    defaults.SelectPictureSet(1);
    EXPECT_EQ(defaults.InstalledPath(), m_program.string() + "/Lensguide/CAMERA_3418K207.ini");
    // With no data copy read or written yet, the path in use is the installed one.
    EXPECT_EQ(defaults.m_szIniPath, defaults.InstalledPath());
    EXPECT_NE(defaults.DataPath().find("/Lensguide/CAMERA_3418K207.ini"), std::string::npos);
    // An unknown set number falls back to the file of set 0.
    defaults.SelectPictureSet(7);
    EXPECT_EQ(defaults.FileName(), "CAMERA_5093J_INS_07.ini");
}

TEST_F(OverlayTest, ARecordIsReadOnceUntilTheObjectIsMadeAnew)
{
    WriteInstalled(Section(kStep) + "CameraPic=B\r\nCameraCenter=400,300\r\n[CameraPic_B]\r\nSWU_Screw_1=-50,20\r\n");
    ASSERT_EQ(m_overlays->GetCameraLetter(), 'B');
    EXPECT_EQ(m_overlays->ItemPosition(3, 1), At(350, 320));
    // Both the step's section and the letter's section change on disk, to show that neither is
    // read again by the same object.
    WriteInstalled(Section(kStep) + "CameraPic=A\r\nCameraCenter=100,100\r\n[CameraPic_B]\r\nSWU_Screw_1=1,1\r\n");
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'B');
    EXPECT_EQ(m_overlays->ItemPosition(3, 1), At(350, 320));
    MakeOverlays();
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'A');
}

// The letters run from A to G and wrap round, so G becomes A, while C becomes D. The clicked
// position plays no part in a toggle.
TEST_F(OverlayTest, TogglingThePhotographWritesTheNextLetterIntoTheDataCopy)
{
    // Step 21 and CameraPic_A are not touched by the first toggle. They are there to show that the
    // copy takes over the rest of the file.
    const std::string installed = Section(kStep) + "CameraPic=G\r\nCameraCenter=400,300\r\n" + Section(21) +
                                  "CameraPic=C\r\n" + "[CameraPic_A]\r\nMotor=1,1\r\n";
    WriteInstalled(installed);
    m_overlays->SelectItemFromList(Click(100, 20));  // row 0
    ASSERT_EQ(m_overlays->GetCurrentItem(), 0);
    EXPECT_TRUE(m_overlays->PlaceItem(Click(500, 500)));
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'A');
    // The installed file is left as it was; the copy carries it all and the change.
    EXPECT_EQ(ReadFile(m_installed / "CAMERA_5093J_INS_07.ini"), installed);
    const fs::path copy = m_data / "CAMERA_5093J_INS_07.ini";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(plat::ini::GetString(GetStepName(kStep), "CameraPic", "", copy.string()), "A");
    EXPECT_EQ(plat::ini::GetString("CameraPic_A", "Motor", "", copy.string()), "1,1");
    // Reading has moved to the copy, so later queries see the change.
    EXPECT_EQ(m_overlays->ReadPath(), copy.string());

    m_overlays->m_iStep = 21;
    EXPECT_TRUE(m_overlays->PlaceItem(Click(1, 1)));
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'D');
    // A step without photograph gets A, centred at 400,300 in memory.
    m_overlays->m_iStep = 22;
    EXPECT_TRUE(m_overlays->PlaceItem(Click(1, 1)));
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'A');
    EXPECT_EQ(m_overlays->StepCenter(), At(400, 300));
    // A new object reads the copy.
    MakeOverlays();
    // The installed file still says C for this step, so D proves that an existing copy takes
    // precedence over it.
    m_overlays->m_iStep = 21;
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'D');
}

// The centre is held half a picture away from the page edges. With 300 by 200 that is 150 to 649
// across and 100 to 699 down, since 649+150 and 699+100 both give 799. A click at 700,50 is
// therefore stored as 649,100.
TEST_F(OverlayTest, PlacingThePhotographCentreKeepsThePhotographOnThePage)
{
    WriteInstalled(Section(kStep) + "CameraPic=B\r\nCameraCenter=400,300\r\n");
    qln::lensguide::CBlend picture;
    picture.m_iWidth = 300;
    picture.m_iHeight = 200;
    // The owner finds the picture by letter and keeps a pointer to this local object. The map is
    // cleared before the test ends, so no pointer to it is left for TearDown.
    m_owner->pictures['B'] = &picture;
    m_overlays->SelectItemFromList(Click(100, 35));  // row 1
    struct Row {
        int x, y;
        CPackedPosition stored;
    };
    const Row rows[] = {
        {10, 300, {150, 300}}, {700, 50, {649, 100}}, {400, 790, {400, 699}}, {600, 699, {600, 699}},
        {649, 699, {649, 699}},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(m_overlays->PlaceItem(Click(r.x, r.y)));
        EXPECT_EQ(m_overlays->StepCenter(), r.stored) << r.x << "," << r.y;
        EXPECT_EQ(plat::ini::GetString(GetStepName(kStep), "CameraCenter", "", (m_data / "CAMERA_5093J_INS_07.ini").string()),
                  FormatPosition(r.stored));
    }
    // No photograph item: nothing happens.
    m_owner->pictures.clear();
    // Without a picture there is no size to hold the centre within the page, so the click is
    // refused and the last centre stays.
    EXPECT_FALSE(m_overlays->PlaceItem(Click(10, 10)));
    EXPECT_EQ(m_overlays->StepCenter(), At(649, 699));
}

// Placing reverses the sum used for reading. A symbol or dot is stored as click minus centre, so
// 420,310 becomes 20,10 and 450,350 becomes 50,50. A red line's start is stored as clicked.
TEST_F(OverlayTest, PlacingSymbolsAndRedLinesWritesOffsetsAndStarts)
{
    WriteInstalled(Section(kStep) + "CameraPic=B\r\nCameraCenter=400,300\r\n");
    const std::string copy = (m_data / "CAMERA_5093J_INS_07.ini").string();
    // The y is the top of row 3 in the list. The installed file has no CameraPic_B section, so the
    // write has to create it in the copy.
    m_overlays->SelectItemFromList(Click(100, 20 + 15 * 3));  // SWU_Screw_1
    EXPECT_TRUE(m_overlays->PlaceItem(Click(420, 310)));
    EXPECT_EQ(plat::ini::GetString("CameraPic_B", "SWU_Screw_1", "", copy), "20,10");
    EXPECT_EQ(m_overlays->ItemPosition(3, 1), At(420, 310));
    m_overlays->SelectItemFromList(Click(100, 20 + 15 * 24));  // the second special item
    EXPECT_TRUE(m_overlays->PlaceItem(Click(390, 280)));
    EXPECT_EQ(plat::ini::GetString("CameraPic_B", "txtSpecial_2", "", copy), "-10,-20");
    m_overlays->SelectItemFromList(Click(100, 20 + 15 * 19));  // RedLine_2, start
    EXPECT_TRUE(m_overlays->PlaceItem(Click(123, 456)));
    m_overlays->SelectItemFromList(Click(200, 20 + 15 * 19));  // its dot
    EXPECT_TRUE(m_overlays->PlaceItem(Click(450, 350)));
    EXPECT_EQ(plat::ini::GetString(GetStepName(kStep), "RedLine_2_Start", "", copy), "123,456");
    EXPECT_EQ(plat::ini::GetString(GetStepName(kStep), "RedLine_2_Dot", "", copy), "50,50");
    EXPECT_EQ(m_overlays->ItemPosition(19, 1), At(123, 456));
    EXPECT_EQ(m_overlays->ItemPosition(19, 2), At(450, 350));
    // Item 2 writes nothing.
    const std::string before = ReadFile(copy);
    m_overlays->SelectItemFromList(Click(100, 50));
    ASSERT_EQ(m_overlays->GetCurrentItem(), 2);
    EXPECT_FALSE(m_overlays->PlaceItem(Click(1, 1)));
    EXPECT_EQ(ReadFile(copy), before);
}

TEST_F(OverlayTest, StepsWithoutPhotographAndBadSteps)
{
    // Four steps, each with another kind of bad entry. The good SWU_Screw_3 among the bad texts of
    // step 23 shows that one bad position does not spoil its neighbours.
    WriteInstalled(Section(kStep) + "CameraPic=0\r\n" + Section(21) + "CameraPic=Z\r\nCameraCenter=400,300\r\n" +
                   "[CameraPic_Z]\r\nSWU_Screw_1=1,1\r\n" + Section(22) + "CameraPic=\r\n" + Section(23) +
                   "CameraPic=B\r\nCameraCenter=12\r\n[CameraPic_B]\r\nSWU_Screw_1=a,b\r\nSWU_Screw_2=99999999999,1\r\n"
                   "SWU_Screw_3=3,4\r\n");
    // "0": none, logged once per step and page.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_overlays->GetCameraLetter(), 0);
    const std::string failed =
        "Read Camera Letter Failed txtStep = '" + GetStepName(kStep) + "'   Camera 0  m_iStep = " + std::to_string(kStep);
    EXPECT_EQ(CountLogged(failed), 1);
    // A new page lets the failure be logged once more. Without the limit, repeated queries on one
    // page would fill the log.
    m_overlays->NewPage();
    EXPECT_EQ(m_overlays->GetCameraLetter(), 0);
    EXPECT_EQ(CountLogged(failed), 2);
    EXPECT_EQ(m_overlays->GetItemPosition(3, 1), 0u);
    // "Z": a letter without photograph section.
    m_overlays->m_iStep = 21;
    // The letter is passed on as read, but records exist for A to G only. Callers must expect a
    // null record for a letter that is not zero, and the 1,1 stored under Z is not used.
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'Z');
    EXPECT_EQ(m_overlays->GetCameraRecord('Z'), nullptr);
    EXPECT_EQ(m_overlays->GetItemPosition(3, 1), 0u);
    // Empty: none.
    m_overlays->m_iStep = 22;
    EXPECT_EQ(m_overlays->GetCameraLetter(), 0);
    // Bad position texts read as not placed; the centre "12" as 0,0.
    m_overlays->m_iStep = 23;
    EXPECT_EQ(m_overlays->GetCameraLetter(), 'B');
    EXPECT_EQ(m_overlays->StepCenter(), At(0, 0));
    EXPECT_EQ(m_overlays->GetItemPosition(3, 1), 0u);
    EXPECT_EQ(m_overlays->GetItemPosition(4, 1), 0u);
    // The centre fell back to 0,0, so the offset 3,4 is itself the position.
    EXPECT_EQ(m_overlays->ItemPosition(5, 1), At(3, 4));
    // Steps outside the tables: nothing read, nothing written.
    m_overlays->m_iItem = 0;
    // Item 0 is selected because toggling works even on a step without a photograph. A refusal
    // here can thus come only from the step number.
    for (int step : {-1, 1000, 5000}) {
        m_overlays->m_iStep = step;
        EXPECT_EQ(m_overlays->GetCameraLetter(), 0) << step;
        EXPECT_EQ(m_overlays->GetItemPosition(3, 1), 0u) << step;
        EXPECT_FALSE(m_overlays->PlaceItem(Click(10, 10))) << step;
    }
    // The first successful placement would create this folder, so its absence shows that none of
    // the calls above wrote anything.
    EXPECT_FALSE(fs::exists(m_data));
    EXPECT_EQ(m_overlays->GetCameraRecord('H'), nullptr);
    EXPECT_EQ(m_overlays->GetCameraRecord(0), nullptr);
    ASSERT_NE(m_overlays->GetCameraRecord('A'), nullptr);
    // No step in this test uses A. Asking for the record loads it, and it counts as loaded
    // although the file has no CameraPic_A section.
    EXPECT_TRUE(m_overlays->GetCameraRecord('A')->loaded);
}

TEST_F(OverlayTest, AMissingFileShowsNoPhotograph)
{
    EXPECT_EQ(m_overlays->GetCameraLetter(), 0);
    EXPECT_EQ(m_overlays->GetItemPosition(3, 1), 0u);
    // Both queries fail to find a letter, yet they share one log line because step and page are
    // the same.
    EXPECT_EQ(CountLogged("Read Camera Letter Failed"), 1);
}

TEST_F(OverlayTest, AnUnwritableDataFolderRefusesThePlacementAndSaysSo)
{
    WriteInstalled(Section(kStep) + "CameraPic=B\r\nCameraCenter=400,300\r\n");
    // The data folder would have to lie below a plain file.
    const fs::path blocker = fs::path(m_root.path()) / "blocker";
    // A folder cannot be created below a plain file, whatever rights the test runs with, so the
    // write fails reliably.
    std::ofstream(blocker) << "x";
    m_overlays->SetFolders(m_installed.string() + "/", (blocker / "Lensguide").string() + "/");
    m_overlays->m_iStep = kStep;
    m_overlays->m_iItem = 0;
    EXPECT_FALSE(m_overlays->PlaceItem(Click(10, 10)));
    // The toggle from B would have given C. The message names the key, the value that was not
    // stored and the step.
    EXPECT_TRUE(Logged("Could not write CameraPic = C of the picture overlays (step 20)"));
    // A failed write to the data folder must not fall back to changing the installed file.
    EXPECT_EQ(ReadFile(m_installed / "CAMERA_5093J_INS_07.ini"), Section(kStep) + "CameraPic=B\r\nCameraCenter=400,300\r\n");
}

}  // namespace
}  // namespace wizardtest
