// The basic calibration item's choice of dialog on the scripted scanner:
// the 593 family's flag and the types 3, 8 and 9 take the direct dialog, a
// scanner that cannot calibrate shows none; every path returns 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "DialogRig.h"
#include "errors/ErrorTables.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"
#include "primetune/plugin/MeasureCalibrationSheetDialog.h"
#include "primetune/plugin/PrimetuneItems.h"

namespace {

using namespace primetune;
using primetunetest::DialogRig;

class ItemsTest : public DialogRig {
protected:
    void TearDown() override
    {
        SetCalibrationDialogRunner(nullptr);
        DialogRig::TearDown();
    }
};

TEST_F(ItemsTest, TheScannerChoosesTheDialog)
{
    struct Case {
        int flag124;
        int type;
        int byte68;
        int shown;  // -1 none, else the kind
    };
    const Case cases[] = {
        {1, 2, 2, 1}, {0, 3, 2, 1}, {0, 8, 2, 1}, {0, 9, 2, 1},
        {0, 2, 2, 0}, {0, 7, 2, 0}, {0, 2, 1, -1}, {1, 8, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag124 << " type " << c.type << " byte 68 " << c.byte68);
        Page(0xC1, 124) = static_cast<uint8_t>(c.flag124);
        SetType(c.type);
        Page(0xC1, 68) = static_cast<uint8_t>(c.byte68);
        int shown = -1;
        void* object = nullptr;
        SetCalibrationDialogRunner([&](CalibrationDialogKind kind, void* calibration) {
            shown = kind == CalibrationDialogKind::Direct ? 1 : 0;
            object = calibration;
        });
        BasicCalibrationTest item;
        EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
        EXPECT_EQ(shown, c.shown);
        if (c.shown >= 0) EXPECT_NE(object, nullptr);
        // The direct entry makes no type test of its own.
        shown = -1;
        EXPECT_EQ(item.RunDirect(m_s.GetHandle()), 0u);
        EXPECT_EQ(shown, c.byte68 >= 2 ? 1 : -1);
    }
}

// Closes the modal dialog that comes up next, with its Cancel (reject).
void CancelNextDialog(std::function<void(QWidget*)> seen = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        timer->stop();
        timer->deleteLater();
        if (seen) seen(modal);
        QMetaObject::invokeMethod(modal, [modal] { static_cast<QDialog*>(modal)->reject(); }, Qt::QueuedConnection);
    });
    timer->start();
}

TEST_F(ItemsTest, CancellingTheNormalDialogReleasesItAndTheCalibration)
{
    SetType(2);
    Page(0xC1, 124) = 0;
    Page(0xC1, 68) = 2;
    bool normal = false;
    CancelNextDialog([&](QWidget* w) { normal = dynamic_cast<CPCAidedBasicCalibration_Dialog*>(w) != nullptr; });
    BasicCalibrationTest item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    EXPECT_TRUE(normal);
    // The sanitizers' leak check at the end holds the release.
}

TEST_F(ItemsTest, TheMeasureItemShowsItsDialogOnTheApplicationThread)
{
    qln::worker::MeasureCalibrationSheetData settings;
    CResults_MeasureCalibrationSheet result;
    MeasureCalibrationSheetTest item;
    item.SetHostObject(&settings);
    item.SetHostData(&result);
    bool onApplicationThread = false;
    CancelNextDialog([&](QWidget* w) {
        onApplicationThread = dynamic_cast<MeasureCalibrationSheetDialog*>(w) != nullptr &&
                              QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    QlnResult code = 0;
    std::atomic<bool> done{false};
    // As the worker's runner thread runs a proxy item.
    std::thread runner([&] {
        code = item.Run(m_s.GetHandle());
        done = true;
    });
    for (int i = 0; i < 3000 && !done; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    EXPECT_TRUE(onApplicationThread);
    EXPECT_EQ(code, ToQlnResult(kUserCancelled));
    EXPECT_EQ(result.m_iResult, static_cast<int32_t>(ToQlnResult(kUserCancelled)));
}

}  // namespace
