// The camera adjustment item on the scripted stand-in scanner: the built
// plug-in's one export and item, the opening of a scanner of its own and the
// refusal of other families, the dialog chosen by kind, the scanner closed
// only when the item opened it (after every dialog), the A2 limits, the
// direct run's refeed, the main dialog on its scan loop, the refusal of
// dialogs this build cannot scan with, and the main dialog's settings record.
#include <dlfcn.h>

#include <memory>
#include <regex>

#include <QApplication>
#include <QTimer>

#include "OscRig.h"
#include "platform/module.h"
#include "Sharedstate/RunFlags.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "operator/OperatorPrompt.h"
#include "optotune/plugin/CCD_Adjustment.h"
#include "plugins/TestItemPlugin.h"

namespace {

using namespace osctest;
using qln::optotune::OscilloscopeKind;
using qln::optotune::OscilloscopeRun;
using qln::optotune::CA2_Oscilloscope_Dialog;

constexpr int kImage = 0;  // READ data type 0: the image data
// Two RGB lines of the 12-inch scanner at 600 dpi.
constexpr size_t kBlockBytes = 2 * 13680 * 3;

class ItemTest : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        Page(0xC1, 128) = 28;  // family group 2
    }
    void TearDown() override
    {
        qln::optotune::SetOscilloscopeDialogRunner(nullptr);
        CCaption::SetGlobalLogFilePointer(nullptr);
        OscTest::TearDown();
    }
    // Records the runs; the dialog "returns" `answer`.
    void Record(QlnResult answer = 0)
    {
        qln::optotune::SetOscilloscopeDialogRunner([this, answer](OscilloscopeRun& run) {
            m_runs.push_back(run);
            m_closesBefore.push_back(m_scanner.Count("close"));
            return answer;
        });
    }
    // Closes the oscilloscope dialog the run shows ("Exit") once it has read
    // more than two blocks of the stand-in since it was shown, or, with
    // `polls`, after that many polls (the built plug-in reaches a stand-in
    // of its own); `shown` tells it was shown.
    void CloseWhenScanned(QTimer& poll, bool& shown, int polls = 0)
    {
        auto before = std::make_shared<size_t>(0);
        auto count = std::make_shared<int>(0);
        QObject::connect(&poll, &QTimer::timeout, [this, &shown, polls, before, count] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || !d->isVisible() || !d->windowTitle().startsWith("Software Oscilloscope"))
                return;
            if (!shown) {
                shown = true;
                *before = m_scanner.Count("read");
            } else if (polls > 0 ? ++*count > polls : m_scanner.Count("read") > *before + 2) {
                d->reject();
            }
        });
        poll.start(10);
    }
    size_t Moves() const { return m_scanner.Count("send") + m_scanner.Count("objpos") + m_scanner.Count("senddiag"); }
    std::vector<OscilloscopeRun> m_runs;
    std::vector<size_t> m_closesBefore;
};

TEST_F(ItemTest, TheBuiltPluginExportsOnlyItsEntryAndOneItem)
{
    CTestItemPlugin plugin;
    std::string why;
    ASSERT_EQ(plugin.Load(OPTOTUNE_PLUGIN, &why), 0u) << why;
    EXPECT_EQ(plugin.GetNames(), std::vector<std::string>{"9. Camera Adjustment"});
    BaseTestItem* item = plugin.FindItem("9. Camera Adjustment");
    ASSERT_NE(item, nullptr);
    EXPECT_NE(dynamic_cast<BaseTestItem3*>(item), nullptr);
    // The plug-in's own item runs the older dialog on its scan loop: Exit,
    // once it is up, ends the run with the creator's variable (997 preset in
    // family group 2); its direct run shows the 593 dialog on its loop and
    // returns 0.
    Page(0xC1, 124) = 0;
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible())
            return;
        shown = true;
        d->reject();
    });
    poll.start(10);
    EXPECT_EQ(item->Run(100), ToQlnResult(997));
    poll.stop();
    EXPECT_TRUE(shown);
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    shown = false;
    m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    CloseWhenScanned(poll, shown, 5);
    EXPECT_EQ(item->RunDirect(100), 0u);
    poll.stop();
    EXPECT_TRUE(shown);

    void* lib = dlopen(OPTOTUNE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "MakeInstanceOfDerrivedClass"), nullptr);
    for (const char* hidden : {"_ZN3qln9optotune14CCD_Adjustment3RunEi", "_ZN3qln9optotune13CheckA2LimitsEjPKNS_6worker22A2LightPathParamRecordEPKv",
                               "_ZN3qln9optotune9OscStringEi", "Log_Msg"})
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
    dlclose(lib);
}

// The built plug-in keeps no prompt of its own: its questions go through
// the one prompt of the process, the one its host installed.
TEST_F(ItemTest, TheBuiltPluginsQuestionsReachTheHostsPrompt)
{
    void* lib = dlopen(OPTOTUNE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using AskFn = qln::op::Answer (*)(const qln::op::Prompt&);
    using SetFn = qln::op::OperatorPrompt* (*)(qln::op::OperatorPrompt*);
    // What the plug-in's code calls, looked up from the plug-in (itself and
    // the libraries it needs, in load order).
    auto pluginAsk = reinterpret_cast<AskFn>(dlsym(lib, "_ZN3qln2op3AskERKNS0_6PromptE"));
    auto pluginSet = reinterpret_cast<SetFn>(dlsym(lib, "_ZN3qln2op17SetOperatorPromptEPNS0_14OperatorPromptE"));
    ASSERT_NE(pluginAsk, nullptr);
    ASSERT_NE(pluginSet, nullptr);
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(pluginAsk), &where), 0);
    EXPECT_EQ(std::string(where.dli_fname).find("libOptotune"), std::string::npos) << where.dli_fname;

    qln::op::ScriptedPrompt host({qln::op::Answer::Yes, qln::op::Answer::No});
    {
        qln::op::ScopedOperatorPrompt scope(host);
        const qln::op::Prompt question{"Software Oscilloscope", "Are you sure you wish to exit?",
                                       qln::op::Buttons::YesNo, qln::op::Answer::No};
        EXPECT_EQ(pluginAsk(question), qln::op::Answer::Yes);
        EXPECT_EQ(pluginAsk(question), qln::op::Answer::No);
        // A prompt the plug-in's side installs is the host's too.
        qln::op::ScriptedPrompt other({qln::op::Answer::Yes});
        qln::op::OperatorPrompt* before = pluginSet(&other);
        EXPECT_EQ(before, &host);
        EXPECT_EQ(qln::op::Ask(question), qln::op::Answer::Yes);
        EXPECT_EQ(pluginSet(before), &other);
        EXPECT_EQ(other.Asked().size(), 1u);
    }
    ASSERT_EQ(host.Asked().size(), 2u);
    EXPECT_EQ(host.Asked()[0].text, "Are you sure you wish to exit?");
    dlclose(lib);
}

TEST_F(ItemTest, RunWithoutAScannerShowsTheBoxAndReturnsTheOpenCode)
{
    Record();
    m_scanner.scannerIds.clear();
    qln::optotune::CCD_Adjustment item;
    const QlnResult result = item.Run(kNoScannerHandle);
    EXPECT_NE(result, 0u);
    EXPECT_TRUE(m_runs.empty());
    const auto shown = m_notices.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, plat::NotifyKind::Error);
    EXPECT_EQ(shown[0].text, "No Vardo/VardoX scanner found");
    // The run's first line: the item's name with the date and time.
    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("9. Camera Adjustment"), std::string::npos) << lines.front();
    EXPECT_NE(lines.front(), "9. Camera Adjustment");
}

TEST_F(ItemTest, RunOnAnotherFamilyClosesTheScannerShowsTheBoxAndReturnsZero)
{
    Record();
    Page(0xC1, 128) = 17;
    qln::optotune::CCD_Adjustment item;
    EXPECT_EQ(item.Run(kNoScannerHandle), 0u);
    EXPECT_TRUE(m_runs.empty());
    EXPECT_EQ(m_scanner.Count("close"), 1u);
    ASSERT_EQ(m_notices.shown().size(), 1u);
    EXPECT_EQ(m_notices.shown()[0].text, "No Vardo/VardoX scanner found");
}

TEST_F(ItemTest, TheScannersKindChoosesTheDialogAndOnlyAnOwnScannerIsClosed)
{
    struct Case {
        int type;
        bool softwareFlag;
        OscilloscopeKind run;
        OscilloscopeKind direct;
    };
    const Case cases[] = {
        {3, false, OscilloscopeKind::A2, OscilloscopeKind::A2},
        {8, true, OscilloscopeKind::A2, OscilloscopeKind::A2},
        {9, false, OscilloscopeKind::A2, OscilloscopeKind::A2},
        {7, true, OscilloscopeKind::Main, OscilloscopeKind::Direct593},
        {2, true, OscilloscopeKind::Main, OscilloscopeKind::Direct593},
        {7, false, OscilloscopeKind::Older, OscilloscopeKind::Direct593},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flag " << c.softwareFlag);
        SetType(c.type);
        Page(0xC1, 124) = c.softwareFlag ? 1 : 0;
        Record(5);
        m_runs.clear();
        m_closesBefore.clear();
        m_scanner.commands.clear();
        qln::optotune::CCD_Adjustment item;

        // The host's scanner is never closed.
        item.Run(100);
        ASSERT_EQ(m_runs.size(), 1u);
        EXPECT_EQ(m_runs[0].kind, c.run);
        EXPECT_FALSE(m_runs[0].scannerOpenedByItem);
        EXPECT_EQ(m_scanner.Count("close"), 0u);

        // A scanner of its own is closed after every dialog.
        item.Run(kNoScannerHandle);
        ASSERT_EQ(m_runs.size(), 2u);
        EXPECT_EQ(m_runs[1].kind, c.run);
        EXPECT_TRUE(m_runs[1].scannerOpenedByItem);
        EXPECT_EQ(m_closesBefore[1], 0u);
        EXPECT_EQ(m_scanner.Count("close"), 1u);

        // The direct run: no host records, the paper refed afterwards.
        const size_t sendsBefore = Moves();
        EXPECT_EQ(item.RunDirect(100), 0u);
        ASSERT_EQ(m_runs.size(), 3u);
        EXPECT_EQ(m_runs[2].kind, c.direct);
        EXPECT_EQ(m_runs[2].hostObject, nullptr);
        EXPECT_GT(Moves(), sendsBefore);
        EXPECT_EQ(m_scanner.Count("close"), 1u);
    }
}

TEST_F(ItemTest, TheResultIsTheMainDialogsCodeOrTheResultVariable)
{
    qln::optotune::CCD_Adjustment item;
    qln::optotune::SetOscilloscopeDialogRunner([](OscilloscopeRun& run) {
        *run.result = 7;
        return QlnResult{1182};
    });
    Page(0xC1, 124) = 1;
    EXPECT_EQ(item.Run(100), 1182u);
    Page(0xC1, 124) = 0;
    EXPECT_EQ(item.Run(100), 7u);
}

TEST_F(ItemTest, A2LimitsAreInclusiveAndNeedBothHostRecords)
{
    const QlnResult e1101 = ToQlnResult(1101);
    EXPECT_EQ(e1101, 0x8437044Du);
    qln::worker::A2LightPathParamRecord limits;
    limits.SWU_Centering_Limit = 2.0;
    limits.SWU_Deviation_Limit = 1.5;
    struct Case {
        double deviation, centring;
        QlnResult expected;
    };
    const Case cases[] = {
        {0.0, 2.0, 0},          {0.0, -2.0, 0},       {0.0, 2.0000001, e1101}, {0.0, -2.0000001, e1101},
        {1.5, 0.0, 0},          {-1.5000001, 0.0, e1101}, {-1e9, -1e9, 0},     {-1e9, 5.0, e1101},
        {9.0, -1e9, e1101},     {-2e9, -2e9, 0},
    };
    for (const Case& c : cases) {
        double results[2] = {c.deviation, c.centring};
        EXPECT_EQ(qln::optotune::CheckA2Limits(0, &limits, results), c.expected) << c.deviation << " " << c.centring;
        EXPECT_EQ(qln::optotune::CheckA2Limits(3, nullptr, results), 3u);
        EXPECT_EQ(qln::optotune::CheckA2Limits(3, &limits, nullptr), 3u);
    }
    // A limit the program did not give is not compared against.
    qln::worker::A2LightPathParamRecord unset;
    double results[2] = {4.0, 4.0};
    EXPECT_EQ(qln::optotune::CheckA2Limits(0, &unset, results), 0u);

    // Through Run on an A2 scanner: the dialog's result unless a check fails.
    SetType(8);
    qln::optotune::SetOscilloscopeDialogRunner([](OscilloscopeRun& run) {
        *run.result = 9;
        return QlnResult{0};
    });
    qln::optotune::CCD_Adjustment item;
    double measured[2] = {0.5, 2.0};
    item.SetHostObject(&limits);
    item.SetHostData(measured);
    EXPECT_EQ(item.Run(100), 9u);
    measured[1] = 2.01;
    EXPECT_EQ(item.Run(100), e1101);
    item.SetHostData(nullptr);
    EXPECT_EQ(item.Run(100), 9u);
}

TEST_F(ItemTest, TheDirectRunShowsThe593DialogOnItsLoopAndRefeedsThePaper)
{
    SetBE32(0xC1, 28, 12 * 1200);
    Page(0xC1, 66) = 80;
    m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    qln::optotune::CCD_Adjustment item;
    bool shown = false;
    size_t movesAtClose = 0;
    QTimer poll;
    CloseWhenScanned(poll, shown);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget())
            movesAtClose = Moves();
    });
    EXPECT_EQ(item.RunDirect(100), 0u);
    poll.stop();
    EXPECT_TRUE(shown);
    EXPECT_GT(m_scanner.Count("read"), 2u);
    // Refed after the dialog; the host's scanner stays open.
    EXPECT_GT(Moves(), movesAtClose);
    EXPECT_EQ(m_scanner.Count("close"), 0u);
    EXPECT_TRUE(m_notices.shown().empty());
}

TEST_F(ItemTest, TheMainDialogScansOnItsLoopAndItsExitIsTheRunsEnd)
{
    // The item's own runner: the main dialog on its scan loop, shown
    // modally. Exit, once the dialog is up and scanning, ends the run with
    // the dialog's code (nothing to warn of outside a factory station; the
    // stand-in scanner has no camera ranges, which the analysis reports in
    // that code).
    SetBE32(0xC1, 28, 12 * 1200);
    Page(0xC1, 66) = 80;
    m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    Page(0xC1, 124) = 1;
    qln::optotune::CCD_Adjustment item;
    bool shown = false;
    size_t readsWhenShown = 0;
    QlnResult codeAtExit = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<COscilloscope_Dialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible())
            return;
        if (!shown) {
            shown = true;
            readsWhenShown = m_scanner.Count("read");
            return;
        }
        if (m_scanner.Count("read") > readsWhenShown + 2) {
            static_cast<QDialog*>(d)->reject();
            codeAtExit = d->m_iResultCode;
        }
    });
    poll.start(10);
    EXPECT_EQ(item.Run(100), codeAtExit);
    poll.stop();
    EXPECT_TRUE(shown);
    EXPECT_GT(m_scanner.Count("read"), readsWhenShown + 2);
    // The host's scanner stays open.
    EXPECT_EQ(m_scanner.Count("close"), 0u);
}

TEST_F(ItemTest, TheA2DialogScansOnItsLoopAndItsExitIsTheRunsEnd)
{
    // An A2 scanner: the A2 dialog on its scan loop, shown modally; Exit,
    // once it scans, ends the run, and the limits are checked against the
    // host's records as they were left.
    SetType(3);
    SetBE32(0xC1, 28, 12 * 1200);
    m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    qln::worker::A2LightPathParamRecord limits;
    limits.SWU_Deviation_Limit = 1.0;
    limits.SWU_Centering_Limit = 2.0;
    double measured[2] = {0.5, 2.5};
    qln::optotune::CCD_Adjustment item;
    item.SetHostObject(&limits);
    item.SetHostData(measured);
    bool shown = false;
    size_t readsWhenShown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<CA2_Oscilloscope_Dialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible())
            return;
        if (!shown) {
            shown = true;
            readsWhenShown = m_scanner.Count("read");
            return;
        }
        if (m_scanner.Count("read") > readsWhenShown + 2)
            d->OnCancel();
    });
    poll.start(10);
    // The centring left in the record is outside its limit.
    EXPECT_EQ(item.Run(100), ToQlnResult(1101));
    poll.stop();
    EXPECT_TRUE(shown);
    EXPECT_GT(m_scanner.Count("read"), readsWhenShown + 2);
    EXPECT_FALSE(Logged("9. Camera Adjustment: The A2 oscilloscope dialog cannot scan in this build; it is not shown."));
}

TEST_F(ItemTest, TheOlderDialogScansOnItsLoopAndKeepsItsResultInTheCreatorsVariable)
{
    // Family group 2 without the newer camera handling: the older dialog,
    // scanning from its first tick; Exit ends the run with the creator's
    // variable, in which the dialog preset 997.
    SetBE32(0xC1, 28, 12 * 1200);
    Page(0xC1, 66) = 80;
    m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    Page(0xC1, 124) = 0;
    qln::optotune::CCD_Adjustment item;
    bool shown = false;
    size_t readsWhenShown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<qln::optotune::COld_Oscilloscope_Dialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible())
            return;
        if (!shown) {
            shown = true;
            readsWhenShown = m_scanner.Count("read");
            return;
        }
        if (m_scanner.Count("read") > readsWhenShown + 2)
            static_cast<QDialog*>(d)->reject();
    });
    poll.start(10);
    EXPECT_EQ(item.Run(100), ToQlnResult(997));
    poll.stop();
    EXPECT_TRUE(shown);
    EXPECT_GT(m_scanner.Count("read"), readsWhenShown + 2);
    EXPECT_EQ(m_scanner.Count("close"), 0u);
}

TEST_F(ItemTest, TheMainDialogBuildsItsOwnSettingsWithTheLogPrefix)
{
    m_scanner.buffers[40] = qlntest::Bytes{'S', 'N', '4', '2', 0, 0, 0, 0, 0, 0, 0, 0};
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2}_\d{2}\.\d{2}\.\d{2}_)");
    {
        COscilloscope_Dialog d(&m_s, m_ops);
        qln::optotune::PrepareMainDialog(d, nullptr, false);
        ASSERT_NE(d.m_pOwnSettings, nullptr);
        EXPECT_EQ(d.m_3X.m_ptrSettingsCameraAdjustment, d.m_pOwnSettings.get());
        EXPECT_FALSE(d.m_pOwnSettings->StandaloneRun);
        const std::string prefix = d.m_pOwnSettings->Text;
        EXPECT_EQ(d.m_pOwnSettings->OutputFolder, prefix);
        const std::string service = qln::environment::GetServiceFolderWithSlash().string();
        ASSERT_EQ(prefix.rfind(service + "SN42/", 0), 0u) << prefix;
        EXPECT_TRUE(std::regex_match(prefix.substr(service.size() + 5), stamp)) << prefix;
        EXPECT_EQ(prefix.find("//"), std::string::npos) << prefix;
        EXPECT_TRUE(std::filesystem::is_directory(service + "SN42"));
        EXPECT_FALSE(std::filesystem::exists(prefix + "CameraAdjust.csv"));
        EXPECT_EQ(d.m_pCameraAdjustLog, nullptr);
        // The switches took the analysis's values.
        EXPECT_EQ(d.m_pOwnSettings->UseFloatingOap, d.m_3X.m_bUseFloatingOap ? 1 : 0);
        EXPECT_EQ(d.m_pOwnSettings->DisableAutoRequestOapPositioning,
                  d.m_3X.m_bDisableAutoRequestOapPositioning ? 1 : 0);
    }
    {
        // The standalone-run flag marks a record of its own when the item
        // opened the scanner; the process's log name starts the prefix.
        const std::string log = m_dir + "/run_";
        CCaption::SetGlobalLogFilePointer(log.c_str());
        COscilloscope_Dialog d(&m_s, m_ops);
        qln::optotune::PrepareMainDialog(d, nullptr, true);
        ASSERT_NE(d.m_pOwnSettings, nullptr);
        EXPECT_TRUE(d.m_pOwnSettings->StandaloneRun);
        EXPECT_EQ(d.m_pOwnSettings->Text.rfind(log + "SN42/", 0), 0u) << d.m_pOwnSettings->Text;
    }
}

TEST_F(ItemTest, ALogPrefixWhoseFolderCannotBeMadeIsLoggedAndNothingIsWritten)
{
    // A file stands where the serial number's folder would be.
    const std::string blocked = m_dir + "/blocked_";
    std::ofstream(blocked + "SN9") << "a file";
    m_scanner.buffers[40] = qlntest::Bytes{'S', 'N', '9', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CCaption::SetGlobalLogFilePointer(blocked.c_str());
    COscilloscope_Dialog d(&m_s, m_ops);
    qln::optotune::PrepareMainDialog(d, nullptr, false);
    ASSERT_NE(d.m_pOwnSettings, nullptr);
    EXPECT_EQ(d.m_pOwnSettings->Text.rfind(blocked + "SN9/", 0), 0u);
    EXPECT_TRUE(Logged("Camera adjustment log folder not made: " + blocked + "SN9/"));
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked + "SN9"));
    // A host record asking for CameraAdjust.csv there gets no file.
    qln::worker::CameraAdjustmentParamRecord host;
    host.Text = blocked + "SN9/x_";
    host.LogToCsvFile = true;
    COscilloscope_Dialog h(&m_s, m_ops);
    qln::optotune::PrepareMainDialog(h, &host, false);
    ASSERT_NE(h.m_pCameraAdjustLog, nullptr);
    EXPECT_EQ(h.m_pCameraAdjustLog->m_pFile, nullptr);
}

TEST_F(ItemTest, TheMainDialogTakesTheHostsRecord)
{
    qln::worker::CameraAdjustmentParamRecord host;
    host.Text = m_dir + "/host_";
    host.UseFloatingOap = 1;
    host.DisableAutoRequestOapPositioning = -1;
    host.LogToCsvFile = true;
    {
        COscilloscope_Dialog d(&m_s, m_ops);
        qln::optotune::PrepareMainDialog(d, &host, true);
        EXPECT_EQ(d.m_pOwnSettings, nullptr);
        EXPECT_EQ(d.m_3X.m_ptrSettingsCameraAdjustment, &host);
        EXPECT_FALSE(host.StandaloneRun);
        EXPECT_TRUE(d.m_3X.m_bUseFloatingOap);
        EXPECT_EQ(host.DisableAutoRequestOapPositioning, d.m_3X.m_bDisableAutoRequestOapPositioning ? 1 : 0);
        ASSERT_NE(d.m_pCameraAdjustLog, nullptr);
        EXPECT_TRUE(std::filesystem::exists(m_dir + "/host_CameraAdjust.csv"));
    }
    // Unset: the analysis's value is written back.
    host.UseFloatingOap = -1;
    host.LogToCsvFile = false;
    COscilloscope_Dialog d(&m_s, m_ops);
    qln::optotune::PrepareMainDialog(d, &host, false);
    EXPECT_EQ(host.UseFloatingOap, d.m_3X.m_bUseFloatingOap ? 1 : 0);
    EXPECT_EQ(d.m_pCameraAdjustLog, nullptr);
}

}  // namespace
