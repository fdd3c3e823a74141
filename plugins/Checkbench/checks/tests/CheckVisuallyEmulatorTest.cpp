// The visual check against the network scanner emulator, offscreen, at the
// emulator's smallest DPI mode: "Do Test" adjusts and stitches and scans the
// 18 x 24 inch sheet in colour and grey; "Basic Cal." without host settings
// rewrites the flash label and adjusts and stitches only; a failed task of
// the host leaves its code, the next scan is colour only and OK returns it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "checkbench/checks/CheckVisualDialog.h"
#include "checkbench/checks/CheckVisually.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "task/TaskBase.h"

namespace visualtest {
namespace {

using namespace qln::checkbench;

constexpr int kDpi = 50;
constexpr uint8_t kSend = 0x2A;
constexpr uint8_t kScan = 0x1B;
constexpr uint8_t kAdjustType = 0xFF;
constexpr uint8_t kFlashType = 253;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "checkbench_visual_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A host task that ends with a fixed code and counts its runs.
class FixedTask : public CTaskBase {
public:
    FixedTask(CScanner* scanner, int code) : CTaskBase(scanner), m_code(code) {}
    int DoTask() override
    {
        ++runs;
        return m_code;
    }
    int PreTask() override { return 0; }
    int PostTask() override { return 0; }
    int DoTaskUnsafe() override { return m_code; }
    void SaveResultSpecial() override {}
    int runs = 0;

private:
    int m_code;
};

class VisualOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        CCheckVisualDialog::SetShowingMono(false);
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-VIS", "VIS000000001", [](qlnemu::ScannerSettings& s) {
            s.dpiModes = 0x03;
            s.dpiModeResolutions = {kDpi, 2 * kDpi};
        }));
        HookLibrary("visual.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(kDpi), 0);
        ASSERT_EQ(m_s.GetResolution(), kDpi);
        m_emulator->ClearCommandLog();
    }
    // The commands of interest in order: 'A' adjust, 'F' flash label, 'S' scan.
    std::string Commands() const
    {
        std::string out;
        for (const auto& e : m_emulator->CommandLog()) {
            if (e.kind != qlnemu::LogKind::Command) continue;
            if (e.opcode() == kSend && e.cdb[2] == kAdjustType) out += 'A';
            if (e.opcode() == kSend && e.cdb[2] == kFlashType) out += 'F';
            if (e.opcode() == kScan) out += 'S';
        }
        return out;
    }
    static QPushButton* ButtonOf(QDialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }
};

TEST_F(VisualOnEmulator, DoTestAdjustsAndScansTheSheetInColourAndGrey)
{
    CCheckVisually job(&m_s, nullptr, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    ButtonOf(dialog, 8031)->click();
    EXPECT_EQ(Commands(), "ASS");
    ASSERT_TRUE(PictureHasData(job.m_ColorPicture));
    ASSERT_TRUE(PictureHasData(job.m_GrayPicture));
    EXPECT_EQ(job.m_ColorPicture.m_iWidth, 18 * kDpi);
    EXPECT_EQ(job.m_ColorPicture.GetBytesPerPixel(), 3);
    EXPECT_EQ(job.m_GrayPicture.GetBytesPerPixel(), 1);
    EXPECT_FALSE(m_s.m_bPaperHandlingOff);
    for (int id : {1, 2, 8031, 8047, 8048}) EXPECT_TRUE(ButtonOf(dialog, id)->isEnabled()) << id;
    EXPECT_EQ(dialog.PictureItem()->Picture()->m_iWidth, 18 * kDpi);
    ButtonOf(dialog, 1)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(job.m_iResult, 0);
}

TEST_F(VisualOnEmulator, BasicCalWithoutHostSettingsRewritesTheLabelAndAdjustsOnly)
{
    CCheckVisually job(&m_s, nullptr, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    ButtonOf(dialog, 8031)->click();
    m_emulator->ClearCommandLog();
    ButtonOf(dialog, 8048)->click();
    // The label and adjust and stitch, then "Do Test" again.
    EXPECT_EQ(Commands(), "FAASS");
    EXPECT_EQ(job.m_iResult, 0);
    QTest::keyClick(&dialog, Qt::Key_Escape);
}

TEST_F(VisualOnEmulator, AFailedHostTaskLeavesItsCodeAndTheNextScanIsColourOnly)
{
    const int code = static_cast<int>(ToQlnResult(1040));
    FixedTask barCode(&m_s, code);
    qln::worker::CheckVisuallyParamRecord settings;
    settings.ReadBarCodeTask = &barCode;
    CCheckVisually job(&m_s, &settings, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    ButtonOf(dialog, 8031)->click();
    ASSERT_TRUE(PictureHasData(job.m_GrayPicture));
    job.m_GrayPicture.Free();
    m_emulator->ClearCommandLog();
    ButtonOf(dialog, 8048)->click();
    EXPECT_EQ(barCode.runs, 1);
    EXPECT_EQ(job.m_iResult, code);
    // The failed thread ends before the label; "Do Test" scans in colour only.
    EXPECT_EQ(Commands(), "AS");
    EXPECT_FALSE(PictureHasData(job.m_GrayPicture));
    ButtonOf(dialog, 1)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(job.m_iResult, code);
}

TEST_F(VisualOnEmulator, ARecordWithoutTasksRunsNoTaskAndGivesZero)
{
    qln::worker::CheckVisuallyParamRecord settings;
    settings.BlackPoint = 300;
    CCheckVisually job(&m_s, &settings, nullptr);
    EXPECT_EQ(job.BlackPoint(), 255);
    EXPECT_EQ(job.BasicCalibration(), 0);
    EXPECT_EQ(Commands(), "FA");
}

TEST_F(VisualOnEmulator, FailedGivesTheFailureCodeAfterThePaperWaits)
{
    CCheckVisually job(&m_s, nullptr, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    ButtonOf(dialog, 2)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(static_cast<uint32_t>(job.m_iResult.load()), 0x84370466u);
}

}  // namespace
}  // namespace visualtest
