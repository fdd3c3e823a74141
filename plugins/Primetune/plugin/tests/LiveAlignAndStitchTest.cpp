// The live align-and-stitch dialog offscreen: the wait's elapsed text, the
// series handed to the graph, the symbol sheet.
#include <gtest/gtest.h>

#include "DialogRig.h"

#include <QApplication>

#include <filesystem>
#include <random>

#include "pictures/Picture.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/dialogs/DialogLogic.h"
#include "primetune/plugin/LiveAlignAndStitchDialog.h"
#include "qln_test_root.h"

namespace {

using namespace primetune;

// Qt needs an application object before the first widget is made.
void EnsureApp() { primetunetest::App(); }

TEST(LiveAlignAndStitch, SeventyFiveSecondsShowAsOneFifteen)
{
    // The argument counts tenths of a second: 750 is 75 seconds, thus 1 minute and 15 seconds, and
    // 10 is a single second. Seconds are padded to two digits.
    EXPECT_EQ(ElapsedText(750), "Elapsed: 1.15");
    EXPECT_EQ(ElapsedText(10), "Elapsed: 0.01");
}

// Runs OnDoTest with scripted work and checks that the offsets end up in the graph while the test
// object no longer holds them.
TEST(LiveAlignAndStitch, TheTestHandsItsArraysToTheGraph)
{
    EnsureApp();
    C593_LiveAlignAndStitch_Dialog dialog(nullptr);
    dialog.OnInitDialog();
    dialog.m_wait.SetIntervalMs(1);
    CLiveStitchAnalysis test;
    std::vector<std::string> shown;
    dialog.m_wait = CWorkerWait([&](const std::string& text) { shown.push_back(text); });
    // The interval is set again because the assignment above replaced the whole wait object.
    dialog.m_wait.SetIntervalMs(1);
    // Stands in for the real alignment. The arrays come from new[], and the sleep is much longer
    // than the 1 ms interval, so the wait has something to wait for.
    dialog.m_work = [](CLiveStitchAnalysis& t) {
        t.m_iRowCount = 3;
        t.m_pOffsetX = new double[3]{0.5, 1.0, 1.5};
        t.m_pOffsetY = new double[3]{-1.0, 0.0, 1.0};
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return QlnResult{0};
    };
    dialog.m_pTest = &test;
    dialog.OnDoTest();
    // Null pointers show that the dialog took the arrays away from the test object.
    EXPECT_EQ(test.m_pOffsetX, nullptr);
    EXPECT_EQ(test.m_pOffsetY, nullptr);
    ASSERT_EQ(dialog.m_Graph->m_iSeriesCount, 2);
    EXPECT_EQ(dialog.m_Graph->m_pSeries[0].m_strName, "Align");
    // "Align" carries the Y offsets, as the values -1, 0, 1 tell.
    EXPECT_EQ(dialog.m_Graph->m_pSeries[0].m_pValues, (std::vector<double>{-1.0, 0.0, 1.0}));
    EXPECT_EQ(dialog.m_Graph->m_pSeries[1].m_strName, "Stitch");
    EXPECT_EQ(dialog.m_Graph->m_pSeries[1].m_crColor, 255u);
    EXPECT_EQ(dialog.m_Graph->m_pSeries[1].m_iCount, 3);
    EXPECT_TRUE(Control(dialog, 1041)->isEnabled());
    EXPECT_EQ(dialog.m_PictureView->m_pPicture, test.m_pStitchAreaScan->GetPicture(1));  // cameras B and C
}

// A source of 65 symbols, symbol a filled with the colour (a, 200 - a, 7).
void MakeSource(CPicture& source)
{
    // Twenty cells of 12 pixels fill the width of 240. The 65 symbols need four rows, 48 pixels of
    // the 60 available.
    ASSERT_TRUE(source.CreateFilled(600, 240, 60, PIC_RGB, 255, 255, 255));
    for (int a = 0; a < 65; ++a)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                // Symbol 27 lies in row 27 / 20 = 1 and column 27 % 20 = 7, so its corner is at x
                // = 7 * 12 + 3 = 87 and y = 1 * 12 + 3 = 15.
                uint8_t* p = source.m_Buffer + static_cast<size_t>((a / 20) * 12 + 3 + y) * source.m_iWidth3 +
                             static_cast<size_t>((a % 20) * 12 + 3 + x) * 3;
                // The first channel is the symbol's number, so one pixel of a sheet tells which
                // symbol was drawn there.
                p[0] = static_cast<uint8_t>(a);
                p[1] = static_cast<uint8_t>(200 - a);
                p[2] = 7;
            }
}

// Fixes the first drawn symbol through the seed, then checks its place on the sheet and the white
// around it.
TEST(LiveAlignAndStitch, TheSheetPlacesTheDrawnSymbols)
{
    CPicture source;
    MakeSource(source);
    // A seed whose first draw is symbol 27: its source cell (7 x 12 + 3, 1 x 12 + 3).
    uint32_t seed = 0;
    while (std::mt19937(seed)() % 65 != 27) ++seed;
    CPicture sheet;
    ASSERT_TRUE(MakeSignsPicture(source, sheet, {1.0, 1.0, 600}, seed));
    EXPECT_EQ(sheet.m_iWidth, 600);
    EXPECT_EQ(sheet.m_iHeight, 660);
    // The first symbol covers pixels 2 to 7 in both directions, so the two probes are its opposite
    // corners and pixel 8 is already outside. Its second channel is 200 - 27 = 173.
    const uint8_t* first = sheet.m_Buffer + 2 * sheet.m_iWidth3 + 2 * 3;
    EXPECT_EQ(first[0], 27);
    EXPECT_EQ(first[1], 173);
    const uint8_t* last = sheet.m_Buffer + 7 * sheet.m_iWidth3 + 7 * 3;
    EXPECT_EQ(last[0], 27);
    const uint8_t* gap = sheet.m_Buffer + 8 * sheet.m_iWidth3 + 8 * 3;
    EXPECT_EQ(gap[0], 255);  // between the symbols the page stays white

    // Refused: a source too small for 65 symbols, a page too large.
    CPicture small;
    // In MakeSource's layout the symbols reach 237 pixels across and 45 down, more than this
    // picture of 100 by 20 holds.
    ASSERT_TRUE(small.CreateFilled(600, 100, 20, PIC_RGB, 0, 0, 0));
    EXPECT_FALSE(MakeSignsPicture(small, sheet, {1.0, 1.0, 600}, seed));
    EXPECT_FALSE(MakeSignsPicture(source, sheet, {1000.0, 1000.0, 600}, seed));
}

// Goes through the failure first and then the success with the same dialog. The box and show hooks
// collect their texts, so no window opens.
TEST(LiveAlignAndStitch, MakeSheetWritesABitmapOrRefusesWithABox)
{
    EnsureApp();
    plat::testing::TempRoot root;
    C593_LiveAlignAndStitch_Dialog dialog(nullptr);
    std::vector<std::string> boxes;
    std::vector<std::string> opened;
    dialog.m_box = [&](const std::string& text) { boxes.push_back(text); };
    dialog.m_show = [&](const std::string& path) { opened.push_back(path); };
    dialog.m_sourceFolder = root.sub("program");
    dialog.m_outputFolder = root.path();
    dialog.m_seed = 1;
    dialog.m_sheetSize = {1.0, 1.0, 600};
    // The source folder doesn't exist yet: the result is an empty path, one box and no file.
    EXPECT_EQ(dialog.MakeSignsSheet(), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(root.sub("_Signs.bmp")));

    std::filesystem::create_directories(root.sub("program"));
    CPicture source;
    MakeSource(source);
    ASSERT_EQ(source.WriteBitmapFile(root.sub("program/Signs.bmp")), 1);
    const std::string path = dialog.MakeSignsSheet();
    EXPECT_EQ(path, root.sub("_Signs.bmp"));
    // The sheet was shown once, and this comes from the second call since the first one failed.
    ASSERT_EQ(opened.size(), 1u);
    CPicture back;
    ASSERT_TRUE(back.ReadBitmapFile(path));  // a BMP under its name
    EXPECT_EQ(back.m_iWidth, 600);
}

}  // namespace
