// The wait dialogs, the select dialog and the values dialog (two and four
// cameras) offscreen, compared with the reference pictures in reference/.
// QLN_WRITE_STITCH_REFERENCES=1 writes the pictures anew (after a change of
// a dialog's look, to be looked at and committed).
#include "stitch/StitchDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "FakeScanner.h"
#include "ScreenCompare.h"
#include "ScriptedScanner.h"

namespace {

using qlntest::Answer;
using qlntest::Bytes;

QApplication& ScreenApp() {
    static int argc = 1;
    static char name[] = "stitch_screenshot_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the whole program, whichever file makes it first.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

void ExpectLooksLike(QWidget& dialog, const std::string& name) {
    dialog.resize(dialog.sizeHint());
    stitchtest::ExpectLooksLike(dialog, name);
}

Bytes ScreenLimits() {
    Bytes b;
    for (int v : {-10, 12, -20, 20, -30, 30})
        for (int shift : {24, 16, 8, 0})
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return b;
}

class StitchScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenApp();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_scanner.lastRead[255 << 16 | 1] = Answer{0, ScreenLimits()};
        m_scanner.buffers[1] = {0xFB, 0x02, 0x07};
    }
    void TearDown() override { InstallFakeScanner(nullptr); }
    qlntest::ScriptedScanner m_scanner;
};

TEST_F(StitchScreens, WaitDialogs) {
    stitch::CStitch_Wait_Dialog wait;
    wait.SetText("Please wait while loading.");
    ExpectLooksLike(wait, "stitch_wait");
    stitch::CWait_For_Paper_Dialog paper;
    paper.SetHandle(100);
    ExpectLooksLike(paper, "wait_for_paper");
    paper.reject();
    stitch::CWait_Dialog_Stitch plain;
    ExpectLooksLike(plain, "wait_dialog");
}

TEST_F(StitchScreens, SelectValue) {
    stitch::CSelect_Stitch_Value_Dialog d;
    d.SetMinimum(-10);
    d.SetMaximum(12);
    d.SetValue(-3);
    ExpectLooksLike(d, "select_value");
}

TEST_F(StitchScreens, ValuesOnTwoAndFourCameras) {
    for (int cameras : {2, 4}) {
        stitch::CView_Stitch_Values_Dialog d;
        d.SetHandle(100);
        d.SetCameraCount(cameras);
        ASSERT_TRUE(d.ReadLimits());
        d.ReadValues();
        ExpectLooksLike(d, "values_" + std::to_string(cameras) + "_cameras");
    }
}

}  // namespace
