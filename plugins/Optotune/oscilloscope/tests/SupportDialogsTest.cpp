// The support dialogs offscreen: the light profile type question, the wait
// box, the start/stop confirmation reading the continuous scan while it is
// open, and the result viewer start with a stand-in viewer program.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "OscRig.h"

namespace osctest {
namespace {

TEST_F(OscTest, LightProfileTypeClosesOnlyThroughItsButtons)
{
    {
        CSelectLightProfileType_Dialog d;
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        QTest::keyClick(&d, Qt::Key_Return);
        d.close();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.m_iType, 3);
    }
    struct Case {
        int id;
        int type;
    };
    for (const Case c : {Case{1071, 3}, Case{1072, 2}, Case{1073, 1}}) {
        CSelectLightProfileType_Dialog d;
        d.m_iType = 0;
        WhenModal([&c](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>(QString::number(c.id)))->click(); });
        EXPECT_EQ(d.DoModal(), QDialog::Accepted);
        EXPECT_EQ(d.m_iType, c.type);
    }
    CSelectLightProfileType_Dialog d;
    EXPECT_EQ(d.windowTitle().toStdString(), "Select Light Profile Type");
    EXPECT_EQ(static_cast<QPushButton*>(d.Control(1071))->text().toStdString(), "&Adjustment");
    EXPECT_EQ(static_cast<QPushButton*>(d.Control(1073))->text().toStdString(), "&Light Profile");
}

TEST_F(OscTest, SecondWaitBoxReplacesTheFirst)
{
    std::unique_ptr<CWait_Dialog> box;
    ShowWaitDialog(box, "Moving");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "Moving");
    QPointer<CWait_Dialog> first = box.get();
    ShowWaitDialog(box, "");
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "Please wait...");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle().toStdString(), "Camera Adjust");
    EXPECT_TRUE(box->Control(1106)->isHidden());
    QWidget owner;
    CloseWaitDialog(box, &owner);
    EXPECT_EQ(box, nullptr);
    CloseWaitDialog(box, &owner);  // none: nothing
}

TEST_F(OscTest, StartStopConfirmation)
{
    EXPECT_EQ(CWarningDialog::TextFor(true, 2),
              "You are about to save Start Stop for camera C.\n\nThe adjust pattern must be placed correctly on the "
              "glass plate.");
    EXPECT_EQ(CWarningDialog::TextFor(false, 2),
              "You are about to save Start Stop for all cameras.\n\nThe adjust pattern must be placed correctly on the "
              "glass plate.");
    CContScan scan(&m_s);
    struct Case {
        int button;  // 1 save, 1172 cancel, 0 close box after cancel
        bool save;
    };
    for (const Case c : {Case{1, true}, Case{1172, false}, Case{0, false}}) {
        SCOPED_TRACE(c.button);
        CWarningDialog d;
        d.m_pContScan = &scan;
        d.m_bSingleCamera = true;
        d.m_iCamera = 1;
        QTimer::singleShot(400, &d, [&d, &c] {
            if (c.button == 0) {
                static_cast<QPushButton*>(d.Control(1172))->click();
                d.reject();
            } else {
                static_cast<QPushButton*>(d.Control(c.button))->click();
            }
        });
        d.DoModal();
        EXPECT_EQ(d.m_bSave, c.save);
        EXPECT_TRUE(d.m_bClosed);
        EXPECT_GT(d.m_iReads, 0);
        EXPECT_EQ(static_cast<QLabel*>(d.Control(1034))->text().toStdString(), CWarningDialog::TextFor(true, 1));
    }
}

TEST_F(OscTest, ResultViewerStart)
{
    // A stand-in viewer that writes its arguments, one a line.
    const std::string record = m_dir + "/viewer-args.txt";
    const std::string viewer = m_program + "/Scopel6";
    std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << "'; done\n";
    ::chmod(viewer.c_str(), 0755);
    const std::string chosen = m_dir + "/my data/line file.con";
    m_files.chosen = chosen;
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_EQ(m_files.requests[0].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(m_files.requests[0].fileName, ".con");
    EXPECT_EQ(m_files.requests[0].defaultSuffix, "con");
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);)
        args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{chosen}));
    EXPECT_TRUE(m_notices.shown().empty());
    // Not executable, then missing: the texts by errno.
    ::chmod(viewer.c_str(), 0644);
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
    std::filesystem::remove(viewer);
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
    const auto shown = m_notices.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Specified file is not executable or has invalid executable-file format");
    EXPECT_EQ(shown[1].text, "File or path is not found ( Scopel6.exe )");
    // A cancelled choice starts nothing.
    m_files.answer = kDialogCancel;
    std::filesystem::remove(record);
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
    EXPECT_EQ(m_notices.shown().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace osctest
