// The wavelength measurement over the network scanner emulator as the test
// station and the fake spectrometer driver, whose spectrum callback shows the
// light of the emulated CIS module: its LEDs, driven by buffer 27 of the
// station while a scan runs with the lamps on. The truth is the LEDs' model.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "EmulatorStationTest.h"
#include "FakeSwd.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "emulator/cis_module_leds.h"
#include "platform/module.h"
#include "qln_notify_recorder.h"

namespace qln::checkbench {
namespace {

namespace fs = std::filesystem;
namespace spectral = qlnemu::optics::spectral;

// The spectrometer's memory gives the table 300 + p nm.
const char* const kMemory[4] = {"2", "0", "300", "0"};
// One pixel of the table, used as the tolerance for peak positions: a measured peak may lie at
// most one pixel from the model's centre.
constexpr double kStepNm = 1.0;

// Must agree with kMemory, since the light is rendered and the truth computed on this table, while
// the measurement works out its own from the driver's memory. Pixel 0 is 300 nm, pixel 325 is 625
// nm.
std::vector<float> Table()
{
    std::vector<float> nm(kSpectrumPixels);
    for (int p = 0; p < kSpectrumPixels; ++p)
        nm[static_cast<size_t>(p)] = static_cast<float>(300 + p);
    return nm;
}

// Joins the emulated station and the fake spectrometer: SetUp installs Light as the driver's
// spectrum callback, Open starts the station and builds the test object, and Light then answers a
// reading from what the station's buffer 27 holds at that moment. A test that wants other LEDs
// must change m_leds before Open, because Open copies them into the station's settings.
class MeasureWavelengthEmulatorTest : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        // The ini file below names this same library, so the configuration given through
        // m_configure is meant for the driver that the measurement loads.
        m_driver = plat::Module::Load(WAVELENGTH_FAKE_DRIVER, &m_error);
        ASSERT_TRUE(m_driver) << m_error;
        m_configure = m_driver->Function<decltype(&FakeSwd_Configure)>("FakeSwd_Configure");
        ASSERT_NE(m_configure, nullptr);
        m_iniPath = m_root.sub("Fidello.ini");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is handed on. Binary mode keeps the line ends exactly as
        // written.
        std::ofstream(m_iniPath, std::ios::binary)
            << "[MeasureWavelength]\r\nSpectrometerDriver = " << WAVELENGTH_FAKE_DRIVER << "\r\n";
        // The path is a member, so its characters stay valid until TearDown passes null.
        CCaption::SetGlobalIniFilePointer(m_iniPath.c_str());
        Spectrometer(false);
        CCancel::Reset();
    }

    void TearDown() override
    {
        // Destroyed first, while the scanner and the results it points to still exist and the
        // station still runs.
        m_test.reset();
        CCaption::SetGlobalIniFilePointer(nullptr);
        CCancel::Reset();
        // The saved currents belong to the class, not to one scanner object, so without this call
        // a table saved in one test could reach the next.
        CScanner::ForgetSavedLightCurrents();
        StopStation();
    }

    // The module's light through the callback; `failing`: never ready.
    void Spectrometer(bool failing)
    {
        // Zeroes the fields that are not set below, so each call replaces the whole configuration
        // and nothing stays from the previous one.
        FakeSwdConfig c{};
        c.deviceCount = 1;
        for (int i = 0; i < 4; ++i) {
            c.memoryText[i] = kMemory[i];
            // The length leaves out the closing zero: "300" has length 3.
            c.memoryLength[i] = std::strlen(kMemory[i]);
        }
        c.notReadyBefore = failing ? -1 : 0;
        c.spectrumFn = &MeasureWavelengthEmulatorTest::Light;
        c.spectrumContext = this;
        m_configure(&c);
    }

    // Static so that it fits a plain function pointer; the fixture comes back through the context.
    // It runs inside the measurement, on whichever thread that uses, and OnWorker waits for that
    // thread before a test reads m_lightings.
    static void Light(void* context, int number, float* values)
    {
        auto* self = static_cast<MeasureWavelengthEmulatorTest*>(context);
        // Recorded before the cancel check, so the size already counts this reading: 1 on the
        // first call. That is also why a m_cancelAtReading of 0 never matches.
        self->m_lightings.push_back(spectral::CameraADrives(self->m_emulator->BufferContents(0, 27)));
        if (self->m_lightings.size() == self->m_cancelAtReading)
            CCancel::RequestCancel();
        static const std::vector<float> table = Table();
        // The driver's buffer must have room for kSpectrumPixels floats, as the span is built from
        // the bare pointer.
        self->m_emulator->CisModuleSpectrum(0, number, table, std::span<float>(values, kSpectrumPixels));
    }

    // Starts the station, opens the scanner on it and gives the test object its settings. To be
    // called once per test, after changes to m_leds and before m_test is used.
    void Open(int cameras = 4, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        // The adjustment runs last, so it can override the camera count and the LEDs set here.
        StartStation("QLNEMU-WAVE", "WAV000000001", [&](qlnemu::ScannerSettings& s) {
            s.cameraCount = static_cast<std::uint32_t>(cameras);
            s.cisModule = m_leds;
            if (adjust)
                adjust(s);
        });
        HookLibrary("wavelength.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        m_test = std::make_unique<CMeasureWavelength_Test>();
        // Plain pointers: the fixture keeps ownership of the scanner and the results, which must
        // outlive m_test.
        m_test->m_pScanner = &m_s;
        m_test->m_pResults = &m_results;
        auto settings = std::make_unique<MeasureWavelengthSettings>();
        // The three levels differ, so a swapped colour shows up both in the light table and in the
        // recorded lightings. The bins overlap on purpose, which lets the tests see which of
        // several matching bins is taken.
        settings->LightLevelRed = 90;
        settings->LightLevelGreen = 80;
        settings->LightLevelBlue = 70;
        // Red, green, blue minima, then maxima, as the reader fills them.
        settings->Bins = {{620, 515, 445, 640, 535, 465, "BIN 1"},
                          {625, 520, 450, 635, 530, 460, "BIN 2"},
                          {600, 500, 420, 629, 540, 470, "BIN 3"}};
        m_test->AdoptSettings(std::move(settings));
    }

    // Runs an operation on a thread of its own, as the dialog does.
    template <class F>
    QlnResult OnWorker(F f)
    {
        // get() blocks until the operation has ended and passes on its result or exception, so the
        // test body never runs beside the worker.
        return std::async(std::launch::async, f).get();
    }

    // Returns a copy, so a table taken before a measurement can be compared with the station's
    // state after it.
    std::vector<uint8_t> Buffer(uint8_t id) { return m_emulator->BufferContents(0, id); }

    spectral::CisModuleLeds m_leds;
    // One entry per reading, as the drives of red, green and blue: {90, 0, 0} means only red was
    // lit.
    std::vector<std::array<int, 3>> m_lightings;
    // The reading (1 = the first) at which the operator presses Exit; 0: never.
    std::size_t m_cancelAtReading = 0;
    std::unique_ptr<plat::Module> m_driver;
    decltype(&FakeSwd_Configure) m_configure = nullptr;
    std::string m_error, m_iniPath;
    plat::testing::NotifyRecorder m_notices;
    CResults_MeasureWavelength m_results;
    std::unique_ptr<CMeasureWavelength_Test> m_test;
};

// The table has 8 bytes per camera: three pairs of a zero and a level, then two bytes that must
// survive. The start values 0xA0 to 0xDF are all different, so a byte kept from the wrong place is
// noticed: camera 1 must keep 0xAE and 0xAF.
TEST_F(MeasureWavelengthEmulatorTest, SetLightLevelFillsEveryCameraOfAnEightCameraStation)
{
    Open(8);
    std::vector<uint8_t> before(64);
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(m_s.SetLightCurrents(before.data(), 0), 0);
    EXPECT_EQ(OnWorker([&] { return m_test->SetLightLevel(); }), 0u);
    const std::vector<uint8_t> after = Buffer(24);
    ASSERT_EQ(after.size(), 64u);
    for (size_t c = 0; c < 8; ++c) {
        const uint8_t want[8] = {0, 90, 0, 80, 0, 70, before[8 * c + 6], before[8 * c + 7]};
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(after[8 * c + k], want[k]) << "camera " << c << " byte " << k;
    }
}

TEST_F(MeasureWavelengthEmulatorTest, SetLightLevelWritesEvenWhenTheReadingFailsAndNothingWithoutSettings)
{
    Open(2);
    qlnemu::Faults f;
    f.senseOpcode = 0x3C;  // READ BUFFER
    // Limits the fault to reads of the light table.
    f.senseBufferId = 24;
    f.senseAsc = 0x24;
    m_emulator->SetFaults(0, f);
    EXPECT_EQ(m_test->SetLightLevel(), 0u);
    m_emulator->SetFaults(0, {});
    // With no table read there is nothing to preserve, so the bytes around the levels are zero, as
    // are the six unused cameras. Camera 1 has its levels at bytes 9, 11 and 13.
    std::vector<uint8_t> want(64, 0);
    for (size_t c = 0; c < 2; ++c) {
        want[8 * c + 1] = 90;
        want[8 * c + 3] = 80;
        want[8 * c + 5] = 70;
    }
    EXPECT_EQ(Buffer(24), want);
    // The write went with mode 0, the whole table from its start.
    bool sawWrite = false;
    for (const auto& e : m_emulator->CommandLog())
        if (e.opcode() == 0x3B && e.cdb[2] == 24) {
            sawWrite = true;
            // Bytes 3 to 5 of WRITE BUFFER hold the offset; their OR is zero only if all three are
            // zero.
            EXPECT_EQ(e.cdb[3] | e.cdb[4] | e.cdb[5], 0);
        }
    EXPECT_TRUE(sawWrite);

    // Without a settings record nothing is written; the code stays.
    m_test->AdoptSettings(nullptr);
    // A value that no step here produces, so getting it back shows that the result was left
    // untouched.
    m_test->m_Result = 77;
    // The log still holds the write from the first half, which would fail the loop below.
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_test->SetLightLevel(), 77u);
    for (const auto& e : m_emulator->CommandLog())
        EXPECT_NE(e.opcode(), 0x3B);
}

TEST_F(MeasureWavelengthEmulatorTest, MeasuresTheModulesLedsAndSortsItIntoTheTruthsBin)
{
    Open();
    ASSERT_EQ(OnWorker([&] { return m_test->SetLightLevel(); }), 0u);
    const std::vector<uint8_t> written = Buffer(24);
    m_test->m_strOutputFolder = m_root.sub("module");
    m_test->m_strSerialNumber = "A1";
    fs::create_directories(m_test->m_strOutputFolder);
    m_test->m_pSettings->SaveSpectrometerFiles = true;

    EXPECT_EQ(OnWorker([&] { return m_test->DoMeasureWavelength(); }), 0u);
    EXPECT_TRUE(m_test->m_bDone);

    // Red, green, blue, all: one reading each, lit so.
    ASSERT_EQ(m_lightings.size(), 4u);
    const std::array<int, 3> red{90, 0, 0}, green{0, 80, 0}, blue{0, 0, 70}, all{90, 80, 70};
    EXPECT_EQ(m_lightings[0], red);
    EXPECT_EQ(m_lightings[1], green);
    EXPECT_EQ(m_lightings[2], blue);
    EXPECT_EQ(m_lightings[3], all);

    // The expected values come from the LED model with all three colours lit, on the same table
    // the light was rendered with.
    const spectral::ModuleTruth truth = spectral::TruthOf(m_leds, all, Table());
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(m_test->m_fSinglePeak[c], truth.centreNm[c], kStepNm) << c;
        EXPECT_NEAR(m_test->m_fAllPeak[c], truth.centreNm[c], kStepNm) << c;
        EXPECT_EQ(m_results.m_fSinglePeak[c], m_test->m_fSinglePeak[c]);
        EXPECT_EQ(m_results.m_fAllPeak[c], m_test->m_fAllPeak[c]);
        EXPECT_NEAR(m_results.m_iBaseLevel[c], truth.baseLevel, 3 * m_leds.noise) << c;
        EXPECT_NEAR(m_results.m_iMaximum[c], truth.maximum[c], 2 * m_leds.noise) << c;
        // Index and wavelength differ by 300: a centre at 625 nm belongs at index 325, give or
        // take two pixels.
        EXPECT_NEAR(m_results.m_iMaximumIndex[c], truth.centreNm[c] - 300, 2) << c;
        // All lit: the other LEDs add next to nothing at a colour's maximum.
        EXPECT_NEAR(m_results.m_iAllAtMaximumIndex[c], truth.maximum[c], 3 * m_leds.noise) << c;
    }
    EXPECT_NEAR(m_results.m_iAllBaseLevel, truth.baseLevel, 3 * m_leds.noise);

    // Markers 1, 2, 3 at the peaks' pixels.
    const uint8_t* marks = m_test->m_ContScan.m_bufferMarker.get();
    ASSERT_NE(marks, nullptr);
    ASSERT_GE(m_test->m_ContScan.m_iMarkerLength, kSpectrumPixels);
    for (int c = 0; c < 3; ++c) {
        // The table is 300 + p nm: a peak's wavelength names its pixel.
        EXPECT_EQ(marks[std::lround(m_test->m_fSinglePeak[c] - 300)], c + 1) << c;
        // Peaks can lie between pixels, so the position is rounded: 627.6 nm gives 327.6 and thus
        // pixel 328.
        EXPECT_EQ(marks[std::lround(m_test->m_fAllPeak[c] - 300)], c + 1) << c;
        EXPECT_EQ(marks[m_test->m_pSSM->m_nPeakIndex[c]], c + 1);
    }
    // Each colour has a peak from its own reading and one from the reading with all lit. If both
    // fall on one pixel for every colour, 3 pixels are marked; if none coincide, 6.
    int marked = 0;
    for (int p = 0; p < m_test->m_ContScan.m_iMarkerLength; ++p)
        marked += marks[p] != 0;
    EXPECT_GE(marked, 3);
    EXPECT_LE(marked, 6);

    // The display curves: base at 10, maximum at 250.
    ASSERT_EQ(m_test->m_iCurveLength, kCurveLength);
    for (int c = 0; c < 3; ++c) {
        const int top = m_results.m_iMaximumIndex[c];
        EXPECT_EQ(m_test->m_pCurve[c][static_cast<size_t>(top)], 250) << c;
        // Pixel 2000 is 2300 nm, far from the LEDs' light, so the curve shows the base level
        // there.
        EXPECT_NEAR(m_test->m_pCurve[c][2000], 10, 1) << c;
    }

    // The truth's bin of three: BIN 2 (also in BIN 1, the later one wins).
    std::vector<std::array<double, 6>> bins;
    for (const auto& b : m_test->m_pSettings->Bins)
        bins.push_back({b.LowPeak1, b.LowPeak2, b.LowPeak3, b.HighPeak1, b.HighPeak2, b.HighPeak3});
    // A zero-based index, so 1 is BIN 2. BIN 3 covers the whole green and blue ranges of BIN 2, so
    // only a red centre above 629 nm keeps this module out of that later bin.
    const int truthBin = spectral::TruthBin(truth, bins);
    EXPECT_EQ(truthBin, 1);
    EXPECT_EQ(m_test->m_iBinIndex, truthBin);
    EXPECT_EQ(m_results.m_iBinIndex, truthBin);
    EXPECT_EQ(m_results.m_strBin, "BIN 2");

    // The table SetLightLevel wrote is back, the scan stopped, the files there.
    EXPECT_EQ(Buffer(24), written);
    EXPECT_FALSE(m_emulator->ScanRunningWithLamps(0));
    for (const char* word : {"Red", "Green", "Blue", "RGB"})
        EXPECT_TRUE(fs::exists(fs::path(m_test->m_strOutputFolder) / (std::string("A1_") + word + ".SSM"))) << word;

    // The log's steps, in order.
    std::ifstream in(m_root.sub("wavelength.log"));
    const std::string log(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    size_t at = 0;
    for (const char* step : {"CMeasureWavelength_Test::SetLightLevel() Start ", "CMeasureWavelength_Test::SetLightLevel() End",
                             "CMeasureWavelength_Test::DoMeasureWavelength() Start", "Pre CS", "Post CS",
                             "Pre ScanWavelength", "CMeasureWavelength_Test::ScanWavelength Start",
                             "CMeasureWavelength_Test::ScanWavelength 1", "CMeasureWavelength_Test::ScanWavelength 9",
                             "CMeasureWavelength_Test::ScanWavelength 12", "CMeasureWavelength_Test::ScanWavelength End",
                             "Post ScanWavelength", "CMeasureWavelength_Test::ScanWavelength 10",
                             "CMeasureWavelength_Test::ScanWavelength 11", "Post ScanWavelength RGB", "Pre Finalize",
                             "Post Finalize", "CMeasureWavelength_Test::FindBin() Start", "CMeasureWavelength_Test::FindBin() 4",
                             "CMeasureWavelength_Test::FindBin() End", "Done BIN",
                             "CMeasureWavelength_Test::DoMeasureWavelength() End"}) {
        // Each search starts just after the beginning of the previous match, which enforces the
        // order. A short step such as "ScanWavelength 1" also matches the head of "ScanWavelength
        // 12".
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step;
        at = found + 1;
    }
    // The destructor logs too, so the object is destroyed here and the file read again. The reset
    // in TearDown then finds nothing to do.
    m_test.reset();
    std::ifstream again(m_root.sub("wavelength.log"));
    const std::string whole(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>{});
    EXPECT_NE(whole.find("CMeasureWavelength_Test::~CMeasureWavelength_Test() Start"), std::string::npos);
    EXPECT_NE(whole.find("CMeasureWavelength_Test::~CMeasureWavelength_Test() End"), std::string::npos);
}

TEST_F(MeasureWavelengthEmulatorTest, SavingWithoutAnOutputFolderWritesNoSpectrumFile)
{
    Open();
    m_test->m_pSettings->SaveSpectrometerFiles = true;
    m_test->m_strSerialNumber = "A1";
    const fs::path cwd = fs::current_path();
    // A file written under a relative name would now land in the test's own folder, where the
    // search below finds it.
    fs::current_path(m_root.sub(""));
    // A non-fatal check, so the line that restores the process-wide working directory runs even if
    // it fails.
    EXPECT_EQ(m_test->DoMeasureWavelength(), 0u);
    fs::current_path(cwd);
    EXPECT_EQ(m_lightings.size(), 4u);
    for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("")))
        EXPECT_NE(entry.path().extension(), ".SSM") << entry.path();
}

TEST_F(MeasureWavelengthEmulatorTest, AStationsOwnLedsAreMeasuredAndBinned)
{
    // Red near 622 and blue near 447 miss BIN 2, which starts at 625 and 450, but fit BIN 1 and
    // BIN 3. The later match wins, hence index 2.
    m_leds.leds[0] = {622, 12};
    m_leds.leds[2] = {447, 6};
    m_leds.seed = 7;
    Open();
    ASSERT_EQ(m_test->SetLightLevel(), 0u);
    EXPECT_EQ(m_test->DoMeasureWavelength(), 0u);
    const spectral::ModuleTruth truth = spectral::TruthOf(m_leds, {90, 80, 70}, Table());
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(m_test->m_fSinglePeak[c], truth.centreNm[c], kStepNm) << c;
    std::vector<std::array<double, 6>> bins;
    for (const auto& b : m_test->m_pSettings->Bins)
        bins.push_back({b.LowPeak1, b.LowPeak2, b.LowPeak3, b.HighPeak1, b.HighPeak2, b.HighPeak3});
    EXPECT_EQ(spectral::TruthBin(truth, bins), 2);
    EXPECT_EQ(m_test->m_iBinIndex, 2);
    EXPECT_EQ(m_results.m_strBin, "BIN 3");
}

TEST_F(MeasureWavelengthEmulatorTest, RestoresTheTableOfThisMeasurementNotOneOfAnEarlierItem)
{
    Open();
    // An earlier item lit a colour from another table.
    std::vector<uint8_t> earlier(64, 0x33);
    ASSERT_EQ(m_s.SetLightCurrents(earlier.data(), 0), 0);
    ASSERT_EQ(m_s.SetPanchromaticLevelsFromLightCurrents(1, false), 0);
    ASSERT_EQ(m_test->SetLightLevel(), 0u);
    const std::vector<uint8_t> written = Buffer(24);
    // Without a difference between the two tables, the check after the measurement could not tell
    // which one was restored.
    ASSERT_NE(written, earlier);
    EXPECT_EQ(m_test->DoMeasureWavelength(), 0u);
    EXPECT_EQ(Buffer(24), written);
    // The level is 90 from this measurement's table, not 51 (0x33) from the earlier one.
    EXPECT_EQ(m_lightings.front(), (std::array<int, 3>{90, 0, 0}));
}

TEST_F(MeasureWavelengthEmulatorTest, AStationWithoutBlocksEndsWith1134AndTheTableRestored)
{
    Open(4, [](qlnemu::ScannerSettings&) {});
    ASSERT_EQ(m_test->SetLightLevel(), 0u);
    const std::vector<uint8_t> written = Buffer(24);
    // Set after SetLightLevel, so the table is in place and only the measurement meets the empty
    // reads.
    qlnemu::Faults f;
    f.emptyReadEvery = 1;
    m_emulator->SetFaults(0, f);
    // Shortens the wait for the first block; the limit of 2000 ms below leaves room for the other
    // steps but shows that this value is honoured.
    m_test->m_uFirstBlockWaitMs = 500;
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(OnWorker([&] { return m_test->DoMeasureWavelength(); }), ToQlnResult(kSpectrometerScanFailed));
    EXPECT_LT(m_clock.clock().NowMs() - start, 2000u);
    EXPECT_FALSE(m_test->m_bDone);
    EXPECT_TRUE(m_lightings.empty());
    EXPECT_EQ(Buffer(24), written);
    EXPECT_FALSE(m_emulator->ScanRunningWithLamps(0));
}

TEST_F(MeasureWavelengthEmulatorTest, ExitDuringAMeasurementEndsItBeforeTheNextColour)
{
    Open();
    ASSERT_EQ(m_test->SetLightLevel(), 0u);
    const std::vector<uint8_t> written = Buffer(24);
    // Exit is asked while red's spectrum is read (from the spectrometer's
    // answer, so at the same point on every run).
    m_cancelAtReading = 1;
    // Light requests the cancel from within the first reading, on the worker's own thread, so no
    // timing between threads is involved.
    const QlnResult code = OnWorker([&] { return m_test->DoMeasureWavelength(); });
    EXPECT_EQ(code, ToQlnResult(120));
    EXPECT_FALSE(m_test->m_bDone);
    // Red was read; no more readings after the Exit.
    EXPECT_EQ(m_lightings.size(), 1u);
    // A cancelled run must clean up like a finished one: light table restored and lamp scan
    // stopped.
    EXPECT_EQ(Buffer(24), written);
    EXPECT_FALSE(m_emulator->ScanRunningWithLamps(0));
}

TEST_F(MeasureWavelengthEmulatorTest, AFailingSpectrometerKeepsThePreviousIntensities)
{
    Open();
    ASSERT_EQ(m_test->SetLightLevel(), 0u);
    Spectrometer(true);
    // A spectrometer that is never ready does not fail the measurement: it ends with code 0 and
    // done, and only the missing bin shows it.
    EXPECT_EQ(m_test->DoMeasureWavelength(), 0u);
    EXPECT_TRUE(m_test->m_bDone);
    // Nothing was ever read: a dark spectrometer, no peak in any band.
    EXPECT_TRUE(m_lightings.empty());
    EXPECT_EQ(m_test->m_iBinIndex, -1);
    EXPECT_EQ(m_results.m_strBin, "NO BIN");

    // After a good measurement every failed reading keeps the last
    // spectrum, the all-colour one: each colour finds its peak in it.
    Spectrometer(false);
    EXPECT_EQ(m_test->DoMeasureWavelength(), 0u);
    // Still four in total, since the failed run before added none. SetLightLevel is not repeated
    // because a run puts the table back.
    ASSERT_EQ(m_lightings.size(), 4u);
    // Copied, because the next measurement overwrites the members.
    const float allPeaks[3] = {m_test->m_fAllPeak[0], m_test->m_fAllPeak[1], m_test->m_fAllPeak[2]};
    Spectrometer(true);
    EXPECT_EQ(m_test->DoMeasureWavelength(), 0u);
    EXPECT_EQ(m_lightings.size(), 4u);
    for (int c = 0; c < 3; ++c) {
        // Exact equality holds because the same kept spectrum is evaluated again, with no new
        // noise in it.
        EXPECT_EQ(m_test->m_fSinglePeak[c], allPeaks[c]) << c;
        EXPECT_EQ(m_test->m_fAllPeak[c], allPeaks[c]) << c;
    }
    EXPECT_EQ(m_test->m_iBinIndex, 1);
}

}  // namespace
}  // namespace qln::checkbench
