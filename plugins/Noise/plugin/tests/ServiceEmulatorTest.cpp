// libNoise.so in the host service library's program folder: the service
// finds it by its entry and lists "20. Noise Test"; RunTest runs it on the
// emulated CIS station with dust on the glass. On a colour scanner of type 2
// the noise test dialog comes up on the test's application, its first plot
// has markers at the dust columns, a noise file is saved through the file
// dialog, "&Blue" is shown, the three colours are printed to a PDF through
// the printer dialog, and after Exit the station's active colour matrices
// are the stored ones again. On type 7 the service runs RunDirect: the 593
// form, whose "Use 1" before "Rescan" makes the second scan's window 600 dpi.
// The plug-in keeps its own clock, so its pacing takes real time (no
// "Kaldor6.ini" lies beside the test program, so the adjust time is missing
// and the station runs its full adjustment); the scanner's adjustment is
// waited for in Calport, whose waits run on a manual clock here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "calport/CalportClock.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/LegacySettings.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace noiseservicetest {

using namespace servicetest;

constexpr char kSerial[] = "NSE00020";
constexpr char kEntry[] = "\t0\t20. Noise Test";
constexpr int kCameras = 3;
constexpr int kDpi = 300;
const double kDustX[2] = {5.0, 13.3};

QApplication& App()
{
    static int argc = 1;
    static char name[] = "noise_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::vector<uint8_t> Stored()
{
    std::vector<uint8_t> stored(54);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 40 + i);
    return stored;
}

TEST(NoiseInTheServiceDiscovery, TheServiceListsTheItemByItsWholeTitle)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(NOISE_PLUGIN, program + "libNoise.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetDescription().rfind(program + "libNoise.so" + kEntry, 0), 0u) << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Noise Test");
}

// A poll of the application's modal windows that steps through a script.
class Script {
public:
    explicit Script(std::function<bool(QWidget*)> step)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, step = std::move(step)] {
            if (m_finished || m_inStep)
                return;
            m_inStep = true;
            if (step(QApplication::activeModalWidget()))
                m_finished = true;
            m_inStep = false;
        });
        m_poll.start(10);
    }
    bool Finished() const { return m_finished; }

private:
    QTimer m_poll;
    bool m_finished = false;
    bool m_inStep = false;
};

template <class T>
T* Child(QWidget* w, const char* id)
{
    return w ? w->findChild<T*>(id) : nullptr;
}

bool IsNoiseDialog(QWidget* w, const char* id)
{
    return w && w->isVisible() && w->objectName() == id;
}

// Clicks after the poll's step has returned (a click that opens a window
// must not run inside the step).
void ClickLater(QWidget* button)
{
    QTimer::singleShot(0, button, [button] { static_cast<QPushButton*>(button)->click(); });
}

// Centres of the markers in the plot's lower half (the deep dips): runs of
// columns with a pixel of the colour there (the band lies in the upper half).
std::vector<int> DeepMarkerColumns(const QImage& plot, QColor colour)
{
    std::vector<int> centres;
    int from = -1;
    for (int x = 0; x <= plot.width(); ++x) {
        bool any = false;
        for (int y = plot.height() / 2; x < plot.width() && y < plot.height() && !any; ++y)
            any = plot.pixelColor(x, y) == colour;
        if (any && from < 0)
            from = x;
        if (!any && from >= 0) {
            centres.push_back((from + x - 1) / 2);
            from = -1;
        }
    }
    return centres;
}

class NoiseInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)App();
        InstallPlugin(NOISE_PLUGIN, "libNoise.so");
        m_previousCalportClock = Calport_SetClock(&m_calportClock);
    }
    void TearDown() override
    {
        ServiceEmulatorRig<>::TearDown();
        Calport_SetClock(m_previousCalportClock);
    }
    void Start(uint32_t type)
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
        s.displayName = "Emulated Noise Scanner";
        s.scannerType = type;
        s.optics.cameras = kCameras;
        s.cameraCount = kCameras;
        s.widthUnits = kCameras * 8 * 1200;
        s.optics.sheet = qlnemu::optics::SheetKind::Calibration;
        s.optics.glassDust = {{kDustX[0], 0.02, 0.3}, {kDustX[1], 0.02, 0.3}};
        s.status.timeSinceAdjust = 120;
        s.storedColourMatrices = Stored();
        s.dpiModes = 0x03;
        s.dpiModeResolutions = {kDpi, 2 * kDpi};
        s.inquiryBytes.push_back({0xC3, 8, {0, 0, kDpi >> 8, kDpi & 0xFF}});  // the current mode's resolution
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-NSSERVICE", kSerial));
    }
    void Run()
    {
        ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libNoise.so";
        std::optional<size_t> position;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + kEntry, 0) == 0)
                position = i;
        ASSERT_TRUE(position.has_value());
        CRunEndReport owed;
        EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
        EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
        EXPECT_EQ(m_emulator->ActiveColourMatrices(0), Stored()) << "the matrices are the stored ones again";
        // The plug-in reads "Kaldor6.ini" beside the host program only, and the
        // test program's folder has none: the adjust time is missing, which is
        // told once a run; the full adjustment runs then.
        for (const auto& p : m_prompt.Asked())
            if (p.text != "CORVATH_ADJUST_TIME not found")
                ADD_FAILURE() << "box: " << p.caption << ": " << p.text;
    }
    int WindowDpi()
    {
        const auto list = m_emulator->GetStationState(0).windowList;
        return list.size() >= 12 ? list[10] << 8 | list[11] : 0;
    }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_scoped{m_prompt};
    // The adjustment's status polls (a second apart) and its settling pause
    // pass at once; the station reports the end after two polls.
    plat::ManualClock m_calportClock;
    plat::Clock* m_previousCalportClock = nullptr;
};

TEST_F(NoiseInTheService, TheColourRunShowsTheDustSavesSwitchesToBluePrintsAndExits)
{
    ASSERT_NO_FATAL_FAILURE(Start(2));
    const std::string saved = m_root.sub("first.con");
    const std::string pdf = m_root.sub("noise.pdf");
    int stage = 0;
    QWidget* dialog = nullptr;
    std::vector<int> markers;
    int plotWidth = 0;
    QString redAverage, blueAverage;
    Script script([&](QWidget* top) {
        switch (stage) {
        case 0:
            if (!IsNoiseDialog(top, "346") || !Child<QPushButton>(top, "2")->isEnabled())
                return false;
            dialog = top;
            {
                QWidget* plot = Child<QWidget>(top, "1014");
                const QImage image = plot->grab().toImage();
                plotWidth = image.width();
                markers = DeepMarkerColumns(image, QColor(255, 0, 0));
            }
            redAverage = Child<QLabel>(top, "1011")->text();
            ClickLater(Child<QPushButton>(top, "1015"));
            stage = 1;
            return false;
        case 1:
            if (auto* files = qobject_cast<QFileDialog*>(top)) {
                files->selectFile(QString::fromStdString(saved));
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
                stage = 2;
            }
            return false;
        case 2:
            if (top != dialog || !fs::exists(saved))
                return false;
            Child<QRadioButton>(top, "1020")->click();
            blueAverage = Child<QLabel>(top, "1011")->text();
            ClickLater(Child<QPushButton>(top, "1026"));
            stage = 3;
            return false;
        case 3:
            if (auto* print = qobject_cast<QPrintDialog*>(top)) {
                if (auto* name = print->findChild<QLineEdit*>("filename"))
                    name->setText(QString::fromStdString(pdf));
                print->printer()->setOutputFileName(QString::fromStdString(pdf));
                print->accept();
                stage = 4;
            }
            return false;
        case 4:
            if (top != dialog || !fs::exists(pdf) || fs::file_size(pdf) == 0)
                return false;
            ClickLater(Child<QPushButton>(top, "2"));
            return true;
        }
        return false;
    });
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_TRUE(script.Finished()) << "stage " << stage;
    // The deep dips' markers: one at each dust column, none elsewhere.
    const int width = kCameras * 8 * kDpi;
    ASSERT_EQ(markers.size(), 2u) << testing::PrintToString(markers);
    for (int i = 0; i < 2; ++i) {
        const int expected = static_cast<int>(kDustX[i] * kDpi) * plotWidth / width;
        EXPECT_NEAR(markers[i], expected, 3) << "the dust at " << kDustX[i] << " inch";
    }
    std::ifstream in(saved, std::ios::binary);
    std::string head(12, '\0');
    in.read(head.data(), 12);
    EXPECT_EQ(head, "[Noise Test]");
    EXPECT_TRUE(redAverage.startsWith("Average:  "));
    EXPECT_TRUE(blueAverage.startsWith("Average:  "));
    std::ifstream p(pdf, std::ios::binary);
    std::string magic(4, '\0');
    p.read(magic.data(), 4);
    EXPECT_EQ(magic, "%PDF");
}

TEST_F(NoiseInTheService, TheTypeSevenRunIsThe593FormAndUseOneRescansAtModeOne)
{
    ASSERT_NO_FATAL_FAILURE(Start(7));
    int stage = 0;
    int first = 0, second = 0;
    Script script([&](QWidget* top) {
        if (!IsNoiseDialog(top, "5346"))
            return false;
        auto* exit = Child<QPushButton>(top, "2");
        switch (stage) {
        case 0:
            if (!exit->isEnabled())
                return false;
            first = WindowDpi();
            EXPECT_EQ(Child<QRadioButton>(top, "1030")->text(), "&300");
            EXPECT_TRUE(Child<QRadioButton>(top, "1030")->isChecked());
            EXPECT_TRUE(Child<QRadioButton>(top, "1032")->isHidden());
            Child<QRadioButton>(top, "1031")->click();
            ClickLater(Child<QPushButton>(top, "1027"));
            stage = 1;
            return false;
        case 1:
            if (!exit->isEnabled())
                stage = 2;  // the rescan runs
            return false;
        case 2:
            if (!exit->isEnabled())
                return false;
            second = WindowDpi();
            ClickLater(exit);
            return true;
        }
        return false;
    });
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_TRUE(script.Finished()) << "stage " << stage;
    EXPECT_EQ(first, kDpi);
    EXPECT_EQ(second, 2 * kDpi);
}

}  // namespace noiseservicetest
