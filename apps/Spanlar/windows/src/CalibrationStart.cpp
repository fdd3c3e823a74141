#include <QGuiApplication>

#include <string>

#include "platform/clock.h"
#include "spanlar/AppInfo.h"
#include "spanlar/windows/StatusPage.h"

namespace qln::spanlar {

namespace {
// A started program is looked for this long (it runs once the start returns;
// the look only reads its process id).
constexpr int kFindTries = 20;
constexpr uint32_t kFindPauseMs = 50;
}  // namespace

int StartCalibrationProgram(CQlnAppInfo& apps, int scannerNumber, bool wizard) {
    const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    int result = -1;
    if (apps.RefreshSlot(CQlnAppInfo::kCalibration)) {
        AppRecord& record = apps[CQlnAppInfo::kCalibration];
        const std::string arguments =
            std::string("-") + (wizard ? "wizard" : "spanlarcalibrate") + ":" + std::to_string(scannerNumber);
        if (apps.IsSlotRunning(CQlnAppInfo::kCalibration)) {
            // The running program keeps its own scanner: it only comes forward.
            apps.BringProcessWindowsForward(record);
            result = record.processId;
        } else {
            result = 0;
            const std::string commandLine = "\"" + record.path.string() + "\" " + arguments;
            if (apps.StartApp(record, commandLine)) {
                for (int i = 0; i < kFindTries; ++i) {
                    if (apps.IsSlotRunning(CQlnAppInfo::kCalibration)) {
                        result = record.processId;
                        break;
                    }
                    plat::SleepMs(kFindPauseMs);
                }
            }
        }
    }
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    return result;
}

int StartCalibrationProgram(int scannerNumber, bool wizard) {
    static CQlnAppInfo apps;
    return StartCalibrationProgram(apps, scannerNumber, wizard);
}

}  // namespace qln::spanlar
