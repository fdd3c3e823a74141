// The manual stitching dialog on the scripted stand-in library: reads that
// claim more than was asked or than the picture takes, a width of 0, and the
// pieces of its rules (line rows, stitch column, the bitmap by rows).
#include "stitch/StitchTestDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractSlider>
#include <QPushButton>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"

namespace stitch_dialog_scripted {
namespace {

using qlntest::Answer;
using qlntest::Bytes;

// argc, name and argv are static because QApplication keeps referring to them for as long as it
// lives. The last argument of setenv is 0, so a platform already chosen in the environment wins
// over offscreen.
QApplication& App() {
    static int argc = 1;
    static char name[] = "stitch_dialog_scripted_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the whole program, whichever file makes it first.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

// Stands in for the dialog's pacing and returns at once, whatever wait is asked for; SetUp
// installs it and TearDown takes it out again.
void NoPace(int) {}

// A library whose image reads claim more bytes than the caller's buffer.
class OverReportingScanner : public qlntest::ScriptedScanner {
public:
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override {
        const int r = ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        // Only the reported count changes, and only for successful reads of data type 0: the
        // buffer holds just what the script delivered, and a failing read such as the end of the
        // medium keeps its own count. A claim of 0 leaves the script's count alone.
        if (dataType == 0 && r == 0 && claim > 0)
            *received = claim;
        return r;
    }
    int claim = 0;
};

// Packs each value as two bytes, high byte first: 400 becomes 01 90 and 401 becomes 01 91. Bits
// above the low 16 are dropped.
Bytes Be16s(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

class StitchDialogScripted : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        stitch::SetPaceForTesting(NoPace);
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        // When this fails the test body is skipped but TearDown still runs, so the prompt has to
        // be saved before this line for TearDown to put it back.
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        Bytes c0 = qlntest::MakePage(0xC0, 255), c1 = qlntest::MakePage(0xC1, 255), c3 = qlntest::MakePage(0xC3, 255);
        c0[29] = '0', c0[30] = '5', c0[31] = '3';
        c1[8] = 1;
        // Byte 19 of page 0xC1 is the camera count, see kCameraCountByte: four cameras.
        c1[19] = 4;
        c1[28] = 0, c1[29] = 0, c1[30] = 0x96, c1[31] = 0x00;  // 38400
        c1[66] = 94;
        c3[11] = 44;  // 300 dpi
        c3[10] = 1;
        m_scanner.pages[0xC0] = c0;
        m_scanner.pages[0xC1] = c1;
        m_scanner.pages[0xC3] = c3;
        m_scanner.pages[0xC4] = qlntest::MakePage(0xC4, 255);
        Bytes status(32, 0);
        status[0] = 4;
        status[1] = 48;
        m_scanner.lastRead[0x80 << 16] = Answer{0, status};
        m_s.AttachHandle(100);
    }
    // Takes the fixture's own members out of the global hooks before they are destroyed; the
    // scanner and the prompt live no longer than the fixture.
    void TearDown() override {
        InstallFakeScanner(nullptr);
        qln::op::SetOperatorPrompt(m_previousPrompt);
        stitch::SetPaceForTesting(nullptr);
    }
    // Image reads of `chunk` bytes each (gray 200), `count` of them, then the end of the medium.
    void ImageReads(int count, int chunk) {
        for (int i = 0; i < count; ++i)
            m_scanner.reads[0].push_back(Answer{0, Bytes(static_cast<size_t>(chunk), 200)});
        // Answers the reads that come after the queued ones, so the end is reported however often
        // the dialog asks again.
        m_scanner.lastRead[0] = Answer{2, {}};
        m_scanner.lastAsc = 0x3B09;
    }
    // Shows the dialog without a modal loop and pumps events until it reports that it has opened.
    // The round limit makes a dialog that never opens fail the test rather than hang it. False
    // means that the dialog is no longer visible, for instance because it closed itself.
    bool Run(stitch::CStitch_Test_Dialog& d) {
        d.SetHandle(100);
        d.SetScanner(&m_s);
        d.SetStitchAreaNumber(0);
        d.SetImageOffsetRow(960);
        d.show();
        for (int i = 0; i < 100000 && !d.Opened(); ++i)
            QApplication::processEvents();
        return d.isVisible();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& p : m_prompt.Asked())
            out.push_back(p.text);
        return out;
    }
    OverReportingScanner m_scanner;
    CScanner m_s;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

TEST_F(StitchDialogScripted, ReadsClaimingMoreThanAskedFillOnlyTheAllocation) {
    m_scanner.claim = 400000;  // beyond the 300 000-byte buffer
    // The first two values are the widths of the two halves; the dialog adds them, 400 + 401 = 801
    // pixels a row.
    m_scanner.lastRead[255 << 16 | 2] = Answer{0, Be16s({400, 401, 0, 0})};
    ImageReads(20, 300000);
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d)) << ::testing::PrintToString(Texts());
    // 427 / 300 * 1800 gives 2562, and a quarter more makes 3202; the height comes to 2846. The
    // rules test below pins the allocation for these sizes at 1,766,400 bytes.
    const int w = static_cast<int>(427.0 / 300 * 1800);
    const int64_t allocation = stitch::StitchPictureAllocation(w + w / 4, static_cast<int>(427.0 / 300 * 2000), 300);
    EXPECT_EQ(d.Allocated(), allocation);
    EXPECT_EQ(d.FilledLength(), allocation) << "what arrived beyond the allocation is dropped";
    EXPECT_EQ(d.PictureWidth(), 801);
    // Only whole rows count: 1,766,400 / 801 gives 2205 rows, and the 195 bytes left over make no
    // row of their own.
    EXPECT_EQ(d.PictureHeight(), static_cast<int>(allocation / 801));
    EXPECT_EQ(d.Bitmap().size(), QSize(801, d.PictureHeight()));
    int images = 0;
    for (const auto& c : m_scanner.commands)
        images += c.op == "read" && c.a == 0;
    // Six buffers of 300,000 bytes already cover the allocation, so using up all 20 would mean
    // reading on for nothing.
    EXPECT_LT(images, 20) << "the reads stop once the picture is full";
    d.reject();
}

TEST_F(StitchDialogScripted, AWidthOf0ShowsItsErrorAndLeavesNoPicture) {
    m_scanner.lastRead[255 << 16 | 2] = Answer{0, Be16s({0, 0, 0, 0})};
    ImageReads(2, 1000);
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d));
    // Comparing the whole list also proves that no second message follows the error.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error:\nPicture Width = 0"});
    EXPECT_TRUE(d.Bitmap().isNull());
    EXPECT_EQ(d.FilledLength(), 0);
    EXPECT_TRUE(d.Picture().bytes.empty());
    // The view's commands have nothing to divide by.
    d.OnZoomOneToOne();
    d.ZoomIn(10, 10);
    d.ZoomOut();
    for (int action : {QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepSub,
                       QAbstractSlider::SliderMove})
        d.OnScroll(Qt::Horizontal, action, 5000), d.OnScroll(Qt::Vertical, action, 5000);
    // repaint paints at once instead of queueing, so the view has to cope with the null bitmap
    // right here.
    d.repaint();
    // Buttons are found by object name, which is a number written as text. With no picture there
    // is no line to find, so the click has to end in the message below with no alignment left
    // running.
    d.findChild<QPushButton*>("1005")->click();
    EXPECT_FALSE(d.AlignmentRunning());
    EXPECT_EQ(Texts().back(), "The Stitch Test Sheet is so worn,\nthat determening the position\nof the horizontal line is not "
                              "possible.\nAbandoning Cont. Scan.");
    d.reject();
}

// Answers the file dialog without showing it: a set path counts as chosen, an empty one as
// cancelled.
class OneFile : public IFileDialogSeam {
public:
    int Show(const FileDialogRequest&, std::string& chosen) override {
        chosen = path;
        return path.empty() ? kDialogCancel : kDialogOk;
    }
    std::string path;
};

// An older binary file of run-length rows: shown as the file gives it, no
// alignment, no new value or rescan buttons; a rescan afterwards takes the
// scanner's sizes again.
TEST_F(StitchDialogScripted, ABinaryRunLengthFileIsShownWithoutAlignmentAndARescanScansAgain) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep runs side by side from sharing one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string(info->name()) + std::to_string(::getpid()) + ".con"))
            .string();
    std::string file(48, '\0');
    file[11] = 3;
    // Written in the machine's own byte order at offset 24 of the 48-byte header; the 8 and the 3
    // come back below as width and height.
    const int32_t header[3] = {30000, 8, 3};
    std::memcpy(&file[24], header, sizeof header);
    // In the first row 05 is a black run of five and 83 a white run of three, together the width
    // of 8. The zero bytes are appended as single characters because a zero inside a plain literal
    // would end the string early.
    file += std::string("\x05\x83", 2) + '\0' + std::string("\x85\x05", 2) + '\0' + std::string("\x08", 1) + '\0';
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // dialog opens it.
    std::ofstream(path, std::ios::binary) << file;
    OneFile files;
    files.path = path;
    SetFileDialogSeamForTesting(&files);
    stitch::CStitch_Test_Dialog d;
    d.SetViewFile(1);
    ASSERT_TRUE(Run(d));
    SetFileDialogSeamForTesting(nullptr);
    std::filesystem::remove(path);
    EXPECT_EQ(d.PictureWidth(), 8);
    EXPECT_EQ(d.PictureHeight(), 3);
    ASSERT_EQ(d.Bitmap().size(), QSize(8, 3));
    EXPECT_EQ(qGray(d.Bitmap().pixel(0, 0)), 0) << "black run";
    EXPECT_EQ(qGray(d.Bitmap().pixel(6, 0)), 255) << "white run";
    EXPECT_FALSE(d.findChild<QPushButton*>("1005")->isVisible());
    EXPECT_FALSE(d.findChild<QPushButton*>("1001")->isVisible());
    EXPECT_FALSE(d.findChild<QPushButton*>("1003")->isVisible());
    // Called directly because the button is hidden; the picture's kind alone has to stop the
    // alignment.
    d.OnAlignment();
    EXPECT_TRUE(m_prompt.Asked().empty()) << "a run-length picture is never aligned";
    EXPECT_TRUE(m_scanner.Of("scan").empty());
    m_scanner.lastRead[255 << 16 | 2] = Answer{0, Be16s({400, 401, 0, 0})};
    // Three reads of 200 rows each, 801 bytes a row, give the 600 rows expected below.
    ImageReads(3, 801 * 200);
    d.OnRescan();
    EXPECT_EQ(m_scanner.Of("scan").size(), 1u);
    EXPECT_TRUE(d.findChild<QPushButton*>("1005")->isVisible());
    EXPECT_EQ(d.PictureWidth(), 801) << "the scanner's width, not the file's";
    EXPECT_EQ(d.PictureHeight(), 600);
    // Admits a found row as well as -1, the value for no line; the evenly gray picture is not
    // meant to settle which.
    EXPECT_GE(d.LeftLineRow(), -1);
    d.reject();
}

// ---- the rules on their own ----

std::vector<uint8_t> Sheet(int width, int height, int leftRow, int rightRow) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each half has its own line row, so the two edges can differ as on a slanted sheet. A
            // row at or beyond the height leaves the sheet blank.
            const int line = x < width / 2 ? leftRow : rightRow;
            // Paper with a little grain, the line 6 rows thick.
            px[static_cast<size_t>(y * width + x)] =
                static_cast<uint8_t>(y >= line && y < line + 6 ? 20 : 220 + (x * 7 + y * 13) % 9);
        }
    return px;
}

struct LineRowCase {
    int width, height, resolution, left, right;
};

// The last argument of FindLineRow picks the edge: false for the left, true for the right.
TEST(StitchDialogRules, LineRowsAreTheFirstRowsOfADarkRunAtEitherEdge) {
    const LineRowCase cases[] = {{800, 711, 300, 200, 197}, {800, 711, 300, 5, 9}, {400, 300, 150, 100, 100}};
    for (const LineRowCase& k : cases) {
        const std::vector<uint8_t> px = Sheet(k.width, k.height, k.left, k.right);
        EXPECT_EQ(stitch::FindLineRow(px.data(), k.width, k.height, k.resolution, false), k.left);
        EXPECT_EQ(stitch::FindLineRow(px.data(), k.width, k.height, k.resolution, true), k.right);
    }
    // No line, no picture, a picture narrower than the run before the edge.
    const std::vector<uint8_t> blank = Sheet(800, 100, 1000, 1000);
    EXPECT_EQ(stitch::FindLineRow(blank.data(), 800, 100, 300, false), -1);
    EXPECT_EQ(stitch::FindLineRow(nullptr, 0, 0, 300, false), -1);
    const std::vector<uint8_t> narrow = Sheet(40, 50, 10, 10);
    // The line is there at row 10, but 40 columns are too few for the search, so the answer is
    // still -1.
    EXPECT_EQ(stitch::FindLineRow(narrow.data(), 40, 50, 300, true), -1);
}

TEST(StitchDialogRules, TheStitchColumnAndTheAllocation) {
    EXPECT_EQ(stitch::StitchColumn(400, 401, 801), 400);
    // The halves fill 500 of 801 columns. Half of the 301 spare ones, rounded down, is 150, and
    // 150 + 300 gives 450.
    EXPECT_EQ(stitch::StitchColumn(300, 200, 801), 450);
    EXPECT_EQ(stitch::StitchPictureAllocation(3202, 2846, 300), (25 + 711) * 800 * 3);
    // A zero width or resolution yields an allocation of 0 rather than a division by zero or a
    // stray size.
    EXPECT_EQ(stitch::StitchPictureAllocation(0, 2846, 300), 0);
    EXPECT_EQ(stitch::StitchPictureAllocation(3202, 2846, 0), 0);
}

TEST(StitchDialogRules, TheBitmapTakesOneRowAfterTheOtherAndLeavesMissingBytesWhite) {
    // 25 bytes at width 7 are three full rows and four pixels of a fourth, so the callback sees
    // rows 0 to 3 and never row 4.
    std::vector<uint8_t> bytes(7 * 3 + 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 10);
    std::vector<int> rows;
    const QImage image = stitch::MakeGrayBitmap(bytes.data(), static_cast<int64_t>(bytes.size()), 7, 5, [&](int row) {
        rows.push_back(row);
        return true;
    });
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3}));
    // Byte 1 * 7 + 2 = 9 holds 90. QImage pads its rows to four bytes, so a width of 7 shows up
    // any copy that ignores the padding.
    EXPECT_EQ(image.scanLine(1)[2], 90);
    EXPECT_EQ(image.scanLine(3)[3], 240);
    EXPECT_EQ(image.scanLine(3)[4], 255) << "past the bytes";
    EXPECT_EQ(image.scanLine(4)[0], 255);
    EXPECT_TRUE(stitch::MakeGrayBitmap(bytes.data(), 25, 0, 5).isNull());
}

}  // namespace
}  // namespace stitch_dialog_scripted
