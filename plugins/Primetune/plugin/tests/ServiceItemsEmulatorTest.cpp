// libPrimetune.so in the host service library's program folder, over the
// scanner library and the network scanner emulator: the service discovers the
// two items in the list's order and runs "16. View Light Profiles" on the
// emulated scanner, which shows the PC-aided basic calibration dialog on the
// host's Qt application. The service runs the entry point of types 7 and 8
// first (RunDirect), so both CIS presets get the 593 dialog there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <stdlib.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "Sharedstate/RunFlags.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"

namespace {

using namespace servicetest;

constexpr char kSerial[] = "PTS00016";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "primetune_service_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// What the modal dialog that came up was: its title and its class.
struct SeenDialog {
    int count = 0;
    std::string title;
    std::string type;
};

// Closes every modal dialog that comes up, with its Cancel (reject).
class DialogCloser {
public:
    DialogCloser()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == m_last) return;
            m_last = modal;
            ++m_seen.count;
            m_seen.title = modal->windowTitle().toStdString();
            m_seen.type = typeid(*modal).name();
            QMetaObject::invokeMethod(modal, [modal] { static_cast<QDialog*>(modal)->reject(); },
                                      Qt::QueuedConnection);
        });
        m_timer.start();
    }
    const SeenDialog& Seen() const { return m_seen; }

private:
    QTimer m_timer;
    QWidget* m_last = nullptr;
    SeenDialog m_seen;
};

class PrimetuneInTheService : public ServiceEmulatorRig<::testing::TestWithParam<std::tuple<const char*, int>>> {
protected:
    void SetUp() override
    {
        App();
        CCancel::Reset();
        InstallPlugin(PRIMETUNE_PLUGIN, "libPrimetune.so");
    }

    void TearDown() override
    {
        ServiceEmulatorRig::TearDown();
        CCancel::Reset();
    }

    void Start(const std::string& preset)
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
        s.displayName = "Emulated Primetune Scanner";
        // Its basic calibration runs PC-aided (page 0xC1 byte 68).
        s.inquiryBytes.push_back({0xC1, 68, {0x02}});
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-PTSERVICE", kSerial));
    }

};

TEST_P(PrimetuneInTheService, ListsBothItemsInOrderAndRunsTheFirstOnTheScanner)
{
    const auto [preset, type] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(preset));
    Layout();
    const TestEntryList& entries = m_service->TestList().Combined();
    ASSERT_GE(entries.size(), 2u);
    const std::string plugin = m_program.path() + "libPrimetune.so";
    EXPECT_EQ(entries[0]->GetDescription(), plugin + "\t0\t16. View Light Profiles\tView Light Profiles");
    EXPECT_EQ(entries[1]->GetDescription(),
              plugin + "\t1\tF35. Measure Calibration Sheet\tMeasure Calibration Sheet");

    DialogCloser closer;
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, 0, owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(m_service->RunScanner().GetScannerType(), type);
    ASSERT_EQ(closer.Seen().count, 1);
    EXPECT_EQ(closer.Seen().title, "PC Aided Basic Calibration");
    EXPECT_NE(closer.Seen().type.find("C593_PCAidedBasicCalibration_Dialog"), std::string::npos)
        << closer.Seen().type;
}

INSTANTIATE_TEST_SUITE_P(Cis, PrimetuneInTheService,
                         ::testing::Values(std::make_tuple("cis-current", 7), std::make_tuple("cis-level", 8)),
                         [](const auto& info) { return std::get<1>(info.param) == 7 ? "Type7" : "Type8"; });

}  // namespace
