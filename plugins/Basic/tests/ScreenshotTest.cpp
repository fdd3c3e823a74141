// The four dialogs offscreen, compared with the reference pictures in
// reference/: the standard lamp dialog with the OK picture of the build's
// Lensguide picture set, the 593 lamp dialog, and both motor dialogs (the
// standard one in Start mode). QLN_WRITE_BASIC_REFERENCES=1 writes the
// pictures anew (after a change of a dialog's look, to be looked at and
// committed).
#include <QImage>
#include <QPixmap>

#include <filesystem>

#include "BasicTestSupport.h"
#include "basic/LampTest.h"
#include "basic/MotorTest.h"
#include "environment/PathHelpers.h"
#include "qln_reference_image.h"
#include "qln_test_root.h"

namespace {

using namespace basic;
using namespace basictest;

// Differences a font hinting change makes are allowed on a few pixels only.
void ExpectLooksLike(QWidget& dialog, const std::string& name)
{
    dialog.resize(dialog.sizeHint());
    dialog.show();
    QApplication::processEvents();
    qlntest::ExpectLooksLikeReference(dialog.grab().toImage(), BASIC_REFERENCE_DIR, name,
                                      "QLN_WRITE_BASIC_REFERENCES");
}

class BasicScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_previousNotify = plat::SetNotifyHandler(&RecordBox);
        // The build's picture set beside the "program".
        std::filesystem::create_directories(m_root.path() + "/Lensguide");
        for (const char* name : {"OK.bmp", "Failed.bmp", "Running.bmp"})
            std::filesystem::copy_file(std::string(BASIC_PICTURE_DIR) + "/" + name,
                                       m_root.path() + "/Lensguide/" + name);
        SetProgramFolderForTesting(m_root.path() + "/");
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        plat::SetNotifyHandler(m_previousNotify);
        InstallFakeScanner(nullptr);
    }
    qlntest::ScriptedScanner m_scanner;
    plat::testing::TempRoot m_root;
    plat::NotifyHandler m_previousNotify = nullptr;
};

TEST_F(BasicScreens, ThePictureSetHoldsTheStatusPictures)
{
    StatusPictureIndicator indicator;
    indicator.SetFolder(StatusPictureFolder());
    EXPECT_EQ(indicator.Folder(), m_root.path() + "/Lensguide/");
    indicator.LoadPictures();
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(indicator.SlotEmpty(slot));
        indicator.SetState(slot);
        // Drawn on the white see-through colour: part of the 32 x 32 only.
        EXPECT_GT(indicator.DrawnPixelCount(), 20);
        EXPECT_LT(indicator.DrawnPixelCount(), 32 * 32 / 2);
    }
    EXPECT_TRUE(indicator.SlotEmpty(4));
}

TEST_F(BasicScreens, LampDialogWithTheOkPicture)
{
    CLampTest_Dialog d(kHandle);
    d.OnInitDialog();
    m_scanner.diagnostics.push_back(
        {0, {0x00, 0x13, 0x00, 0x07, 1, 200, 1, 1, 'C', 12, 1}});
    d.ReadAndShowReport();
    ASSERT_EQ(d.Indicator().State(), 1);
    ExpectLooksLike(d, "lamp_ok");
}

TEST_F(BasicScreens, Lamp593Dialog)
{
    C593_LampTest_Dialog d;
    d.SetScannerHandle(kHandle);
    ExpectLooksLike(d, "lamp_593");
}

TEST_F(BasicScreens, MotorDialogInStartMode)
{
    plat::ScopedManualClock clock;
    SetScannerPages(m_scanner, 3, 5, false, false);
    m_scanner.diagnostics = {Frequencies(100, 2000)};
    CMotor_Test_Dialog d(kHandle);
    d.OnInitDialog();
    ExpectLooksLike(d, "motor_start_mode");
}

TEST_F(BasicScreens, Motor593Dialog)
{
    plat::ScopedManualClock clock;
    SetScannerPages(m_scanner, 1, 5, true, false);
    m_scanner.diagnostics = {Frequencies(100, 2000)};
    C593_Motor_Test_Dialog d;
    d.SetScannerHandle(kHandle);
    d.OnInitDialog();
    ExpectLooksLike(d, "motor_593");
}

}  // namespace
