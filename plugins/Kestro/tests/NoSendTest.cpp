// The tool over a scanner library that lacks scanSend (every other entry is
// there and answers its own value): the motor commands send nothing and
// still wait their ten seconds; the failed set-up is shown once and the loop
// runs on, reading and analysing whatever the library hands out, until OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <cstdlib>
#include <vector>

#include "EveryEntryScanLibrary.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTextClient.h"
#include "kestro/KestroTest.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/notify.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "kestro_nosend_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(KestroWithoutScanSend, TheMotorCommandsSendNothingAndTheToolStillClosesOnOk)
{
    (void)App();
    plat::ScopedManualClock clock;
    qln::op::ScriptedPrompt prompt;
    const qln::op::ScopedOperatorPrompt use(prompt);
    const bool boxes = ShowErrorTextBoxes(true);
    const plat::NotifyHandler previous =
        plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    std::vector<uint32_t> paced;
    kestro::SetPacingForTesting([&](uint32_t ms) { paced.push_back(ms); });
    int turns = 0;
    kestro::SetDialogHooksForTesting({}, [&](kestro::CKestro_Dialog& d) {
        turns = d.m_iTurns;
        if (d.m_iTurns == 2) {
            qobject_cast<QPushButton*>(d.Control(kestro::IDC_MOTOR_FORWARD))->click();
            qobject_cast<QPushButton*>(d.Control(kestro::IDC_MOTOR_BACKWARD))->click();
            qobject_cast<QPushButton*>(d.Control(kestro::IDC_MOTOR_CONT_RUN))->click();
        }
        if (d.m_iTurns == 4)
            qobject_cast<QPushButton*>(d.Control(kestro::IDC_KESTRO_OK))->click();
    });
    kestro::CKestro_Test item;
    EXPECT_EQ(item.Run(1), 0u);
    kestro::SetDialogHooksForTesting({}, {});
    kestro::SetPacingForTesting({});
    plat::SetNotifyHandler(previous);
    ShowErrorTextBoxes(boxes);

    EXPECT_EQ(turns, 4);
    EXPECT_EQ(paced, (std::vector<uint32_t>{10000, 10000}));
    // The library is there (its other entries answer) and its SEND is not:
    // the binding's default comes back and nothing goes out.
    ASSERT_TRUE(ScanFwd_LoadScanLibrary() || ScanFwd_GetLastError() != 0);
    EXPECT_EQ(ScanFwd_TestUnitReady(1),
              qlntest::everyentry::Answer<int>(qlntest::everyentry::k_scanTestUnitReady));
    uint8_t record[2] = {0, 1};
    EXPECT_EQ(ScanFwd_Send(1, record, 2, 248, 3), SCANFWD_MISSING_LIBRARY);
    // The set-up's failure, once.
    EXPECT_EQ(prompt.Asked().size(), 1u);
}

}  // namespace
