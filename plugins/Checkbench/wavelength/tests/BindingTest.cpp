// The spectrometer side of CSSM through dlopen of the fake driver: the
// entry ladder, the opening with the memory coefficients, the readings with
// their bounded wait, and a measurement end to end from the installed
// location below the program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeSwd.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/wavelength/SSM.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"

namespace qln::checkbench {
namespace {

constexpr int kPx = kSpectrumPixels;
const QlnResult kInitFailed = ToQlnResult(kSpectrometerInitFailed);
const QlnResult kScanFailed = ToQlnResult(kSpectrometerScanFailed);

std::string InstalledFake() { return plat::ProgramFolder() + "/" + kDriverSubPath; }
// Each variant is a fake driver that lacks the one entry its folder is named after.
std::string Variant(const std::string& missing) { return std::string(WAVELENGTH_FAKE_VARIANTS) + "/" + missing + "/libswdll.so"; }

// The fake's own entries, from the same file the program loads.
class FakeDriver {
public:
    // Loading a file that is already loaded gives the same library instance, so what is configured
    // and counted here is what CSSM's own load sees. Holding the module also keeps the counts
    // alive after CSSM has released its handle. On a failed load the pointers stay null and ok()
    // is false.
    explicit FakeDriver(const std::string& path) : m_module(plat::Module::Load(path, &m_error))
    {
        if (!m_module)
            return;
        configure = m_module->Function<decltype(&FakeSwd_Configure)>("FakeSwd_Configure");
        callCount = m_module->Function<decltype(&FakeSwd_CallCount)>("FakeSwd_CallCount");
        calls = m_module->Function<decltype(&FakeSwd_Calls)>("FakeSwd_Calls");
        countOf = m_module->Function<decltype(&FakeSwd_CountOf)>("FakeSwd_CountOf");
    }
    bool ok() const { return m_module && configure && callCount && calls && countOf; }
    const std::string& error() const { return m_error; }
    // Returns a copy, so later driver calls do not change a list that a test is walking through.
    std::vector<FakeSwdCall> Calls() const { return {calls(), calls() + callCount()}; }

    decltype(&FakeSwd_Configure) configure = nullptr;
    decltype(&FakeSwd_CallCount) callCount = nullptr;
    decltype(&FakeSwd_Calls) calls = nullptr;
    decltype(&FakeSwd_CountOf) countOf = nullptr;

private:
    // Must stay declared before m_module: members are built in this order, and the load that
    // creates m_module writes its message here.
    std::string m_error;
    std::unique_ptr<plat::Module> m_module;
};

// A spectrometer with readable memory, one spectrum ready at once.
struct FakeSetup {
    // One text for each of the addresses 128, 160, 192 and 224, in the order GetBWee reads them.
    std::string texts[4] = {"0.7", "1e-05", "350", "0"};
    int fails[4] = {0, 0, 0, 0};
    int devices = 1;
    // Number of polls answered with "not ready" before a spectrum comes; -1 means that none ever
    // comes.
    int notReady = 0;
    std::vector<float> spectra;  // kPx floats each
    FakeSwdSpectrumFn fn = nullptr;
    void* context = nullptr;

    // Configuring also starts the call counts anew, which the tests that loop over cases on one
    // fake rely on when they expect exact counts.
    void Apply(const FakeDriver& fake) const
    {
        FakeSwdConfig c{};
        c.deviceCount = devices;
        for (int i = 0; i < 4; ++i) {
            c.memoryText[i] = texts[i].data();
            // The length travels beside the pointer because some texts contain a zero byte or fill
            // the whole field without a terminator.
            c.memoryLength[i] = std::min<size_t>(texts[i].size(), SWD_EE_TEXT_BYTES);
            c.memoryReadFails[i] = fails[i];
        }
        c.notReadyBefore = notReady;
        c.spectra = spectra.empty() ? nullptr : spectra.data();
        c.spectrumCount = int(spectra.size() / kPx);
        c.spectrumFn = fn;
        c.spectrumContext = context;
        fake.configure(&c);
    }
};

// Gives each test a freshly configured fake at the installed location, a manual clock that makes
// waiting exact and free of real delay, and a recorder in place of real message boxes.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.ok()) << m_fake.error();
        FakeSetup{}.Apply(m_fake);
    }
    // The ini pointer is global and leads into m_iniPath, which ends with the fixture, so it has
    // to be reset before the next test.
    void TearDown() override { CCaption::SetGlobalIniFilePointer(nullptr); }

    // The settings ini names another driver file.
    void UseDriver(const std::string& path)
    {
        // Kept in a member so that the pointer handed over below stays valid for the rest of the
        // test.
        m_iniPath = m_root.path() + "/Fidello.ini";
        std::ofstream(m_iniPath, std::ios::binary) << "[MeasureWavelength]\r\nSpectrometerDriver = " << path << "\r\n";
        CCaption::SetGlobalIniFilePointer(m_iniPath.c_str());
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::testing::NotifyRecorder m_notices;
    FakeDriver m_fake{InstalledFake()};
    std::string m_iniPath;
};

// No ini is set here, so DriverPath falls back to the installed file. A call count of 1 shows that
// loading calls nothing in the driver but SWDinit, and the second close must not reach SWDclose
// again.
TEST_F(BindingTest, AllEntriesBindAndInitialiseOnce)
{
    EXPECT_EQ(CSSM::DriverPath(), InstalledFake());
    CSSM ssm;
    EXPECT_EQ(ssm.LoadSwdll(), 0);
    EXPECT_TRUE(ssm.m_bLibraryOpen);
    EXPECT_EQ(m_fake.countOf("SWDinit"), 1);
    EXPECT_EQ(m_fake.callCount(), 1);
    EXPECT_TRUE(m_notices.shown().empty());
    ssm.CloseSpectrometer();
    EXPECT_EQ(m_fake.countOf("SWDclose"), 1);
    EXPECT_FALSE(ssm.m_bLibraryOpen);
    EXPECT_EQ(ssm.m_pLibrary, nullptr);
    ssm.CloseSpectrometer();
    EXPECT_EQ(m_fake.countOf("SWDclose"), 1);
}

// A driver without a required entry must be dropped before SWDinit runs, with one box that names
// the entry. OpenSpectrometer turns each of these values into the same failure.
TEST_F(BindingTest, MissingRequiredEntryUnloadsWithItsValue)
{
    struct {
        const char* entry;
        int value;
    } cases[] = {{"SWDinit", -10},   {"SWDrate", -11},   {"SWDscan", -12}, {"SWDscanLV", -13},
                 {"SWDupdate", -14}, {"SWDxtrate", -15}, {"SWDclose", -16}};
    for (const auto& c : cases) {
        // The test opens the variant itself as well, because the counts it checks live in that
        // library and not in the installed fake.
        FakeDriver variant(Variant(c.entry));
        ASSERT_TRUE(variant.ok()) << variant.error();
        FakeSetup{}.Apply(variant);
        UseDriver(Variant(c.entry));
        // A recorder for each case keeps the count of one box from including those of earlier
        // cases.
        plat::testing::NotifyRecorder notices;
        CSSM ssm;
        EXPECT_EQ(ssm.LoadSwdll(), c.value) << c.entry;
        EXPECT_FALSE(ssm.m_bLibraryOpen) << c.entry;
        EXPECT_EQ(ssm.m_pLibrary, nullptr) << c.entry;
        EXPECT_EQ(variant.countOf("SWDinit"), 0) << c.entry;
        const auto shown = notices.shown();
        ASSERT_EQ(shown.size(), 1u) << c.entry;
        EXPECT_EQ(shown[0].caption, "Error");
        EXPECT_EQ(shown[0].text, std::string("!") + c.entry);
        EXPECT_EQ(ssm.OpenSpectrometer(), kInitFailed) << c.entry;
        EXPECT_FALSE(ssm.m_bLibraryOpen);
    }
}

// Without SWDdevcnt or SWDeeRead the load reports a negative value but leaves the driver running.
// Opening then fails, yet a reading works, since GetSpectra needs no more than SWDscanLV and the
// open flag.
TEST_F(BindingTest, OldDriverIsInitialisedAndKept)
{
    struct {
        const char* entry;
        int value;
    } cases[] = {{"SWDdevcnt", -17}, {"SWDeeRead", -18}};
    for (const auto& c : cases) {
        FakeDriver variant(Variant(c.entry));
        ASSERT_TRUE(variant.ok()) << variant.error();
        FakeSetup{}.Apply(variant);
        UseDriver(Variant(c.entry));
        plat::testing::NotifyRecorder notices;
        {
            // This object lives in a block of its own so that its destructor closes the driver
            // before the next CSSM loads it.
            CSSM ssm;
            EXPECT_EQ(ssm.LoadSwdll(), c.value) << c.entry;
            EXPECT_TRUE(ssm.m_bLibraryOpen) << c.entry;
            EXPECT_NE(ssm.m_pLibrary, nullptr) << c.entry;
            EXPECT_EQ(variant.countOf("SWDinit"), 1) << c.entry;
            const auto shown = notices.shown();
            ASSERT_EQ(shown.size(), 1u) << c.entry;
            EXPECT_EQ(shown[0].caption, "Error");
            EXPECT_EQ(shown[0].text, "Upgrade Stellarnet DLL to use new SWD functions.");
        }
        // The opening fails before the wavelength table, with the driver
        // initialised (again, after the close of the load before).
        CSSM ssm;
        EXPECT_EQ(ssm.OpenSpectrometer(), kInitFailed) << c.entry;
        EXPECT_TRUE(ssm.m_bLibraryOpen);
        EXPECT_EQ(variant.countOf("SWDrate"), 0) << c.entry;
        // Still 0 from the constructor; a table built from the presets would hold 300 + p here
        // instead.
        EXPECT_EQ(ssm.m_pWavelengths[kPx - 1], 0.0f) << c.entry;
        // The readings still work against it.
        EXPECT_EQ(ssm.ReadSpectrometer(), 0u) << c.entry;
    }
}

// Four paths have to end alike, with -1, no library and one box showing the path: a missing file,
// a file that others may write, a file in a folder that others may write, and a relative path.
TEST_F(BindingTest, DriverThatCannotBeTrustedOrFoundIsNotLoaded)
{
    namespace fs = std::filesystem;
    const std::string writable = m_root.path() + "/writable.so";
    fs::copy_file(InstalledFake(), writable);
    ::chmod(writable.c_str(), 0666);
    const std::string openFolder = m_root.path() + "/open";
    // The umask can take bits away from a new folder, so the mode is set by a separate chmod.
    fs::create_directory(openFolder);
    ::chmod(openFolder.c_str(), 0777);
    fs::copy_file(InstalledFake(), openFolder + "/libswdll.so");
    const std::string cases[] = {m_root.path() + "/missing/libswdll.so", writable, openFolder + "/libswdll.so",
                                 "spectrometer/libswdll.so"};
    for (const auto& path : cases) {
        UseDriver(path);
        plat::testing::NotifyRecorder notices;
        CSSM ssm;
        EXPECT_EQ(ssm.LoadSwdll(), -1) << path;
        EXPECT_EQ(ssm.m_pLibrary, nullptr) << path;
        EXPECT_FALSE(ssm.m_bLibraryOpen) << path;
        const auto shown = notices.shown();
        ASSERT_EQ(shown.size(), 1u) << path;
        EXPECT_EQ(shown[0].caption, "SWDLL not loaded.");
        EXPECT_EQ(shown[0].text, path);
        // Every reading then fails as not open.
        EXPECT_EQ(ssm.ReadSpectrometer(), kScanFailed);
    }
}

// Checks the exact sequence of driver calls. The parameters are set before the coefficients are
// read, and address 224 is read although its value is not used.
TEST_F(BindingTest, OpeningSetsTheParametersAndTheWavelengthTable)
{
    CSSM ssm;
    ASSERT_EQ(ssm.OpenSpectrometer(), 0u);
    EXPECT_EQ(ssm.m_nIntegration, 500);
    const auto calls = m_fake.Calls();
    struct Expected {
        const char* name;
        int a, b, c;
    };
    // Arguments that an entry does not take are expected as 0.
    const Expected expected[] = {{"SWDinit", 0, 0, 0},        {"SWDdevcnt", 0, 0, 0},      {"SWDrate", 500, 0, 0},
                                 {"SWDupdate", 1, 1, 0},      {"SWDxtrate", 2, 0, 0},      {"SWDeeRead", 1, 128, 0},
                                 {"SWDeeRead", 1, 160, 0},    {"SWDeeRead", 1, 192, 0},    {"SWDeeRead", 1, 224, 0}};
    // An ASSERT, because the loop below indexes expected by the number of recorded calls.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_STREQ(calls[i].name, expected[i].name) << i;
        EXPECT_EQ(calls[i].args[0], expected[i].a) << i;
        EXPECT_EQ(calls[i].args[1], expected[i].b) << i;
        EXPECT_EQ(calls[i].args[2], expected[i].c) << i;
    }
    for (const int p : {0, 1, 1000, 2047}) {
        const double dp = p;
        // The terms are grouped as in ComputeWavelengths, so the exact comparison holds; another
        // grouping could differ in the last bit. Pixel 1 comes to about 350.35.
        EXPECT_EQ(ssm.m_pWavelengths[p], float(1e-05 * 0.25 * dp * dp + (0.7 * 0.5 * dp + 350.0))) << p;
    }
    EXPECT_TRUE(m_notices.shown().empty());
}

// A device count of 0 does not stop the opening: the parameters are still sent and the result is
// success.
TEST_F(BindingTest, NoDeviceIsOnlyLogged)
{
    FakeSetup setup;
    setup.devices = 0;
    setup.Apply(m_fake);
    CSSM ssm;
    EXPECT_EQ(ssm.OpenSpectrometer(), 0u);
    EXPECT_EQ(m_fake.countOf("SWDrate"), 1);
    EXPECT_TRUE(m_notices.shown().empty());
}

// Runs GetBWee on its own and then through OpenSpectrometer for each set of texts. The first text
// is checked strictly, while the later ones take whatever number they begin with.
TEST_F(BindingTest, MemoryTexts)
{
    using Bytes = std::string;
    struct Case {
        const char* what;
        Bytes texts[4];
        int fails[4];
        int code;
        double c128, c160, c192;
    };
    const Bytes n = "0";
    // Code 10 is a rejected first text, and 1 to 4 name the read that failed. In the last case "x"
    // makes c192 0 and not the preset 300, because the read itself succeeded. The literal
    // "0.4\x01" "5" is split so that the 5 is not taken as another hex digit.
    const Case cases[] = {
        {"first 14 characters", {"1.2345678901234", "1e-05", "350", n}, {}, 0, 1.234567890123, 1e-05, 350},
        {"leading blanks", {"   0.5", "  2e-6", " 360", n}, {}, 0, 0.5, 2e-6, 360},
        {"short normal text", {"0.45", "0", "400", n}, {}, 0, 0.45, 0, 400},
        {"bytes after the terminator", {Bytes("0.45\0\x01\x02\xff garbage", 17), "0", "400", n}, {}, 0, 0.45, 0, 400},
        {"32 digits without terminator", {Bytes(32, '1'), "0", "400", n}, {}, 0, 11111111111111.0, 0, 400},
        {"control character", {"0.4\x01" "5", "1e-05", "350", n}, {}, 10, 2, 0, 300},
        {"byte 0x80 and above", {"0.4\xc3\xa9", "1e-05", "350", n}, {}, 10, 2, 0, 300},
        {"empty", {"", "1e-05", "350", n}, {}, 10, 2, 0, 300},
        {"no number", {"abc", "1e-05", "350", n}, {}, 10, 2, 0, 300},
        {"not finite", {"nan", "1e-05", "350", n}, {}, 10, 2, 0, 300},
        {"128 unreadable", {"0.7", "1e-05", "350", n}, {1, 0, 0, 0}, 1, 2, 0, 300},
        {"160 unreadable", {"0.7", "1e-05", "350", n}, {0, 1, 0, 0}, 2, 0.7, 0, 300},
        {"192 unreadable", {"0.7", "1e-05", "350", n}, {0, 0, 1, 0}, 3, 0.7, 1e-05, 300},
        {"224 unreadable", {"0.7", "1e-05", "350", n}, {0, 0, 0, 1}, 4, 0.7, 1e-05, 350},
        {"later texts are not checked", {"0.7", "1e-05\x01", "x", n}, {}, 0, 0.7, 1e-05, 0},
    };
    for (const auto& c : cases) {
        FakeSetup setup;
        for (int i = 0; i < 4; ++i) {
            setup.texts[i] = c.texts[i];
            setup.fails[i] = c.fails[i];
        }
        setup.Apply(m_fake);
        CSSM ssm;
        ASSERT_EQ(ssm.LoadSwdll(), 0) << c.what;
        // Starting at -1 shows that all three outputs are written even when the first read fails.
        double c128 = -1, c160 = -1, c192 = -1;
        EXPECT_EQ(ssm.GetBWee(c128, c160, c192), c.code) << c.what;
        EXPECT_DOUBLE_EQ(c128, c.c128) << c.what;
        EXPECT_DOUBLE_EQ(c160, c.c160) << c.what;
        EXPECT_DOUBLE_EQ(c192, c.c192) << c.what;

        // The opening's answer and table follow.
        setup.Apply(m_fake);
        CSSM opened;
        EXPECT_EQ(opened.OpenSpectrometer(), c.code == 0 ? 0u : kInitFailed) << c.what;
        const double p = 2047;
        EXPECT_EQ(opened.m_pWavelengths[2047], float(c.c160 * 0.25 * p * p + (c.c128 * 0.5 * p + c.c192))) << c.what;
        // In these two cases all three presets remain, and 2 * 0.5 * q + 300 makes the table rise
        // by exactly 1 per pixel.
        if (c.code == 10 || c.code == 1)
            for (int q = 0; q < kPx; ++q)
                ASSERT_EQ(opened.m_pWavelengths[q], 300.0f + float(q)) << c.what;
    }
}

std::vector<float> Flat(float level) { return std::vector<float>(kPx, level); }

// Tests both sides of the limit. After 2999 refusals the 3000th poll still succeeds, while 3000
// refusals or a driver that is never ready end in failure after the same 3000 polls.
TEST_F(BindingTest, ReadingWaitsAtMost3000Polls)
{
    struct {
        int notReady;
        bool ok;
        int polls;
    } cases[] = {{0, true, 1}, {2999, true, 3000}, {3000, false, 3000}, {-1, false, 3000}};
    for (const auto& c : cases) {
        FakeSetup setup;
        setup.notReady = c.notReady;
        setup.spectra = Flat(5.0f);
        setup.Apply(m_fake);
        CSSM ssm;
        ASSERT_EQ(ssm.LoadSwdll(), 0);
        // A mark that differs from the 5.0 of the spectrum, to show that a failed reading does not
        // touch the stored intensities.
        for (int p = 0; p < kPx; ++p)
            ssm.m_pIntensities[p] = 42.0f;
        plat::testing::NotifyRecorder notices;
        const uint64_t start = m_clock.clock().NowMs();
        EXPECT_EQ(ssm.ReadSpectrometer(), c.ok ? 0u : kScanFailed) << c.notReady;
        EXPECT_EQ(m_fake.countOf("SWDscanLV"), c.polls) << c.notReady;
        // 1 ms between polls, none after the last.
        EXPECT_EQ(m_clock.clock().NowMs() - start, uint64_t(c.polls - 1)) << c.notReady;
        // The flag has to come down after a timeout as well, or each later reading would be
        // refused.
        EXPECT_FALSE(ssm.m_bBusy.load());
        EXPECT_EQ(ssm.m_pIntensities[7], c.ok ? 5.0f : 42.0f) << c.notReady;
        const auto shown = notices.shown();
        if (c.ok) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].caption, "!ReadSpectrometer");
            EXPECT_EQ(shown[0].text, "!ReadSpectrometer");
        }
    }
}

// Neither reading may reach the driver, and each shows one box, since ReadSpectrometer goes
// through GetSpectra.
TEST_F(BindingTest, ReadingWithoutOpenLibraryFails)
{
    CSSM ssm;
    EXPECT_FALSE(ssm.GetSpectra());
    EXPECT_EQ(ssm.ReadSpectrometer(), kScanFailed);
    const auto shown = m_notices.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "!ReadSpectrometer");
    EXPECT_EQ(shown[0].text, "GetSpectra :: if( m_bLibraryOpen!=true ) ");
    EXPECT_EQ(m_fake.countOf("SWDscanLV"), 0);
}

TEST_F(BindingTest, LogLinesOfOpeningReadingAndAnalysis)
{
    const std::string log = m_root.path() + "/wavelength.log";
    SetLogFile(log);
    // Three errors in one pass: no device, an unreadable first coefficient, which gives code 1,
    // and a spectrum that never becomes ready. The analysis and Save still run on the zeroed
    // intensities.
    FakeSetup setup;
    setup.devices = 0;
    setup.fails[0] = 1;
    setup.notReady = -1;
    setup.Apply(m_fake);
    {
        CSSM ssm;
        EXPECT_EQ(ssm.OpenSpectrometer(), kInitFailed);
        EXPECT_FALSE(ssm.GetSpectra());
        ssm.FindPeaks();
        ssm.Save(m_root.path() + "/S_Blue.SSM");
    }
    // The log is ended before it is read back.
    log_InitDisable();
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed, so a carriage return in front of it is taken off before
        // the comparison.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Device Count = 0", "ERROR::No Stellar Net Devices found", "Error GetBWee = 1", "Error::ReadSpectrometer",
        "CSSM::FindPeaks() 1", "CSSM::ApplyGausianFilter_Float21 1", "CSSM::ApplyGausianFilter_Float21 2",
        "CSSM::FindPeaks() 2", "CSSM::FindPeak 1", "CSSM::FindPeak 2", "CSSM::FindPeaks() 3", "CSSM::FindPeak 1",
        "CSSM::FindPeak 2", "CSSM::FindPeaks() 4", "CSSM::FindPeak 1", "CSSM::FindPeak 2", "CSSM::FindPeaks() 5",
        "CSSM::Save 1", "CSSM::Save 2", "CSSM::Save 3", "CSSM::Save 4", "CSSM::Save 5"};
    EXPECT_EQ(lines, expected);
}

// A reading that the driver's answer overlaps with a second one.
struct Overlap {
    CSSM* ssm;
    // Starts as true, so a false afterwards proves that the inner reading ran and was refused.
    bool inner = true;
    bool busyAfterInner = false;
};

// Runs inside the outer reading's SWDscanLV call, while that reading holds m_bBusy. The overlap
// therefore happens on one thread and needs no timing. The 9.0 written last is the spectrum the
// outer reading receives.
void OverlappingReading(void* context, int, float* values)
{
    auto* overlap = static_cast<Overlap*>(context);
    overlap->inner = overlap->ssm->GetSpectra();
    overlap->busyAfterInner = overlap->ssm->m_bBusy.load();
    for (int i = 0; i < kPx; ++i)
        values[i] = 9.0f;
}

// The refused reading must not lower a flag it did not raise. One scan is counted, for the outer
// reading, and the single box comes from the inner one.
TEST_F(BindingTest, OverlappingReadingIsRefusedAndLeavesTheFlag)
{
    CSSM ssm;
    Overlap overlap{&ssm};
    FakeSetup setup;
    setup.fn = &OverlappingReading;
    setup.context = &overlap;
    setup.Apply(m_fake);
    ASSERT_EQ(ssm.LoadSwdll(), 0);
    EXPECT_TRUE(ssm.GetSpectra());
    EXPECT_FALSE(overlap.inner);
    EXPECT_TRUE(overlap.busyAfterInner);
    EXPECT_FALSE(ssm.m_bBusy.load());
    EXPECT_EQ(m_fake.countOf("SWDscanLV"), 1);
    EXPECT_EQ(ssm.m_pIntensities[0], 9.0f);
    ASSERT_EQ(m_notices.shown().size(), 1u);
    EXPECT_EQ(m_notices.shown()[0].caption, "!ReadSpectrometer");
}

TEST_F(BindingTest, OverallMaximumAndRawBaseLevel)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> values;  // over a flat -5
        // Level of the pixels that values does not list.
        float flat;
        int maximum, index;
    };
    const float nan = std::nanf("");
    // A maximum of -1 is reported as 0, yet its index 300 is kept. In the last case infinity at
    // pixel 6 beats 1e30 at pixel 5, and both lie beyond an int, so the result is INT_MAX at 6.
    const Case cases[] = {
        {"only negative values", {{300, -1.0f}}, -5.0f, 0, 300},
        {"1000.7 before 1000.3 keeps the first", {{100, 1000.7f}, {200, 1000.3f}}, 0.0f, 1000, 100},
        {"equal values keep the first pixel", {{50, 7.9f}, {60, 7.9f}}, 0.0f, 7, 50},
        {"NaN is never the maximum", {{10, nan}, {20, 3.5f}}, 0.0f, 3, 20},
        {"all NaN", {}, nan, 0, 0},
        {"beyond an int", {{5, 1e30f}, {6, INFINITY}}, 0.0f, INT_MAX, 6},
    };
    for (const auto& c : cases) {
        std::vector<float> spectrum = Flat(c.flat);
        for (const auto& [pixel, value] : c.values)
            spectrum[size_t(pixel)] = value;
        FakeSetup setup;
        setup.spectra = spectrum;
        setup.Apply(m_fake);
        CSSM ssm;
        ASSERT_EQ(ssm.LoadSwdll(), 0);
        ASSERT_TRUE(ssm.GetSpectra()) << c.what;
        EXPECT_EQ(ssm.m_nOverallMax, c.maximum) << c.what;
        EXPECT_EQ(ssm.m_nOverallMaxIndex, c.index) << c.what;
        // Nothing is checked afterwards; the search merely has to get through NaN and infinite
        // values.
        ssm.FindPeaks();
    }
    // The base level of a reading is the mean of the raw tail.
    std::vector<float> spectrum = Flat(1.0f);
    // The tail holds 204 pixels of 10, the last one raised by 204, so the mean is 10 + 204 / 204 =
    // 11. The 1.0 of the pixels before it must not enter.
    for (int p = kBaseFirstPixel; p < kPx; ++p)
        spectrum[size_t(p)] = p == kPx - 1 ? 204.0f + 10.0f : 10.0f;
    FakeSetup setup;
    setup.spectra = spectrum;
    setup.Apply(m_fake);
    CSSM ssm;
    ASSERT_EQ(ssm.LoadSwdll(), 0);
    ASSERT_TRUE(ssm.GetSpectra());
    EXPECT_FLOAT_EQ(ssm.m_fBaseLevel, 11.0f);
}

// LED-shaped peaks on a base: a Gaussian of about 20 nm width per LED.
std::vector<float> LedSpectrum(const float* wavelengths, float blue, float green, float red)
{
    std::vector<float> s(kPx);
    for (int p = 0; p < kPx; ++p) {
        const double wl = wavelengths[p];
        // Each LED has a standard deviation of 9 nm. The centres lie at least 70 nm apart, where a
        // neighbour has faded to almost nothing, so the peaks do not shift one another.
        auto led = [&](double centre, double height) {
            return height * std::exp(-(wl - centre) * (wl - centre) / (2.0 * 9.0 * 9.0));
        };
        s[size_t(p)] = float(150.0 + led(455.0, blue) + led(525.0, green) + led(630.0, red));
    }
    return s;
}

TEST_F(BindingTest, MeasurementFromTheInstalledDriver)
{
    // The coefficients the spectrometer stores: about 0.35 nm a pixel
    // from 350 nm, slightly curved.
    FakeSetup setup;
    setup.texts[0] = "0.7";
    setup.texts[1] = "1e-05";
    setup.texts[2] = "350";
    // The spectra have to be configured before the opening, so the table is worked out here with
    // the formula CSSM uses.
    std::vector<float> table(kPx);
    for (int p = 0; p < kPx; ++p)
        table[size_t(p)] = float(1e-05 * 0.25 * double(p) * p + (0.7 * 0.5 * p + 350.0));
    // One row per reading, in the order blue, green, red, with a different LED strongest each
    // time.
    const float heights[3][3] = {{3000, 400, 200}, {300, 3500, 250}, {150, 350, 4000}};
    for (const auto& h : heights) {
        const auto s = LedSpectrum(table.data(), h[0], h[1], h[2]);
        setup.spectra.insert(setup.spectra.end(), s.begin(), s.end());
    }
    // This applies to each reading anew, so one takes 41 polls and the three together 3 * 41.
    setup.notReady = 40;
    setup.Apply(m_fake);

    CSSM ssm;
    ASSERT_EQ(ssm.OpenSpectrometer(), 0u);
    // Width of one pixel in nm, about 0.35, used as the tolerance because a peak can be found no
    // finer than the pixel grid.
    auto step = [&](int p) { return ssm.m_pWavelengths[p + 1] - ssm.m_pWavelengths[p]; };
    for (int reading = 0; reading < 3; ++reading) {
        ASSERT_EQ(ssm.ReadSpectrometer(), 0u) << reading;
        ssm.FindPeaks();
        EXPECT_NEAR(ssm.m_fPeakWavelength[kBlue], 455.0f, step(ssm.m_nPeakIndex[kBlue])) << reading;
        EXPECT_NEAR(ssm.m_fPeakWavelength[kGreen], 525.0f, step(ssm.m_nPeakIndex[kGreen])) << reading;
        EXPECT_NEAR(ssm.m_fPeakWavelength[kRed], 630.0f, step(ssm.m_nPeakIndex[kRed])) << reading;
        // The tail starts near 1004 nm, far from the red LED, so nothing but the base of 150 is
        // left there.
        EXPECT_NEAR(ssm.m_fBaseLevel, 150.0f, 0.5f) << reading;
        const int strongest = reading == 0 ? kBlue : reading == 1 ? kGreen : kRed;
        // The overall maximum comes from the raw spectrum and the peak index from the smoothed
        // one. They agree because the filter is symmetric and leaves a symmetric peak on its
        // pixel.
        EXPECT_EQ(ssm.m_nOverallMaxIndex, ssm.m_nPeakIndex[strongest]) << reading;
    }
    EXPECT_EQ(m_fake.countOf("SWDscanLV"), 3 * 41);
    const std::string file = m_root.path() + "/S7_RGB.SSM";
    ssm.Save(file);
    EXPECT_TRUE(std::filesystem::exists(file));
    ssm.CloseSpectrometer();
    EXPECT_EQ(m_fake.countOf("SWDclose"), 1);
    EXPECT_TRUE(m_notices.shown().empty());
}

}  // namespace
}  // namespace qln::checkbench
