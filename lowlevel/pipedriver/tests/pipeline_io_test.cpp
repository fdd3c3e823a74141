// Set window, sends, writes, inquiry pages and the test dump of a pipeline
// scanner, against a stand-in pipeline with the real scanner data model. The
// scanner is opened plainly over a scripted transport and then given its
// pipeline, so the library's own entries reach the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#include "data/line_mask.h"
#include "data/mode_data.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/simulation.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"
#include "pipeline/base/utilities.h"

namespace qln::lowlevel::apitest {
namespace {

using namespace pipedriver;

// A pipeline that keeps the real scanner data and records what the driver
// hands it.
class IoPipral final : public FixedPipral {
public:
    IoPipral() {
        // One data set is added up front, because Set() dereferences the result of
        // GetScannerData(0).
        col.AddScannerData(nullptr, nullptr);
    }
    void Notify(int code) override { notes.push_back(code); }
    void Log(bool error, const char* text) override { Line(error, text); }
    // The value follows the text with no separator, so an error with text "CSC coefficient too
    // large" and value 513 is stored as "E:CSC coefficient too large513". Expected lines in the
    // tests must be spelled the same way.
    void Log(bool error, const char* text, int value) override { Line(error, text + std::to_string(value)); }
    void Log(bool error, const char* text, const char* value) override { Line(error, std::string(text) + value); }
    void Log(bool error, const char* text, bool value) override { Line(error, text + std::to_string(value)); }
    // The Log overloads all end here. The "E:" prefix is the sole trace of the error flag, so a
    // test that looks for an error line also proves that it was logged as an error.
    void Line(bool error, const std::string& text) { lines.push_back((error ? "E:" : "") + text); }
    // The cast to the interface comes before the conversion to void*, since a void* no longer
    // carries a type: whoever casts it back to IScannerDataCol must receive the address of exactly
    // that base.
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
    int AddCalculations(const bool*, int) override { return 0; }
    int SetBufferSize(int) override { return 0; }
    bool ApplyModeByIndex(int) override { return true; }
    int SetMaxScanBufferLength(int) override { return 0; }
    int SetPaddingAlignment(int, int, int) override { return 0; }
    int SetMinimumPadding(int, int, int) override { return 0; }
    int SetSetWindowSizes(int, int) override { return 0; }
    int SetSpeedRequirement(int, int, int) override { return 0; }
    int GetBufferSize() override { return bufferSize; }
    // The second size is the one the window tests lean on: an 80-byte client window reaches
    // SetWindowBuffer padded to maxWindow, 100 bytes.
    void GetSetWindowSizes(int& first, int& second) override {
        first = 48;
        second = maxWindow;
    }
    // The order matters to the tests. The exception comes before anything is recorded, and the
    // window is recorded before its length is judged, so a refused window of 120 bytes still shows
    // in given while a window the driver stops earlier leaves given empty.
    int SetWindowBuffer(unsigned char* buffer, int length) override {
        if (throws)
            throw std::runtime_error("pipeline failed");
        given.assign(buffer, buffer + length);
        if (length > maxWindow)
            return 9730;
        buffer[0] = 0x77;  // the firmware's window differs from the client's
        return windowResult;
    }
    int SetGammaBuffer(const unsigned char*, int length, int precision) override {
        if (throws)
            throw std::runtime_error("pipeline failed");
        // Length and precision are packed into one number: 512 bytes with precision 1 give 5121.
        // The start value 0 means that no table arrived.
        gamma = length * 10 + precision;
        return 0;
    }
    int StitchedImageRequested(bool on) override {
        stitched = on ? 1 : 0;
        return 0;
    }
    int SetPermanent(const int* list, int count) override {
        // The list is copied because the array belongs to the caller and may be gone when the test
        // looks at it.
        permanent.assign(list, list + count);
        return 0;
    }
    int SetShowNonImagePixels(bool on) override {
        nonImage = on ? 1 : 0;
        return 0;
    }
    void SetHighQualityMode(bool on) override { highQuality = on ? 1 : 0; }
    void scanTestDump() override { ++dumps; }

    // Compares whole lines, not parts of them, and searches everything logged since the pipeline
    // was created. A line left by an earlier step of the same test therefore still matches.
    bool Has(const std::string& text) const {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }

    pipral::CScannerDataCol col;
    pipral::CLineMask mask;
    std::vector<std::string> lines;
    std::vector<int> notes, permanent;
    std::vector<uint8_t> given;
    // The switches start at -1 so that a test can tell "never asked" from "asked to switch off",
    // which stores 0.
    int bufferSize = 3 << 20, maxWindow = 100, windowResult = 0, gamma = 0, stitched = -1, nonImage = -1,
        highQuality = -1, dumps = 0;
    bool throws = false;  // the window and the gamma table throw
};

// The simulated scanner object, recording what reaches the scanner.
class RecordingScanner final : public CSimulateScanner {
public:
    // With a negative pageFill the simulation answers. Otherwise the whole page gets one value, so
    // a byte that differs from it after the entry returns was put there by the driver.
    int scanInquiryPage(int index, uint8_t* data, int length, int page) override {
        if (pageFill < 0)
            return CSimulateScanner::scanInquiryPage(index, data, length, page);
        std::memset(data, pageFill, static_cast<size_t>(length));
        return 0;
    }
    int scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) override {
        // A forced failure goes first, so it also hides a status record that has been set.
        if (readResult != 0)
            return readResult;
        if (dataType == 0x80 && qualifier == 0 && !status.empty()) {
            // The copy is cut to the shorter of the request and the record, and the number of
            // bytes really copied is reported through received.
            const int n = std::min(length, static_cast<int>(status.size()));
            std::memcpy(data, status.data(), static_cast<size_t>(n));
            *received = n;
            return 0;
        }
        return CSimulateScanner::scanRead(index, data, length, dataType, qualifier, received);
    }
    int scanSetWindow(int, uint8_t* window, int length) override {
        // The window is copied before the result is returned, so a window the scanner refuses is
        // recorded as well.
        windows.emplace_back(window, window + length);
        return setWindowResult;
    }
    int scanWriteBuffer(int, uint8_t*, int, int, int, int) override {
        // Just the call is counted; the content is not kept. Tests compare the counter with a
        // value taken earlier when previous steps may have written too.
        ++writes;
        return 0;
    }
    int scanReadBuffer(int, uint8_t*, int, int, int, int) override {
        ++reads;
        return 0;
    }
    int scanSend(int, uint8_t*, int, int, int) override {
        ++sends;
        return 0;
    }
    int pageFill = -1, readResult = 0, setWindowResult = 0, writes = 0, sends = 0, reads = 0;
    std::vector<uint8_t> status;  // the status record (READ 0x80/0) when not empty
    std::vector<std::vector<uint8_t>> windows;
};

// Stands in for the pipeline library: it hands out the recording pipeline when the driver asks for
// one and notes the exception codes the driver passes on.
class IoLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*,
                          bool) override {
        // The object goes to the caller and is not deleted here. The member last is a borrowed
        // pointer to the newest pipeline and must not be used once the scanner has been closed.
        last = new IoPipral;
        return last;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override {
        calcMode = 1;
        value = 0;
    }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 0; }
    void Log(bool, const char*) override {}
    // The answer 1068 is deliberately different from the -115 that the guarded entries give, so a
    // test can see that the entry returns its own code and not this one.
    int Eval_Exception(int code) override {
        reports.push_back(code);
        return 1068;
    }
    IoPipral* last = nullptr;
    std::vector<int> reports;  // the exception reports the driver asked for
};

// Opens one simulated scanner per test and keeps borrowed pointers to its two recording ends: pipe
// sees what the driver gives the pipeline, scanner sees what goes on to the device.
class PipelineIoTest : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    IoLibrary lib;
    IoPipral* pipe = nullptr;
    RecordingScanner* scanner = nullptr;
    int h = -1;

    void SetUp() override {
        // The library must be in place before the scanner is opened, since lib.last is filled by
        // CreatePipral and is read right after the open.
        SetPipralLibrary(&lib);
        ASSERT_EQ(simulateOpenLib(), 0);
        auto object = std::make_shared<RecordingScanner>();
        // The local shared pointer ends with this method. The object lives on through the one
        // given to SetScannerObject, and the raw pointer is valid until TearDown takes that back.
        scanner = object.get();
        api::SetScannerObject(object);
        ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
        // Two numbers name the same scanner: entries such as scanWriteBuffer2 take this handle,
        // 101, while the Pipral_ functions and g_ScannerInfo take the index 1. Mixing them up
        // would address another record.
        ASSERT_EQ(h, 101);
        pipe = lib.last;
        ASSERT_TRUE(pipe && Rec().pSWScanner == pipe);
        // Without this identity the counters of RecordingScanner would stay at 0 and the "nothing
        // reached the scanner" checks would pass for the wrong reason.
        ASSERT_EQ(g_pScanner, scanner);
    }
    void TearDown() override {
        // The close runs while the scanner object and the pipeline library are still installed.
        // They are withdrawn afterwards, because lib is a member of the fixture and dies with it.
        EXPECT_EQ(simulateCloseLib(), 0);
        api::SetScannerObject(nullptr);
        SetPipralLibrary(nullptr);
    }
    api::ScannerPipelineRecord& Rec() { return api::g_ScannerInfo[1]; }
    pipral::IScannerData& Set() { return *pipe->col.GetScannerData(0); }
    static size_t Count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        // The search moves on by one character, not by the length of the piece, so overlapping
        // matches count too: "aa" is found twice in "aaa". An empty piece is not meant to be
        // passed.
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }
    static uint32_t BE32(const uint8_t* p) {
        // The bytes are widened to uint32_t before the shift; as plain int, a first byte of 0x80
        // or more would be shifted into the sign bit. For example 00 30 00 00 gives 0x300000,
        // which is 3 << 20.
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
};

// ---- inquiry pages ----

TEST_F(PipelineIoTest, InquiryPagesShowWhatThePipelineDelivers) {
    // A size of 4 is read as a big-endian number, while other sizes are compared as one byte.
    struct Field {
        int at, size;
        uint32_t value;
    };
    struct Case {
        int code;
        std::vector<Field> fields;
    };
    const uint32_t x = static_cast<uint32_t>(GetReportedResolutionX(1));
    const uint32_t y = static_cast<uint32_t>(GetReportedResolutionY(1));
    const auto width = static_cast<uint32_t>(Set().GetAllowedScanWidth());
    const Case cases[] = {
        {0xC1, {{8, 1, 1}, {24, 4, 3u << 20}, {28, 4, width}, {51, 4, 0}, {55, 1, 0}, {56, 1, 0}, {70, 1, 0},
                {94, 1, 3}, {105, 1, 1}, {110, 4, 4096}, {122, 1, 0}}},
        {0xC2, {{4, 4, x}, {12, 4, x}, {20, 4, y}, {28, 4, y}, {36, 4, 0}, {52, 4, 0}}},
        {0xC3, {{8, 4, x}}},
        {0xC4, {{4, 1, 1}, {5, 1, 0}, {10, 1, 0}, {12, 1, 1}, {36, 4, 4096}, {40, 4, 0}, {44, 4, 256}}},
        {0xC6, {{43, 1, 0}, {42, 1, 2}}},
        {0xC0, {{8, 1, 2}, {43, 1, 2}}},  // not the pipeline's: as read
        {0x12, {{8, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The scanner fills its page with 2, so a field expected to hold something else can pass
        // only if the driver overwrote it.
        scanner->pageFill = 2;
        std::vector<uint8_t> page(255, 0);
        ASSERT_EQ(scanInquiryPage(h, page.data(), 255, c.code), 0);
        for (const Field& f : c.fields) {
            const uint32_t got = f.size == 4 ? BE32(page.data() + f.at) : page[f.at];
            EXPECT_EQ(got, f.value) << "byte " << f.at;
        }
    }
    // The trace is read once after the loop and holds the output of all the pages asked above.
    const std::string trace = rig.Trace();
    EXPECT_TRUE(HasLine(trace, " Overwriting bytes in scanInquiryPage 0xc1: "));
    EXPECT_TRUE(HasLine(trace, "    Scan width                             : " + std::to_string(width)));
    EXPECT_TRUE(HasLine(trace, "  page : 0x12"));
}

TEST_F(PipelineIoTest, OnlyFieldsBelowTheAskedLengthChange) {
    scanner->pageFill = 2;
    // Three sources can be told apart: 9 is the test's own buffer, 2 the scanner's page, and other
    // values the driver. With a length of 30, the field at 24 to 27 fits, while the scan width at
    // 28 to 31 would need 32 bytes.
    std::vector<uint8_t> page(255, 9);
    ASSERT_EQ(scanInquiryPage(h, page.data(), 30, 0xC1), 0);
    EXPECT_EQ(page[8], 1);
    EXPECT_EQ(BE32(page.data() + 24), 3u << 20);
    EXPECT_EQ(page[28], 2) << "the scan width does not fit in 30 bytes";
    EXPECT_EQ(page[30], 9) << "nothing beyond the asked length";
}

TEST_F(PipelineIoTest, CameraPixelCountsOnPageC5) {
    scanner->pageFill = 0xEE;
    std::vector<uint8_t> page(255, 0);
    ASSERT_EQ(scanInquiryPage(h, page.data(), 255, 0xC5), 0);
    const int cams = Set().GetNrCam();
    ASSERT_GT(cams, 1);
    for (int i = 0; i < cams; ++i) {
        // The pixel counts follow 8 header bytes and one 4-byte record per camera, two bytes each.
        // With three cameras, camera 0 is at byte 20 and camera 2 at byte 24, so the offsets move
        // with the camera count.
        const int at = 8 + 4 * cams + 2 * i;
        EXPECT_EQ((page[at] << 8) | page[at + 1], Set().GetNrRealPixels(i) & 0xFFFF);
    }
    EXPECT_EQ(page[8], 0xEE) << "the camera records stay";
}

TEST_F(PipelineIoTest, ATestDumpReachesThePipeline) {
    EXPECT_EQ(scanTestDump(h), 0);
    EXPECT_EQ(pipe->dumps, 1);
}

// ---- write buffer ----

TEST_F(PipelineIoTest, WriteBufferRows) {
    struct Case {
        int id;
        std::vector<uint8_t> data;
        int rc;
        bool forwarded;
        const char* line;  // pipeline log line, or null
    };
    const Case cases[] = {
        {0x02, {1, 2}, 0, true, nullptr},
        {0x88, {1}, 0, true, nullptr},
        {0xA1, {1}, 0, true, nullptr},
        {0x13, {1}, 0, true, "scanWriteBuffer (0x01, 0x13)"},
        {0x1D, {1}, 0, true, "scanWriteBuffer (0x01, 0x1D)"},
        {0x18, std::vector<uint8_t>(16, 0), 0, true, "scanWriteBuffer (0x01, 0x18)"},
        {0x38, std::vector<uint8_t>(64, 0), 0, true, "Sent analog gain offset values"},
        {0x3C, {1}, -115, false, "E:Error: gray matching values scanWriteBuffer(0x3C) no longer supported"},
        {0x3E, {1}, 0, false, nullptr},
        {0xE7, {1}, 0, false, nullptr},
        {0x95, {1}, -115, false, nullptr},
        {0xE0, {1, 2, 3}, -115, false, nullptr},
        {0xE4, {1}, 0, false, nullptr},
        {0xED, {3}, 0, true, nullptr},  // no light cycles: the scanner's
        {0x77, {1}, 0, true, "  bufferId : 0x77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<uint8_t> data = c.data;
        // The counter runs on through the rows, so the difference is what this single write
        // caused.
        const int before = scanner->writes;
        EXPECT_EQ(scanWriteBuffer2(h, data.data(), 1, c.id, 0, static_cast<int>(data.size()), 0), c.rc);
        EXPECT_EQ(scanner->writes - before, c.forwarded ? 1 : 0);
        if (c.line) {
            EXPECT_TRUE(pipe->Has(c.line)) << c.line;
        }
    }
    // The switch started at -1, so 1 shows that one of the rows above reached
    // SetShowNonImagePixels with true.
    EXPECT_EQ(pipe->nonImage, 1);
}

// The live values: per camera boundary the alignment rounded half away from
// zero as a signed byte and the whole-pixel stitch; a WRITE BUFFER of the same
// id resets both. Neither reaches the scanner.
TEST_F(PipelineIoTest, LiveValuesComeFromThePipelineAndAreReset) {
    pipral::IScannerData& set = Set();
    const int reads = scanner->reads, writes = scanner->writes;
    // Live values belong to the seams between neighbouring cameras, so there is one set fewer than
    // cameras, and two bytes are needed per seam.
    const int boundaries = set.GetNrCam() - 1;
    ASSERT_GE(boundaries, 1);
    // A negative half separates the rounding rules: away from zero gives -5, stored as 256 - 5 =
    // 0xFB, whereas rounding up would give -4 and 0xFC.
    set.SetBoundaryLiveAlignment(0, -4.5);
    set.SetCameraLiveStitch(0, 300.0);
    std::vector<uint8_t> live(static_cast<size_t>(2 * boundaries), 0xAA);
    EXPECT_EQ(scanReadBuffer2(h, live.data(), 1, 0xE9, 0, static_cast<int>(live.size()), 0), 0);
    EXPECT_EQ(live[0], 0xFB) << "-4.5 rounds to -5";
    // The stitch is set to 300, more than a byte can hold, so the comparison is with the low byte
    // of what the getter returns.
    EXPECT_EQ(live[1], set.GetCameraLiveStitch(0) & 0xFF);
    EXPECT_EQ(scanReadBuffer2(h, live.data(), 1, 0xE9, 0, 2 * boundaries - 1, 0), -115) << "too short";
    uint8_t none = 0;
    // A length of 0 is enough: the reset is triggered by the buffer id and needs no data.
    EXPECT_EQ(scanWriteBuffer2(h, &none, 1, 0xE9, 0, 0, 0), 0);
    EXPECT_EQ(set.GetBoundaryLiveAlignment(0), 0.0);
    EXPECT_EQ(set.GetCameraLiveStitch(0), 0);
    EXPECT_EQ(scanner->reads, reads);
    EXPECT_EQ(scanner->writes, writes);
}

// The patch records: 24 bytes per camera hold white right and black (start,
// stop, four references, big-endian), 36 also white left; a shorter buffer is
// refused untouched.
TEST_F(PipelineIoTest, PatchInfoIsAnsweredFromThePipeline) {
    pipral::IScannerData& set = Set();
    const int cams = set.GetNrCam();
    const int reads = scanner->reads;
    std::vector<uint8_t> patches(static_cast<size_t>(36 * cams), 0xAA);
    // The short request runs first, while the buffer still holds 0xAA throughout, so an untouched
    // first byte proves that nothing was filled in before the refusal.
    EXPECT_EQ(scanReadBuffer2(h, patches.data(), 1, 0x97, 0, 24 * cams - 1, 0), -115);
    EXPECT_EQ(patches[0], 0xAA);
    const int rc = scanReadBuffer2(h, patches.data(), 1, 0x97, 0, 24 * cams, 0);
    EXPECT_EQ(patches[24 * cams], 0xAA) << "24 bytes per camera leave white left out";
    // The order of this list is the order of the blocks in the answer: white right for all
    // cameras, then black for all cameras.
    const pipral::eAreaType areas[] = {pipral::eDW_R, pipral::eDB_R};
    bool complete = true;
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < cams; ++i) {
            int start = 0, stop = 0;
            set.GetOrgPhysicalArea(i, areas[block], &start, &stop);
            // An area counts as having data when its stop is not 0 and, for white, its start is
            // not 0 either; black may begin at 0. One area without data is enough to make the
            // expected result -115.
            complete = complete && stop != 0 && (block == 1 || start != 0);
            // Records are 12 bytes long and grouped by block, not by camera. With three cameras,
            // the black record of camera 1 is at 12 * (1 * 3 + 1) = 48.
            const uint8_t* record = patches.data() + 12 * (block * cams + i);
            EXPECT_EQ((record[0] << 8) | record[1], start & 0xFFFF);
            EXPECT_EQ((record[2] << 8) | record[3], stop & 0xFFFF);
            // The reference is compared only for areas that have data; start and stop are compared
            // in either case.
            if (stop != 0 && (block == 1 || start != 0)) {
                EXPECT_EQ((record[4] << 8) | record[5], set.GetDummyPatchRef(i, areas[block], 0) & 0xFFFF);
            }
        }
    }
    EXPECT_EQ(rc, complete ? 0 : -115) << "an area without data is reported, the others still filled";
    // The result is not checked here, since it depends on whether the model has data for all the
    // areas. White left begins behind the two blocks, at 24 * cams, and its stop is in bytes 2 and
    // 3 of the record.
    scanReadBuffer2(h, patches.data(), 1, 0x97, 0, 36 * cams, 0);
    int start = 0, stop = 0;
    set.GetOrgPhysicalArea(0, pipral::eDW_L, &start, &stop);
    EXPECT_EQ((patches[24 * cams + 2] << 8) | patches[24 * cams + 3], stop & 0xFFFF);
    EXPECT_EQ(scanner->reads, reads);
    // Other buffers are still read from the scanner.
    EXPECT_EQ(scanReadBuffer2(h, patches.data(), 1, 0x05, 0, 4, 0), 0);
    EXPECT_EQ(scanner->reads, reads + 1);
}

// Erasing the stored calibration (0x3F with 0, 1 or 2) is refused to a client
// outside the test-suite mode before anything reaches the scanner; the
// test-suite mode and the library's own restore may erase.
TEST_F(PipelineIoTest, ErasingTheStoredCalibrationNeedsTheTestSuiteMode) {
    // The refusals below hold only while this global is false, so the test first makes sure that
    // no earlier step left it on.
    ASSERT_FALSE(::g_bScanOpenLib2.load());
    const int before = scanner->writes;
    for (uint8_t value : {0, 1, 2}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(scanWriteBuffer2(h, &value, 1, 0x3F, 0, 1, 0), 9730);
    }
    EXPECT_EQ(scanner->writes, before);
    // The firmware's own backup erases nothing: it reaches the scanner (the
    // entry reports values other than 0-2 as unknown afterwards).
    uint8_t backup = 16;
    // The return code and the forwarding are independent here: the entry answers -115 although the
    // write has already gone to the scanner, which the counter shows.
    EXPECT_EQ(scanWriteBuffer2(h, &backup, 1, 0x3F, 0, 1, 0), -115);
    EXPECT_EQ(scanner->writes, before + 1);
    {
        // The object lives just inside these braces, so the later erase has to be permitted by
        // g_bScanOpenLib2 alone.
        const api::CLibraryOwnCall own;
        uint8_t erase = 2;
        EXPECT_EQ(scanWriteBuffer2(h, &erase, 1, 0x3F, 0, 1, 0), 0);
    }
    ::g_bScanOpenLib2 = true;
    uint8_t erase = 2;
    EXPECT_EQ(scanWriteBuffer2(h, &erase, 1, 0x3F, 0, 1, 0), 0);
    ::g_bScanOpenLib2 = false;
    // The accepted erases reached the scanner (with the special-flash
    // transfers of the library's own part).
    EXPECT_GE(scanner->writes, before + 3);
    EXPECT_TRUE(pipe->Has("E:Erase PMB refused: not in test-suite mode"));
}

TEST_F(PipelineIoTest, AnUnknownCycleInstanceOrModeGoesToTheScanner) {
    uint8_t data[18] = {};
    // Buffer 4 with mode 1 and cycle 0 is answered by the pipeline. Here first the last argument
    // and then the mode differs, and that alone sends the same data to the scanner.
    EXPECT_EQ(scanWriteBuffer2(h, data, 1, 4, 0, 18, 5), 0);
    EXPECT_EQ(scanWriteBuffer2(h, data, 2, 4, 0, 18, 0), 0);
    EXPECT_EQ(scanner->writes, 2);
    EXPECT_TRUE(HasLine(rig.Trace(), "Unsupported cycleInst"));
}

// Builds the byte form of colour coefficients: 16 bits each, high byte first, negative numbers in
// two's complement. 256 becomes 01 00 and -512 becomes FE 00; nine values make 18 bytes.
std::vector<uint8_t> Matrix(std::vector<int> values) {
    std::vector<uint8_t> m;
    for (int v : values) {
        m.push_back(static_cast<uint8_t>(v >> 8));
        m.push_back(static_cast<uint8_t>(v));
    }
    return m;
}

TEST_F(PipelineIoTest, ColourMatricesAreCheckedBeforeTheyAreSet) {
    // Two matrices in one write of 36 bytes: the first nine values go to space 0, the next nine to
    // space 1. The -512 and 512 in the second are the extreme values that are still accepted.
    std::vector<uint8_t> both = Matrix({256, 1, 2, 3, 256, 4, 5, 6, 256, -512, 512, 0, 0, 100, 0, 0, 0, 100});
    ASSERT_EQ(scanWriteBuffer2(h, both.data(), 1, 4, 0, 36, 0), 0);
    int16_t got[9];
    Set().GetCSC(1, 0, got);
    EXPECT_EQ(got[0], -512);
    EXPECT_EQ(got[1], 512);
    Set().GetCSC(0, 0, got);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(scanner->writes, 0) << "answered by the pipeline";

    // 513 in space 1: -115, space 1 keeps its matrix.
    std::vector<uint8_t> bad = Matrix({513, 0, 0, 0, 1, 0, 0, 0, 1});
    // The offset 18 skips the first matrix, so a single matrix of 18 bytes is aimed at space 1.
    EXPECT_EQ(scanWriteBuffer2(h, bad.data(), 1, 7, 18, 18, 0), -115);
    Set().GetCSC(1, 0, got);
    EXPECT_EQ(got[0], -512);
    EXPECT_TRUE(pipe->Has("E:CSC coefficient too large513"));
    // The value one below the lower limit sits in the middle of the matrix, so the check has to
    // look beyond the first coefficient.
    bad = Matrix({0, 0, 0, 0, -513, 0, 0, 0, 1});
    EXPECT_EQ(scanWriteBuffer2(h, bad.data(), 1, 4, 0, 18, 0), -115);
    EXPECT_TRUE(pipe->Has("E:CSC coefficient too small-513"));
    EXPECT_EQ(scanWriteBuffer2(h, bad.data(), 1, 4, 4, 18, 0), -115) << "an offset inside a matrix";
    EXPECT_EQ(scanner->writes, 0);
}

TEST_F(PipelineIoTest, FineDelaysWhoseSpreadReachesTheLimitChangeNoCamera) {
    const int cams = Set().GetNrCam();
    ASSERT_GE(cams, 2);
    std::vector<int> coarse(cams), fine(cams);
    for (int c = 0; c < cams; ++c)
        Set().GetCamDelay(c, &coarse[c], &fine[c]);
    // Repeats the limit the driver is expected to use: the added 0.5 makes the cast round to
    // nearest, and 15 is taken off afterwards. For instance, a resolution of 600 and a delay of
    // 1270 would give 300 + 128 = 428, less 15 = 413.
    const int limit =
        static_cast<int>(Set().GetMaxOpticalResolution() * Set().GetCameraDelay_100mm() / 2540.0 + 128 + 0.5) - 15;
    // The cameras' coarse delays are staggered; the latest camera's fine
    // delay stretches the spread to exactly the limit.
    const int latest = static_cast<int>(std::max_element(coarse.begin(), coarse.end()) - coarse.begin());
    const int earliest = static_cast<int>(std::min_element(coarse.begin(), coarse.end()) - coarse.begin());
    std::vector<int> delay(cams, 0);
    // The spread is counted over coarse plus fine delay. With coarse delays from 0 to 400 and a
    // limit of 413, the latest camera gets 13, and 400 + 13 - 0 is exactly 413.
    delay[latest] = limit - (coarse[latest] - coarse[earliest]);
    for (int d : delay)
        ASSERT_TRUE(d >= -128 && d <= 127) << "limit " << limit;
    std::vector<uint8_t> data(cams);
    for (int c = 0; c < cams; ++c)
        data[c] = static_cast<uint8_t>(delay[c]);
    // A spread equal to the limit is already too large, which is why the log line below names the
    // same number twice.
    EXPECT_EQ(scanWriteBuffer2(h, data.data(), 1, 0x22, 0, cams, 0), -115);
    EXPECT_TRUE(pipe->Has("E:SetCameraFineDelay " + std::to_string(limit) + " would exceed " + std::to_string(limit)));
    // The whole write is refused, not just the delay that is too large: the cameras whose own
    // value was harmless keep their old one as well.
    for (int c = 0; c < cams; ++c) {
        int k = 0, f = 0;
        Set().GetCamDelay(c, &k, &f);
        EXPECT_EQ(f, fine[c]) << "camera " << c << " unchanged";
    }
    data[latest] = static_cast<uint8_t>(delay[latest] - 1);  // one below the limit
    EXPECT_EQ(scanWriteBuffer2(h, data.data(), 1, 0x22, 0, cams, 0), 0);
    int k = 0, f = 0;
    Set().GetCamDelay(latest, &k, &f);
    EXPECT_EQ(f, delay[latest] - 1);
    // The accepted change ends with notification code 6 to the pipeline.
    EXPECT_EQ(pipe->notes.back(), 6);
    EXPECT_EQ(scanWriteBuffer2(h, data.data(), 1, 0x22, 0, cams - 1, 0), -115) << "one byte per camera";
}

TEST_F(PipelineIoTest, ALightCycleModeWriteSetsTheRecord) {
    Rec().bLightCycleSupport = true;
    // The last number of the entry is the mode that is looked up, 2, and the middle one is its
    // cycle count, 4; the checks below expect both in the record.
    Rec().lightCycleModes = {{0, 4, 2}};
    // A mask other than 0 is planted so that its reset by the mode write can be seen.
    Rec().iCycleSkipMask = 7;
    // A whole status record (byte 28: its length) with lamp position 2.
    scanner->status.assign(98, 0);
    scanner->status[28] = 98;
    // The lamp position is expected to be 2 and not 254, so the byte is not taken as it stands.
    scanner->status[97] = 0xFE;
    uint8_t mode[1] = {2};
    const int rc = scanWriteBuffer2(h, mode, 1, 0xED, 0, 1, 0);
    EXPECT_EQ(scanner->writes, 0) << "not sent to the scanner";
    EXPECT_EQ(Rec().iLightCycleMode, 2);
    EXPECT_EQ(Rec().iLampPosition, 2);
    // The flash files of the new mode were loaded (here: none, so every
    // cycle got its defaults) and are not loaded again for the same window.
    EXPECT_EQ(Rec().iLoadedLightCycleMode, 2);
    EXPECT_EQ(Rec().iLoadedLampPosition, 2);
    EXPECT_EQ(Rec().iCycleSkipMask, 0u);
    EXPECT_EQ(Rec().iNrCycles, 4) << "the cycles of the mode's list entry";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(pipe->Has("ReadLampPositions: 2, ret: 0"));
    // The mode's flash files were asked for (none here: every cycle's data
    // set gets its defaults) and are not asked again for the same mode.
    EXPECT_EQ(Rec().iLoadedLightCycleMode, 2);
    EXPECT_EQ(Rec().iLoadedLampPosition, 2);
    mode[0] = 5;  // not in the list
    // A mode missing from the list makes the write fail and also changes the record: the cycle
    // count does not stay at 4.
    EXPECT_NE(scanWriteBuffer2(h, mode, 1, 0xED, 0, 1, 0), 0);
    EXPECT_EQ(Rec().iNrCycles, 57356);
    // A status record that says it is short leaves the lamp position unknown.
    scanner->status[28] = 97;
    mode[0] = 2;
    EXPECT_EQ(scanWriteBuffer2(h, mode, 1, 0xED, 0, 1, 0), 9730);
    EXPECT_EQ(Rec().iLampPosition, 255);
    EXPECT_TRUE(pipe->Has("ReadLampPositions: 255, ret: 9730"));
    scanner->status.clear();
    // The record is a global that outlives the fixture object, so the flag is put back by hand.
    Rec().bLightCycleSupport = false;
}

TEST_F(PipelineIoTest, CalculationSwitches) {
    // 0x25 has bits 0, 2 and 5 set and 0x04 has bit 2 set. The log line checked below shows 0x25
    // as decimal 37.
    uint8_t bits[2] = {0x25, 0x04};  // stitch correction, gain/offset, live values ignored; pixel gain/offset
    ASSERT_EQ(scanWriteBuffer2(h, bits, 1, 0xE1, 0, 2, 0), 0);
    EXPECT_EQ(scanner->writes, 0);
    ASSERT_EQ(pipe->permanent.size(), 32u);
    // Three results are possible for a stage: eFE when its bit is set, eFD when its bit is clear,
    // and eLV when the bytes sent hold no bit for it.
    EXPECT_EQ(pipe->permanent[eSSTC], eFE);
    EXPECT_EQ(pipe->permanent[eLGO], eFE);
    EXPECT_EQ(pipe->permanent[eLGO2], eFE);
    EXPECT_EQ(pipe->permanent[eCM], eFD);
    EXPECT_EQ(pipe->permanent[ePGO], eFE);
    EXPECT_EQ(pipe->permanent[eCSC], eFD);
    EXPECT_EQ(pipe->permanent[eOVLP], eLV) << "stages without a bit stay";
    EXPECT_TRUE(Set().GetIgnoreLiveValues());
    ASSERT_EQ(scanWriteBuffer2(h, bits, 1, 0xE1, 0, 1, 0), 0);
    // The same two bytes are sent with length 1. The pixel gain/offset stage has its bit in the
    // second byte, so it falls back from eFE to eLV.
    EXPECT_EQ(pipe->permanent[ePGO], eLV) << "byte 1 only with two bytes";
    EXPECT_TRUE(pipe->Has("ScanWriteBuffer 0xE1: 37"));
    EXPECT_EQ(scanWriteBuffer2(h, bits, 1, 0xE1, 0, 0, 0), -115);
}

// ---- sends ----

TEST_F(PipelineIoTest, SendRows) {
    struct Case {
        int type, q;
        std::vector<uint8_t> data;
        int rc;
        int forward;
    };
    const Case cases[] = {
        {0x20, 0, {1}, 0, 1},
        {0x80, 3, {1}, 0, 1},
        {0xF8, 3, {1}, 0, 1},
        {0x88, 1, {1}, 0, 0},
        {0x86, 0, {1}, 0, 0},
        {0x03, 0, std::vector<uint8_t>(512, 1), 0, 0},
        {0xFD, 0x05, {1}, -115, 0},
        {0xFD, 0x12, {1}, 0, 0},
        {0xFD, 0x22, {}, -115, 0},
        {0x06, 2, {1}, 0, 0},  // no extended thickness: answered with 0
        {0x99, 1, {1}, 0, 1},
    };
    for (const Case& c : cases) {
        // Type and qualifier are joined into one number for the failure message: type 0xFD with
        // qualifier 0x12 appears as 253018.
        SCOPED_TRACE(c.type * 1000 + c.q);
        std::vector<uint8_t> data = c.data;
        // Starts as 1, so a 0 afterwards must have been written by the call.
        int forward = 1;
        EXPECT_EQ(Pipral_scanSend(1, data.data(), static_cast<int>(data.size()), static_cast<uint8_t>(c.type),
                                  static_cast<uint16_t>(c.q), forward, 0),
                  c.rc);
        EXPECT_EQ(forward, c.forward);
    }
    EXPECT_EQ(pipe->highQuality, 1);
    // The 512-byte row of type 0x03 arrived with precision 1, as 512 * 10 + 1.
    EXPECT_EQ(pipe->gamma, 5121);
    EXPECT_TRUE(pipe->Has("E:--- NOT TO BE USED ---"));
    EXPECT_TRUE(HasLine(rig.Trace(), "  DataTypeQualifier : 0x1"));
}

// Batch mode is the model's to allow; the scanner hears of it when its page
// 0xC1 byte 123 asks for that.
TEST_F(PipelineIoTest, BatchModeSend) {
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[1];
    ASSERT_TRUE(rec.pConfMgr);
    const bool supported = rec.pConfMgr->HasBatchModeSupport();
    for (bool forwardFlag : {false, true}) {
        rec.bC1Byte123Flag = forwardFlag;
        uint8_t on[1] = {1};
        // Neither valid answer is -1, so the call has to set the value in both rounds.
        int forward = -1;
        EXPECT_EQ(Pipral_scanSend(1, on, 1, 0x84, 0, forward, 0), 0);
        EXPECT_EQ(forward, forwardFlag ? 1 : 0);
        // On a model without batch mode the send still answers 0; the request is simply not
        // stored.
        EXPECT_EQ(ScanStateOf(1).bBatchMode.load(), supported);
        uint8_t off[1] = {0};
        EXPECT_EQ(Pipral_scanSend(1, off, 1, 0x84, 0, forward, 0), 0);
        EXPECT_FALSE(ScanStateOf(1).bBatchMode.load());
    }
    rec.bC1Byte123Flag = false;
}

TEST_F(PipelineIoTest, ProcessingRequests) {
    // The requests that select an image answer with 64 on a gray-only scanner.
    ASSERT_EQ(Set().GetModeSupport(), pipral::eGrayOnly);
    struct Case {
        uint32_t value;
        int rc;
        uint32_t after;
        int stitched;  // -1: not asked
    };
    // Columns are the request, the result, the request as rewritten, and the stitching switch.
    // Single bits such as 4 and 8 are accepted and keep their value, while 5 combines two of them
    // and is refused with its bytes unchanged.
    const Case cases[] = {
        {32, 0, 64, -1}, {16, 0, 16, -1}, {4, 0, 4, 1}, {8, 0, 8, 0}, {1, 0, 64, 1}, {0xFFFFFFFF, 0, 64, 1},
        {5, -115, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Put back for each row, because otherwise the switch set by an earlier row would look
        // like an answer to this one.
        pipe->stitched = -1;
        uint8_t data[4] = {static_cast<uint8_t>(c.value >> 24), static_cast<uint8_t>(c.value >> 16),
                           static_cast<uint8_t>(c.value >> 8), static_cast<uint8_t>(c.value)};
        int forward = 1;
        EXPECT_EQ(Pipral_scanSend(1, data, 4, 0xFF, 0, forward, 0), c.rc);
        EXPECT_EQ(forward, 0) << "never sent to the scanner";
        // The answer is written over the request in the caller's own buffer: 00 00 00 20 comes
        // back as 00 00 00 40.
        EXPECT_EQ(BE32(data), c.after);
        EXPECT_EQ(pipe->stitched, c.stitched);
    }
    ASSERT_EQ(pipe->permanent.size(), 32u);
    EXPECT_EQ(pipe->permanent[7], 1) << "pixel gain/offset switched on";
    EXPECT_TRUE(pipe->Has("Changing 0x00000020 to 0x00000040"));
    EXPECT_TRUE(pipe->Has("NOT sending scanSend(0xFF, 0x00) to FW"));
    uint8_t shortData[2] = {};
    int forward = 1;
    // The request is a 4-byte number, so two bytes are refused.
    EXPECT_EQ(Pipral_scanSend(1, shortData, 2, 0xFF, 0, forward, 0), -115);
}

TEST_F(PipelineIoTest, IdentityColourMatrices) {
    // A matrix that is clearly not the identity goes in first, so the values read back later can
    // only come from the send.
    std::vector<uint8_t> m = Matrix({1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(scanWriteBuffer2(h, m.data(), 1, 4, 0, 18, 0), 0);
    int forward = 1;
    uint8_t none[1] = {};
    // The qualifier carries the whole request, so a length of 0 is accepted here.
    EXPECT_EQ(Pipral_scanSend(1, none, 0, 0xFD, 0x11, forward, 0), 0);
    int16_t got[9];
    Set().GetCSC(0, 0, got);
    // The identity has 256 on its diagonal, so a coefficient of 1.0 is stored as 256.
    EXPECT_EQ(got[0], 256);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[8], 256);
}

// ---- the guards ----

// An exception from the pipeline inside an entry goes first to the pipeline
// library's exception report, then the entry logs its own lines and answers
// -115; nothing reaches the scanner.
TEST_F(PipelineIoTest, AnExceptionFromThePipelineIsReportedThroughThePipelineLibrary) {
    struct Case {
        const char* entry;
        std::function<int()> call;
    };
    std::vector<uint8_t> window(100, 0);
    std::vector<uint8_t> gamma(512, 1);
    int forward = 1;
    const Case cases[] = {
        {"Pipral_scanSetWindow", [&] { return Pipral_scanSetWindow(1, window.data(), 100); }},
        {"Pipral_scanSend", [&] { return Pipral_scanSend(1, gamma.data(), 512, 0x03, 0, forward, 0); }},
    };
    pipe->throws = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Emptied for each entry, so the comparison below also proves that the exception is
        // reported exactly once.
        lib.reports.clear();
        EXPECT_EQ(c.call(), -115);
        EXPECT_EQ(lib.reports, std::vector<int>{kCppExceptionCode});
        EXPECT_TRUE(pipe->Has(std::string("E:Error in ") + c.entry));
        EXPECT_TRUE(HasLine(rig.Trace(), std::string(" Caught ERROR in ") + c.entry));
    }
    EXPECT_TRUE(scanner->windows.empty());
    EXPECT_EQ(scanner->sends, 0);
}

// ---- set window ----

TEST_F(PipelineIoTest, AShortWindowTravelsPaddedThroughThePipelineToTheScanner) {
    std::vector<uint8_t> window(80, 0);
    window[33] = 5;
    ASSERT_EQ(Pipral_scanSetWindow(1, window.data(), 80), 0);
    EXPECT_EQ(pipe->given.size(), 100u) << "padded to the pipeline's maximum";
    ASSERT_EQ(scanner->windows.size(), 1u);
    const std::vector<uint8_t>& sent = scanner->windows[0];
    ASSERT_EQ(sent.size(), 100u);
    EXPECT_EQ(sent[0], 0x77) << "the pipeline's window, not the client's";
    EXPECT_EQ(sent[99], 0);
    EXPECT_EQ(Rec().iLightCycleMode, 0);
    // The 80 client bytes end before the light-cycle fields at 83, 84 and 88. The padding leaves
    // these at 0, and the record still gets one cycle, not none.
    EXPECT_EQ(Rec().iNrCycles, 1);
    EXPECT_EQ(Rec().iCycleSkipMask, 0u);
    EXPECT_TRUE(pipe->Has("scanSetWindow in FW"));
}

TEST_F(PipelineIoTest, LightCycleFieldsAreStoredEvenWhenTheScannerIsNotReady) {
    std::vector<uint8_t> window(100, 0);
    // Byte 83 is the light-cycle mode, byte 84 the number of cycles and byte 88 the cycle skip
    // mask, as the record shows afterwards.
    window[83] = 3;
    window[84] = 2;
    window[88] = 1;
    Rec().iSimulated = 0;
    // With the record no longer marked as simulated and its reads failing, the scanner does not
    // become ready. The fields are stored before that is found out, and the pipeline would be
    // asked only after it.
    scanner->readResult = -115;
    EXPECT_NE(Pipral_scanSetWindow(1, window.data(), 100), 0);
    EXPECT_EQ(Rec().iLightCycleMode, 3);
    EXPECT_EQ(Rec().iNrCycles, 2);
    EXPECT_EQ(Rec().iCycleSkipMask, 1u);
    EXPECT_TRUE(pipe->given.empty()) << "the pipeline is not asked";
    EXPECT_EQ(static_cast<int>(scanner->windows.size()), 0);
}

// A window of a light-cycle scanner: the lamp position from the status, the
// mode's calibration loaded once per mode and lamp position, and the first
// scanned cycle's light-cycle data to the scanner before the window; a lamp
// position that cannot be read stops only a window that sends no such data.
TEST_F(PipelineIoTest, ALightCycleWindowLoadsTheModeAndSendsItsData) {
    Rec().bLightCycleSupport = true;
    scanner->status.assign(98, 0);
    scanner->status[28] = 98;
    scanner->status[97] = 1;
    std::vector<uint8_t> window(100, 0);
    window[33] = 5;
    window[83] = 3;
    window[84] = 1;
    ASSERT_EQ(Pipral_scanSetWindow(1, window.data(), 100), 0);
    EXPECT_EQ(Rec().iLampPosition, 1);
    EXPECT_EQ(Rec().iLoadedLightCycleMode, 3) << "the mode's flash files were asked for";
    EXPECT_EQ(Rec().iLoadedLampPosition, 1);
    // Taken after the first window, so the writes that came with loading the mode do not count
    // below.
    const int writesBefore = scanner->writes;
    // The data set now holds light-cycle data: the next window sends it.
    std::vector<uint8_t> block(1000, 0);
    // The first two bytes give the size, high byte first: 00 0C is the size=12 in the expected log
    // line. Mode 3 and lamp position 1 must match the window and the status, or this data would
    // not be the one looked up.
    block[1] = 12;
    ASSERT_EQ(static_cast<int>(Set().SetLightCycleModeData(block.data(), 3, 1)), 0);
    ASSERT_EQ(Pipral_scanSetWindow(1, window.data(), 100), 0);
    EXPECT_EQ(scanner->writes, writesBefore + 1) << "WRITE BUFFER 0x30";
    EXPECT_TRUE(pipe->Has("LCMD to scanner, dpi=" + std::to_string(Set().GetAppliedMode()) +
                          ", lightCycleMode=3, currentLampPosition=1, size=12"));
    EXPECT_EQ(scanner->windows.size(), 2u);
    // A status record that cannot say the lamp position leaves it unknown;
    // the light-cycle data still go to the scanner and the window follows.
    scanner->status[28] = 40;
    EXPECT_EQ(Pipral_scanSetWindow(1, window.data(), 100), 0);
    EXPECT_EQ(Rec().iLampPosition, 255);
    EXPECT_TRUE(pipe->Has("Error reading lamp position 9730"));
    EXPECT_EQ(scanner->windows.size(), 3u);
    // Right after an analogue offset adjustment no light-cycle data are sent:
    // then the unknown lamp position fails the window before it reaches the
    // scanner.
    ::g_bAnalogOffsetAdjusted = true;
    const int writes = scanner->writes;
    // The status still hides the lamp position, as in the window before. The result differs only
    // because the flag suppresses the light-cycle data.
    EXPECT_EQ(Pipral_scanSetWindow(1, window.data(), 100), 9730);
    ::g_bAnalogOffsetAdjusted = false;
    EXPECT_EQ(scanner->writes, writes);
    EXPECT_EQ(scanner->windows.size(), 3u);
    scanner->status.clear();
    Rec().bLightCycleSupport = false;
}

TEST_F(PipelineIoTest, RefusedWindows) {
    struct Case {
        int length;
        bool pipelineAsked;
    };
    // Beyond the pipeline's maximum the pipeline refuses; beyond the window
    // buffer the driver refuses before anything changes.
    const Case cases[] = {{120, true}, {257, false}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        pipe->given.clear();
        // A marker for "unchanged": a window that gets as far as the pipeline replaces it with its
        // own byte 83, which is 0, and one refused earlier leaves the 9.
        Rec().iLightCycleMode = 9;
        // The trace keeps growing from row to row, so the dumps are counted as a difference.
        const size_t dumpsBefore = Count(rig.Trace(), " SetWindow: (length = ");
        std::vector<uint8_t> window(static_cast<size_t>(c.length), 0);
        EXPECT_EQ(Pipral_scanSetWindow(1, window.data(), c.length), 2);
        EXPECT_EQ(scanGetLastAsc(h), 0x2602);
        EXPECT_EQ(!pipe->given.empty(), c.pipelineAsked);
        EXPECT_EQ(Rec().iLightCycleMode, c.pipelineAsked ? 0 : 9);
        EXPECT_TRUE(pipe->Has("E:Error: invalid parameter received in setWindow"));
        EXPECT_TRUE(pipe->Has("E:Error: in scanSetWindow"));
        EXPECT_EQ(Count(rig.Trace(), " SetWindow: (length = ") - dumpsBefore, 2u) << "the window is dumped twice";
    }
    EXPECT_EQ(static_cast<int>(scanner->windows.size()), 0);
}

TEST_F(PipelineIoTest, TheScannerRefusesTheWindow) {
    scanner->setWindowResult = 2;
    scanner->scanSetLastAsc(1, 0x2400);
    std::vector<uint8_t> window(100, 0);
    EXPECT_EQ(Pipral_scanSetWindow(1, window.data(), 100), 0x2400) << "the scanner's sense code";
    EXPECT_TRUE(pipe->Has("scanSetWindow in FW"));
    EXPECT_TRUE(pipe->Has("E:Error: in g_pScanner->scanSetWindow"));
}

// ---- through the ordinary entries: the library's driver offers the routes ----

TEST_F(PipelineIoTest, TheEntriesSetTheWindowAndSendThroughThePipeline) {
    std::vector<uint8_t> window(80, 0);
    window[33] = 5;
    ASSERT_EQ(scanSetWindow(h, window.data(), 80), 0);
    ASSERT_EQ(scanner->windows.size(), 1u);
    EXPECT_EQ(scanner->windows[0][0], 0x77) << "the pipeline's window went to the scanner";
    std::vector<uint8_t> tooLong(257, 0);
    EXPECT_NE(scanSetWindow(h, tooLong.data(), 257), 0);
    EXPECT_EQ(scanner->windows.size(), 1u) << "a window over 256 bytes never reaches the scanner";
    // the gamma table is the pipeline's; a type it does not know goes on
    std::vector<uint8_t> gamma(512, 1);
    EXPECT_EQ(scanSend(h, gamma.data(), 512, 0x03, 0), 0);
    EXPECT_EQ(pipe->gamma, 5121);
    // The gamma table is answered completely by the pipeline, so the counter stays at 0 until type
    // 0x99 is passed on below.
    EXPECT_EQ(scanner->sends, 0);
    uint8_t other = 1;
    EXPECT_EQ(scanSend(h, &other, 1, 0x99, 1), 0);
    EXPECT_EQ(scanner->sends, 1);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
