// The pipeline driver: recognition of pipeline scanners and their managers,
// the open of a pipeline scanner against a stand-in pipeline library with the
// real scanner data model, the open warnings and the teardown.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "fixed_pipral.h"
#include "QlnLowLevel.h"
#include "api/api_entries.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/simulation.h"
#include "platform/clock.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"

namespace qln::lowlevel::apitest {
namespace {

using pipedriver::ThePipelineDriver;

// A pipeline that keeps the real scanner data and line mask and records the
// driver's set-up.
class StandInPipral final : public FixedPipral {
public:
    // The collection gets its data set before the driver can ask for it through GetScannerRef; the
    // tests read it as data set 0.
    StandInPipral() { col.AddScannerData(nullptr, nullptr); }
    int Init(int bitModes, int, int, int, int) override {
        initBitModes = bitModes;
        ++inits;
        return initResult;
    }
    void Notify(int code) override { notes.push_back(code); }
    // The four overloads end in Line as one string of text and value, so tests compare complete
    // lines. A bool is written as 0 or 1.
    void Log(bool, const char* text) override { Line(text); }
    void Log(bool, const char* text, int value) override { Line(text + std::to_string(value)); }
    void Log(bool, const char* text, const char* value) override { Line(std::string(text) + value); }
    void Log(bool, const char* text, bool value) override { Line(text + std::to_string(value)); }
    void Line(const std::string& text) {
        lines.push_back(text);
        // The copy goes to StandInLibrary, where the text can still be read when the test has no
        // pipeline to ask, as after a failed open.
        if (allLines)
            allLines->push_back(text);
    }
    void SetScanPhysicalWidthAndDpiAllowed(bool allowed) override { widthAllowed = allowed; }
    // A void pointer carries no type, so the conversion to the interface must come first. The test
    // of the opened scanner compares the record with a pointer made by the same two casts.
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
    void Stop() override { ++stops; }
    // Type and bits are packed into one number: type 5 with 24 bits becomes 524, type 2 with 8
    // bits becomes 208.
    void AddBitModeAvailable(int type, int bits) override { bitModes.push_back(type * 100 + bits); }
    void WriteBitModeToUse(int type, int bits) override { used.push_back(type * 100 + bits); }
    int AddCalculations(const bool* add, int count) override {
        // Copied, so that the flags can be compared after the call has returned.
        calcs.assign(add, add + count);
        return 0;
    }
    int SetBufferSize(int bytes) override {
        bufferSize = bytes;
        return 0;
    }
    bool ApplyModeByIndex(int) override { return true; }
    bool IsScanPhysicalWidthAndDpiAllowed() override { return widthAllowed; }
    bool IsIdle() override { return idle; }
    // This and the setters below keep the last value they were given, so a test sees the final
    // setting and not how often it was made.
    int SetUseMode(int resolution) override {
        useMode = resolution;
        return 0;
    }
    int SetMaxScanBufferLength(int length) override {
        maxScanBuffer = length;
        return 0;
    }
    int SetPaddingAlignment(int, int, int alignment) override {
        padding = alignment;
        return 0;
    }
    int SetMinimumPadding(int, int, int pixels) override {
        minPadding = pixels;
        return 0;
    }
    int SetSetWindowSizes(int, int) override { return 0; }
    int SetSpeedRequirement(int, int, int speed) override {
        speedRequirement = speed;
        return 0;
    }

    // The whole line must match, so an expected text has to include any value appended by Log.
    bool HasLine(const std::string& text) const {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }

    pipral::CScannerDataCol col;
    pipral::CLineMask mask;
    std::vector<std::string> lines;
    std::vector<int> notes, bitModes, used;
    std::vector<bool> calcs;
    // Values that start at -1 tell a call with 0 from no call at all. The open is expected to set
    // minPadding to 0, which a start value of 0 could not prove.
    int initBitModes = -1, inits = 0, initResult = 0, stops = 0, bufferSize = 0, maxScanBuffer = 0, padding = 0,
        minPadding = -1, speedRequirement = 0;
    bool widthAllowed = false;
    // An opened pipeline counts as stopped until a test sets this to false.
    bool idle = true;
    int useMode = 0;
    std::vector<std::string>* allLines = nullptr;  // the library's record of every pipeline's lines
};

// Installed through SetPipralLibrary, this is where the driver gets its pipelines. It records the
// arguments of each creation and keeps every pipeline's lines, and its public fields let a test
// choose the host's answers before the open.
class StandInLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int local, int handle, void* scannerData, void*, eMemoryMode memoryMode,
                          uint32_t, CConfMgr* mgr, bool) override {
        ++created;
        // Entries are in order of creation: with one scanner and two duplicates, made[0] is the
        // scanner and made[1] and made[2] are the duplicates.
        made.push_back({local, handle, static_cast<int>(memoryMode), scannerData});
        lastManager = mgr;
        // The caller takes over the new object; last is a plain pointer to the newest one.
        last = new StandInPipral;
        last->allLines = &lines;
        return last;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override {
        calcMode = hostCalcMode;
        value = 0;
    }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 0; }
    void Log(bool, const char*) override {}
    // One setting is under the test's control. Every other key gets the caller's default, as if
    // the ini file did not contain it.
    int IniValue(const char* section, const char* key, int defaultValue) override {
        if (std::string(section) == "SCANNER" && std::string(key) == "DISABLE_PROCESSING")
            return disableProcessing;
        return defaultValue;
    }
    // Used in failure messages, to show what the pipelines logged.
    std::string AllLines() const {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
    struct Made {
        int local, handle, memoryMode;
        void* scannerData;
    };
    std::vector<Made> made;
    std::vector<std::string> lines;
    // With hostCalcMode at 0 the open is expected to record warning 5005; disableProcessing at 1
    // makes it register no calculation.
    int created = 0, hostCalcMode = 1, disableProcessing = 0;
    CConfMgr* lastManager = nullptr;
    // Read this only while that scanner is open, since the pipeline's life is in the driver's
    // hands.
    StandInPipral* last = nullptr;
};

// Declared ahead because the constructor of Pages needs it.
uint8_t ModeFlagsOf(int family);

// Writes the most significant byte first: 1200 (0x4B0) becomes 00 00 04 B0. The page must reach at
// least to at + 3.
void PutBE32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v >> 24);
    p[at + 1] = static_cast<uint8_t>(v >> 16);
    p[at + 2] = static_cast<uint8_t>(v >> 8);
    p[at + 3] = static_cast<uint8_t>(v);
}

// Inquiry pages of a pipeline scanner of a family, with the number of cameras
// of its model.
struct Pages {
    std::vector<uint8_t> c[8];
    // Indexed by page code, so 0xC1 gives c[1]. Codes outside 0xC0 to 0xC7 have no place.
    std::vector<uint8_t>& operator[](int code) { return c[code - 0xC0]; }

    // Builds a description that opens without an error for a family with a manager. Tests then
    // change single bytes to get the case they want, which keeps each case down to what it is
    // about.
    explicit Pages(uint8_t family, int cameras) {
        for (auto& p : c) {
            p.assign(255, 0);
            // The length byte counts what follows the four-byte header: 255 - 4 = 251.
            p[3] = 251;
        }
        auto& c1 = (*this)[0xC1];
        c1[8] = 1;
        // Together with the mode flags in byte 125 this makes HasSoftwareProcessingFirmware true.
        // Without it the open would have one more warning to record.
        c1[95] = 0x10;
        // The flags come from the family's own manager, so the page does not claim a resolution
        // the manager has no image area for.
        c1[124] = 1;
        c1[125] = ModeFlagsOf(family);
        c1[128] = family;
        // 8 << 20 is 8388608 bytes, above the 4194304 the driver is expected to cap the pipeline's
        // buffer to.
        PutBE32(c1, 24, 8u << 20);
        // 36 inches at 1200 dpi are 43200 pixels, the physical width expected after the open.
        PutBE32(c1, 28, 36 * 1200);
        PutBE32(c1, 61, 1200);
        // The 9600 in this page is the figure that GetReportedResolutionX is expected to turn into
        // a marketing resolution.
        auto& c2 = (*this)[0xC2];
        PutBE32(c2, 4, 1200);
        PutBE32(c2, 8, 50);
        PutBE32(c2, 12, 9600);
        PutBE32(c2, 20, 1200);
        PutBE32(c2, 24, 50);
        PutBE32(c2, 28, 9600);
        PutBE32((*this)[0xC3], 8, 1200);
        // Tests pass the manager's own camera count, so that the page and the manager agree.
        PutBE32((*this)[0xC5], 4, static_cast<uint32_t>(cameras));
        auto& c6 = (*this)[0xC6];
        // Bytes 8 to 13 are the six gain precisions. The design data test spoils bytes 10 and 13
        // of them.
        for (int i = 8; i < 14; ++i)
            c6[i] = 8;
        // A 0 here describes a Tx scanner, which the open refuses.
        c6[47] = 1;
        PutBE32(c6, 23, 36 * 1200);
    }

    // The open's page reads: 0xC1, 0xC0, 0xC7, then 0xC0 and 0xC1 again for
    // the recognition, then 0xC2 to 0xC6.
    void Script(testing::ScriptedTransport& t) {
        // The open makes one plain read before it asks for the first page, so this answer has to
        // be first in the script.
        t.Push({.op = "Read", .data = {10}});
        // The pages are copied into the script here. A byte changed after this call does not reach
        // the scanner.
        for (int code : {0xC1, 0xC0, 0xC7, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6})
            t.Push({.op = "InquiryPage", .data = (*this)[code]});
    }
};

// Camera-mode flags of the resolutions (300, 600, 1200) the family's manager
// has an image area for.
uint8_t ModeFlagsOf(int family) {
    auto mgr = pipral::CreateConfMgrForFamily(family);
    // Families without a manager still get one mode, bit 1 for 600 dpi, so that their open does
    // not fail for want of a mode.
    if (!mgr)
        return 0x02;
    uint8_t flags = 0;
    const int dpis[3] = {300, 600, 1200};
    for (int bit = 0; bit < 3; ++bit) {
        int s = 0, e = 0, l = 0;
        // Only the return value counts; the layout itself is not used. A family with areas at 600
        // and 1200 dpi gives 0x02 | 0x04 = 0x06.
        if (mgr->GetAreaLayout(dpis[bit], 0, pipral::eIM, &s, &e, &l))
            flags |= static_cast<uint8_t>(1u << bit);
    }
    return flags;
}

// Cameras the family's manager describes at 600 dpi.
int CamerasOf(int family) {
    auto mgr = pipral::CreateConfMgrForFamily(family);
    // A family without manager gives 0, which is why tests that divide work by camera check the
    // count first.
    return mgr ? mgr->GetNrCam() : 0;
}

// Runs the exported scanner entries against a scripted USB transport and the library above. The
// driver's records are global, so a test that writes to one directly, outside an open and close,
// must put the value back itself.
class PipelineDriverTest : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}, {"SCANNER-B", 2, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    StandInLibrary lib;
    void SetUp() override {
        // Installed before the library opens and removed after it has closed, so the driver can
        // reach it during the whole teardown. It is a member of the fixture and the driver must
        // not keep its address longer than that.
        SetPipralLibrary(&lib);
        g_bApplicationInControl = true;  // no special flash in these opens
        ASSERT_EQ(scanOpenLib(), 0);
        // Checks that the API uses this driver; otherwise the tests below would call one object
        // and the entries another.
        ASSERT_EQ(api::PipelineDriver(), &ThePipelineDriver());
    }
    void TearDown() override {
        scanCloseLib();
        // A global flag that SetUp changed, put back for whatever test runs next.
        g_bApplicationInControl = false;
        SetPipralLibrary(nullptr);
    }
    // Returns a reference into the global table, so it stays usable after the scanner is closed.
    api::ScannerPipelineRecord& Rec(int n) { return api::g_ScannerInfo[n]; }
    // Opens local scanner 1 (handle 100) without pipeline, so pages can be
    // read through the library.
    void OpenPlain() {
        ScriptPreparation(*rig.usb(), 0, 0);
        ASSERT_EQ(scanOpenScanner(100), 0);
    }
};

// Each row scripts pages 0xC0 and 0xC1 and checks four results: the return value, the type of the
// manager, the cleared warning and the trace line.
TEST_F(PipelineDriverTest, FamilyCodesChooseTheirManager) {
    OpenPlain();
    struct Case {
        uint8_t flag;
        uint8_t family;
        bool pipeline;
        // Separate from the pipeline flag, because a family can be recognised as a pipeline
        // scanner and still have no manager.
        const std::type_info* manager;  // null: no manager
        const char* line;
    };
    // Family 6 is a pipeline scanner without manager. Family 255 contradicts the flag in byte 124.
    // In the last row the flag is 0 and wins over family 28, which got a manager a few rows
    // earlier.
    const Case cases[] = {
        {1, 0, true, &typeid(pipral::CConfMgr_Pipral), "Opened a Pipral RV scanner (hScanner = 1)"},
        {1, 3, true, &typeid(pipral::CConfMgr_Cavrel_SUL), "Opened a Cavrel scanner (hScanner = 1)"},
        {1, 5, true, &typeid(pipral::CConfMgr_Nusset42), "Opened a Nusset 42 scanner (hScanner = 1)"},
        {1, 18, true, &typeid(pipral::CConfMgr_Drumel), "Opened a Drumel 18 scanner (hScanner = 1)"},
        {1, 27, true, &typeid(pipral::CConfMgr_Vorbel44), "Opened a Vorbel 36 scanner (hScanner = 1)"},
        {1, 28, true, &typeid(pipral::CConfMgr_Merrow36), "Opened a Merrow 36 scanner (hScanner = 1)"},
        {1, 42, true, &typeid(pipral::CConfMgr_MerrowV60), "Opened a Merrow CBV 60 scanner (hScanner = 1)"},
        {1, 55, true, &typeid(pipral::CConfMgr_Harrup44), "Opened a HARRUP 44 scanner (hScanner = 1)"},
        {1, 6, true, nullptr, "Opened a -not to be used- Kastel scanner (hScanner = 1)"},
        {1, 255, false, nullptr, "  In contradiction with GET_BYTE(buffer_C1, 124)"},
        {1, 20, false, nullptr, " Opened an unknown software scanner family (hScanner = 1)"},
        {1, 200, false, nullptr, " Opened an unknown software scanner family (hScanner = 1)"},
        {0, 28, false, nullptr, " Opened a -no software scanner- (hScanner = 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.family));
        // Any value but -1 will do: it shows that a successful recognition clears old warnings.
        Rec(1).errorSlots[0] = 77;
        // Recognition reads 0xC0 first and 0xC1 second, so the answers are pushed in that order.
        rig.usb()->Push({.op = "InquiryPage", .data = std::vector<uint8_t>(255, 0)});
        rig.usb()->Push({.op = "InquiryPage", .data = PageC1(c.flag, c.family)});
        uint8_t c0[255], c1[255], c7[255];
        EXPECT_EQ(ThePipelineDriver().CreateConfigurationManager(1, c0, c1, c7), c.pipeline);
        EXPECT_EQ(c1[128], c.family) << "the caller's page is read again";
        EXPECT_EQ(Rec(1).errorSlots[0], -1);
        if (c.manager) {
            ASSERT_TRUE(Rec(1).pConfMgr);
            // typeid gives the real class only for an object of a polymorphic type, not for a
            // pointer to it, hence the reference.
            const auto& manager = *Rec(1).pConfMgr;
            EXPECT_EQ(typeid(manager), *c.manager);
        } else {
            EXPECT_FALSE(Rec(1).pConfMgr);
        }
        EXPECT_TRUE(HasLine(rig.Trace(), c.line));
    }
}

TEST_F(PipelineDriverTest, AFailedPageReadLeavesTheRecordAlone) {
    OpenPlain();
    // A warning left from before must survive, because the record is changed only after the pages
    // have been read.
    Rec(1).errorSlots[0] = 5004;
    // One failed answer is enough: the first page read ends the recognition, and the trace names
    // 0xc0 and not 0xc1.
    rig.usb()->Push({.op = "InquiryPage", .result = -115});
    uint8_t c0[255], c1[255], c7[255];
    EXPECT_FALSE(ThePipelineDriver().CreateConfigurationManager(1, c0, c1, c7));
    EXPECT_EQ(Rec(1).errorSlots[0], 5004);
    EXPECT_TRUE(HasLine(rig.Trace(), " Error in scanInquiryPage : 0xc0"));
}

// Flags are added to one page step by step, so each check also shows which earlier flags have no
// effect on it.
TEST_F(PipelineDriverTest, InquiryHelpers) {
    std::vector<uint8_t> c1(255, 0);
    EXPECT_EQ(pipedriver::SpecialFlashInterfaceOf(c1.data()), 0);
    c1[126] = 0x20;
    EXPECT_EQ(pipedriver::SpecialFlashInterfaceOf(c1.data()), 1);
    // Bit 0x20 of byte 126 is still set from the step before, so this flag takes precedence and
    // the answer goes from 1 to 2.
    c1[159] = 0x10;
    EXPECT_EQ(pipedriver::SpecialFlashInterfaceOf(c1.data()), 2);
    EXPECT_FALSE(pipedriver::HasSoftwareProcessingFirmware(c1.data()));
    c1[95] = 0x10;
    EXPECT_FALSE(pipedriver::HasSoftwareProcessingFirmware(c1.data())) << "needs camera modes too";
    c1[125] = 1;
    EXPECT_TRUE(pipedriver::HasSoftwareProcessingFirmware(c1.data()));
}

TEST_F(PipelineDriverTest, AFourthOpenWarningIsDropped) {
    // The record has three places, filled in order. 5007 finds none free and must not replace an
    // earlier code.
    for (int code : {5004, 5005, 5006, 5007})
        ThePipelineDriver().AddPipelineError(3, code);
    EXPECT_EQ(Rec(3).errorSlots[0], 5004);
    EXPECT_EQ(Rec(3).errorSlots[1], 5005);
    EXPECT_EQ(Rec(3).errorSlots[2], 5006);
}

// The family is recognised but has no manager, so the open must stop before it creates a pipeline
// and must not leave the scanner counted as open.
TEST_F(PipelineDriverTest, AFamilyWithoutManagerIsRefusedAtOpen) {
    Pages pages(6, 2);
    pages.Script(*rig.usb());
    EXPECT_EQ(scanOpenScanner(100), -115);
    EXPECT_EQ(lib.created, 0) << "no pipeline without a manager";
    EXPECT_EQ(Rec(1).pSWScanner, nullptr);
    EXPECT_FALSE(Rec(1).pConfMgr);
    EXPECT_TRUE(HasLine(rig.Trace(), " Scanner 1 has no configuration manager for family 6; the scanner cannot be opened"));
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
}

TEST_F(PipelineDriverTest, ACisScannerOpensWithItsDescription) {
    // Taken from the manager and not written as a number, so that the test follows the family's
    // description.
    const int cameras = CamerasOf(3);
    ASSERT_GT(cameras, 0);
    Pages pages(3, cameras);
    // Added on top of the manager's flags, to prove that the mode is left out even though the
    // scanner reports it.
    pages[0xC1][125] |= 0x01;  // 300 dpi as well, which this family hides
    pages[0xC1][134] = 0x03;   // 24 and 48 bit colour
    pages[0xC4][56] = 0x83;   // line delay 3, reversed
    pages.Script(*rig.usb());
    // The host is asked during the open, so this has to be set before it.
    lib.hostCalcMode = 0;     // no SSE2: warning 5005
    ASSERT_EQ(scanOpenScanner(100), 0) << rig.Trace() << lib.AllLines();
    ASSERT_EQ(lib.created, 1);
    StandInPipral& pipe = *lib.last;
    auto& rec = Rec(1);
    EXPECT_EQ(rec.pSWScanner, &pipe);
    // The record and the pipeline must share one manager, not two of the same type.
    EXPECT_EQ(lib.lastManager, rec.pConfMgr.get());
    // Compared as void pointers, so the right side repeats the conversion made by GetScannerRef.
    EXPECT_EQ(rec.pScannerDataCol, static_cast<void*>(static_cast<pipral::IScannerDataCol*>(&pipe.col)));
    EXPECT_EQ(rec.errorSlots[0], 5005);
    EXPECT_EQ(rec.errorSlots[1], -1) << "the firmware allows software processing";
    EXPECT_EQ(rec.iSFInterface, 0);
    EXPECT_TRUE(rec.pDataRetrieverState);

    // Family 3 hides the 300 dpi mode.
    pipral::IScannerData* set = pipe.col.GetScannerData(0);
    std::vector<int> modes;
    for (int m = 0; m < set->GetNrModes(); ++m)
        modes.push_back(set->GetModeByIndex(m));
    std::vector<int> expectedModes;
    // Starts at bit 1 and asks the manager's flags again instead of the page, so the 300 dpi bit
    // added above is not expected.
    for (int bit = 1; bit < 3; ++bit)
        if (ModeFlagsOf(3) & (1u << bit))
            expectedModes.push_back(bit == 1 ? 600 : 1200);
    EXPECT_EQ(modes, expectedModes);

    EXPECT_EQ(set->GetNrCam(), cameras);
    EXPECT_EQ(pipe.mask.GetNrCam(), cameras);
    // Stitch limits of the manager's stitch area; outer edges 0.
    const int area = rec.pConfMgr->GetStitchArea(set->GetOpticalResolution());
    int left = -1, right = -1;
    set->GetStitchLimits(0, &left, &right);
    EXPECT_EQ(left, 0);
    // With a single camera its right side is an outer edge too, and the limit is 0 instead of the
    // stitch area.
    EXPECT_EQ(right, cameras > 1 ? area : 0);
    set->GetStitchLimits(cameras - 1, &left, &right);
    EXPECT_EQ(right, 0);
    // Last mode described is the maximum: line delay 3 lines, bit 7 set.
    EXPECT_EQ(set->GetMaxLineDelay(), 6);
    EXPECT_EQ(set->GetPhysicalWidth(), 36 * 1200);
    EXPECT_EQ(set->GetModeSupport(), pipral::eGrayAndColor);

    EXPECT_EQ(pipe.bufferSize, 4194304) << "capped";
    EXPECT_TRUE(pipe.HasLine("Changing scanner buffer size from 8388608 to 4194304 bytes"));
    // Bit modes are packed as type * 100 + bits: 524 and 548 are type 5 with 24 and 48 bits, and
    // 208 is type 2 with 8 bits.
    EXPECT_EQ(pipe.initBitModes, 1) << "48-bit colour registered";
    EXPECT_EQ(pipe.bitModes, (std::vector<int>{524, 548}));
    EXPECT_EQ(pipe.used, (std::vector<int>{524, 208}));
    EXPECT_EQ(pipe.maxScanBuffer, 6);
    EXPECT_EQ(pipe.minPadding, 0);
    // The expected flags come from the manager, so the test checks that the driver passes them on,
    // not which calculations the model has.
    bool expected[pipral::kNrCalcs] = {};
    rec.pConfMgr->GetApplicableCalculations(expected);
    EXPECT_EQ(pipe.calcs, std::vector<bool>(expected, expected + pipral::kNrCalcs));
    // The model's gray matching runs at run time: every data set knows it.
    ASSERT_TRUE(expected[pipral::eGM1] || expected[pipral::eGM2] || expected[pipral::eCM]);
    // Every data set of the collection is checked, because the matching flag is kept in each of
    // them separately.
    for (int d = 0; d < pipe.col.GetNrScannerData(); ++d)
        EXPECT_TRUE(pipe.col.GetScannerData(d)->GetHasMatchingCalc()) << d;
    EXPECT_TRUE(pipe.HasLine("Finished reading scanner design data"));
    EXPECT_TRUE(pipe.HasLine("No speed requirements for this scanner (scanOpenLib2)"));

    // A second open builds nothing.
    ASSERT_EQ(scanOpenScanner(100), 0);
    // No pages were scripted for the second open, and the same single pipeline serves both.
    EXPECT_EQ(lib.created, 1);
    // A weak pointer shows when the manager is gone without keeping it alive.
    std::weak_ptr<CConfMgr> manager = rec.pConfMgr;
    // Two opens need two closes. The checks that follow use rec, which lies in the global table,
    // and no longer touch pipe.
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(rec.pSWScanner, nullptr);
    EXPECT_TRUE(manager.expired()) << "the last close lets the manager go";
    EXPECT_EQ(rec.errorSlots[0], -1);
    EXPECT_TRUE(rec.pDataRetrieverState) << "kept for the next open";
}

// Each case spoils one fact of a good description. The driver notices it after the pipeline
// exists, so the test expects a creation and then a complete way back: no pipeline, no manager, no
// open count.
TEST_F(PipelineDriverTest, DesignDataErrorsFailTheOpenAndTheLibraryStaysUsable) {
    const int cameras = CamerasOf(3);
    struct Case {
        const char* name;
        int page;
        int byte;
        uint8_t value;
        const char* pipelineLine;
    };
    const Case cases[] = {
        {"load position 3", 0xC1, 11, 3, "Unknown center or side load value"},
        {"gain precision 8 8 0 8 8 0", 0xC6, 10, 0, "Unsupported gain precision in GetPixelGainPrecision"},
        {"gain precision 8 8 8 8 8 7", 0xC6, 13, 7, "Unexpected gain precision in GetPixelGainPrecision"},
        {"colour mode 3", 0xC1, 8, 3, "Unknown color mode"},
        {"Tx scanner", 0xC6, 47, 0, "Tx scanner: not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages(3, cameras);
        pages[c.page][static_cast<size_t>(c.byte)] = c.value;
        // This case needs two zeros: byte 10 is the third precision and byte 13 the sixth, which
        // gives 8 8 0 8 8 0.
        if (std::string(c.name) == "gain precision 8 8 0 8 8 0")
            pages[0xC6][13] = 0;
        pages.Script(*rig.usb());
        const int before = lib.created;
        EXPECT_EQ(scanOpenScanner(100), -115);
        // One more pipeline was made even though the open failed, so this error path has something
        // to take down.
        ASSERT_EQ(lib.created, before + 1);
        EXPECT_EQ(Rec(1).pSWScanner, nullptr);
        EXPECT_FALSE(Rec(1).pConfMgr);
        EXPECT_EQ(g_iScannerOpenCount[1], 0);
        EXPECT_TRUE(HasLine(rig.Trace(), " Error initializing SW-scanner"));
    }
    // Still usable: a good scanner opens afterwards.
    Pages good(3, cameras);
    // After five failed opens this shows that none of them left state behind that blocks the next.
    good.Script(*rig.usb());
    EXPECT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(scanCloseScanner(100), 0);
}

// The failure comes while the modes are being described, and the open must still end without an
// open scanner.
TEST_F(PipelineDriverTest, AModeThatCannotBeAddedFailsTheOpen) {
    // Resolution table: bit 1 (600 dpi) and bit 3, which the mode count
    // does not include: the second mode has no place.
    Pages pages(3, CamerasOf(3));
    auto& c1 = pages[0xC1];
    // 0x0A has bits 1 and 3 set.
    c1[125] = 0x0A;
    // The table holds two bytes for each bit from byte 135 on, high byte first. Bit 1 uses bytes
    // 137 and 138 for 600 (0x0258), bit 3 uses bytes 141 and 142 for 1200 (0x04B0).
    c1[135 + 2 * 1] = 600 >> 8;
    c1[136 + 2 * 1] = 600 & 0xFF;
    c1[135 + 2 * 3] = 1200 >> 8;
    c1[136 + 2 * 3] = 1200 & 0xFF;
    pages.Script(*rig.usb());
    EXPECT_EQ(scanOpenScanner(100), -115);
    EXPECT_TRUE(HasLine(rig.Trace(), " Error adding camera mode (1200 dpi) to DPP")) << rig.Trace();
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
}

TEST_F(PipelineDriverTest, StoredCalibrationIsReadAtOpen) {
    // The library's special-flash service reads the stored calibration (none
    // here: the scripted scanner stores nothing) and the scanner opens.
    g_bApplicationInControl = false;
    Pages pages(3, CamerasOf(3));
    pages.Script(*rig.usb());
    EXPECT_EQ(scanOpenScanner(100), 0) << rig.Trace();
    EXPECT_EQ(rig.Trace().find("is not part of this library"), std::string::npos);
    EXPECT_EQ(lib.created, 1);
    EXPECT_EQ(Rec(1).iSFVersion, 7);
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_FALSE(Rec(1).pConfMgr) << "the close let the manager go";
}

// The pages are scripted again in each pass because an open uses up its answers.
TEST_F(PipelineDriverTest, OpenAndCloseInALoopLeaveNothingBehind) {
    const int cameras = CamerasOf(3);
    for (int i = 0; i < 20; ++i) {
        Pages pages(3, cameras);
        pages.Script(*rig.usb());
        ASSERT_EQ(scanOpenScanner(100), 0);
        ASSERT_EQ(scanCloseScanner(100), 0);
    }
    // One pipeline for each pass: no open fell back on an earlier pipeline.
    EXPECT_EQ(lib.created, 20);
}

TEST_F(PipelineDriverTest, LibraryCloseTearsDownEveryPipeline) {
    const int cameras = CamerasOf(3);
    Pages pages(3, cameras);
    pages.Script(*rig.usb());
    ASSERT_EQ(scanOpenScanner(100), 0);
    std::weak_ptr<CConfMgr> manager = Rec(1).pConfMgr;
    ASSERT_FALSE(manager.expired());
    // The library close takes every pipeline down first; the open scanner
    // then keeps the library open.
    EXPECT_EQ(scanCloseLib(), -119);
    EXPECT_EQ(Rec(1).pSWScanner, nullptr);
    EXPECT_TRUE(manager.expired());
    // A scanner close keeps the retriever state for the next open; the library close drops it.
    EXPECT_EQ(Rec(1).pDataRetrieverState, nullptr);
    // The scanner can still be closed although its pipeline is already gone.
    EXPECT_EQ(scanCloseScanner(100), 0);
}

TEST_F(PipelineDriverTest, DisabledProcessingAddsNoCalculation) {
    // Set before the open, as the setting is read while the pipeline is built.
    lib.disableProcessing = 1;
    Pages pages(3, CamerasOf(3));
    pages.Script(*rig.usb());
    ASSERT_EQ(scanOpenScanner(100), 0);
    // The list still has its full length with every flag false, so the pipeline is told to add
    // nothing instead of not being called.
    EXPECT_EQ(lib.last->calcs, std::vector<bool>(pipral::kNrCalcs, false));
    EXPECT_TRUE(lib.last->HasLine("Bypassing all image processing because of ini file setting"));
    EXPECT_EQ(scanCloseScanner(100), 0);
}

// Readiness checks against a scripted scanner; waits run on the manual clock.
TEST_F(PipelineDriverTest, ScannerReadyWaitsFiveReadsASecond) {
    OpenPlain();
    // On the manual clock ten seconds of waiting take no real time, and the time that passed can
    // be checked exactly.
    plat::ScopedManualClock clock;
    const uint64_t start = clock.clock().NowMs();
    // The plain open may have read already, so calls are counted from here.
    const int before = rig.usb()->CallCount("Read");
    // Ten seconds at five reads a second are 50 waits, with one read before the first: 51 reads
    // and 50 * 200 = 10000 ms.
    for (int i = 0; i < 51; ++i)
        rig.usb()->Push({.op = "Read", .data = {2, '9'}});
    EXPECT_FALSE(pipedriver::CheckForScannerReady(1, 10));
    EXPECT_EQ(rig.usb()->CallCount("Read") - before, 51);
    EXPECT_EQ(clock.clock().NowMs() - start, 50u * 200u);

    // Ready on the third read.
    const int again = rig.usb()->CallCount("Read");
    for (int i = 0; i < 3; ++i)
        rig.usb()->Push({.op = "Read", .data = {static_cast<uint8_t>(i < 2 ? 2 : 6), static_cast<uint8_t>(i < 2 ? '9' : '1')}});
    EXPECT_TRUE(pipedriver::CheckForScannerReady(1, 10));
    EXPECT_EQ(rig.usb()->CallCount("Read") - again, 3);

    // State 5 cannot become ready.
    rig.usb()->Push({.op = "Read", .data = {5, '0'}});
    EXPECT_FALSE(pipedriver::CheckForScannerReady(1, 10));
}

TEST_F(PipelineDriverTest, StatusWaitGivesUpAfterFiftyRounds) {
    OpenPlain();
    plat::ScopedManualClock clock;
    // The first read and fifty more.
    for (int i = 0; i < 51; ++i)
        rig.usb()->Push({.op = "Read", .data = {2, '9'}});
    const uint64_t start = clock.clock().NowMs();
    // The limit is 50 waits of 200 ms, ten seconds on the clock, and then a failure and not an
    // endless loop.
    EXPECT_EQ(pipedriver::WaitForScannerStatus(1, "scanScan"), -115);
    EXPECT_EQ(clock.clock().NowMs() - start, 50u * 200u);
    // Either the unit or the paper ready ends the wait at once: after a
    // scan the unit is ready with the paper at its end.
    for (const auto& ready : std::vector<std::array<uint8_t, 2>>{{4, '0'}, {4, '2'}, {6, '9'}, {2, '1'}}) {
        SCOPED_TRACE(std::to_string(ready[0]) + " " + std::to_string(ready[1]));
        const int reads = rig.usb()->CallCount("Read");
        // One answer is scripted for each pair. In {6, '9'} the first byte alone must be enough
        // and in {2, '1'} the second, as 2 with '9' was the answer that kept the wait going above.
        rig.usb()->Push({.op = "Read", .data = {ready[0], ready[1]}});
        EXPECT_EQ(pipedriver::WaitForScannerStatus(1, "scanScan"), 0);
        EXPECT_EQ(rig.usb()->CallCount("Read") - reads, 1);
    }
    rig.usb()->Push({.op = "Read", .result = 2, .lastAsc = 0x0401});
    EXPECT_EQ(pipedriver::WaitForScannerStatus(1, "scanScan"), 2) << "the read's result";
    // Any value but 0 marks the record as simulated. It is set back at the end, because the record
    // is global.
    Rec(1).iSimulated = 3;
    const int reads = rig.usb()->CallCount("Read");
    EXPECT_EQ(pipedriver::WaitForScannerStatus(1, "scanScan"), 0);
    EXPECT_EQ(rig.usb()->CallCount("Read"), reads) << "a simulated scanner is not asked";
    Rec(1).iSimulated = 0;
}

// A client converting raw data sends nothing to the scanner: the wait
// before its commands returns at once, without a status read; the other
// scan modes wait as before.
int g_clientMode = 0;
TEST_F(PipelineDriverTest, StatusWaitIsSkippedWhileTheClientConverts) {
    OpenPlain();
    // The lambda captures nothing and reads g_clientMode, so the loop can change the mode without
    // setting the source again. It answers 0 for all scanners but number 1.
    pipedriver::SetScanModeSource({nullptr, nullptr, nullptr, [](int n) { return n == 1 ? g_clientMode : 0; }});
    for (const int mode : {2, 1, 0}) {
        SCOPED_TRACE("scan mode " + std::to_string(mode));
        g_clientMode = mode;
        EXPECT_EQ(pipedriver::ClientScanMode(1), mode);
        const int reads = rig.usb()->CallCount("Read");
        // An answer is pushed only when a read is expected. One left over in mode 2 would be taken
        // by the next mode's wait.
        if (mode != 2)
            rig.usb()->Push({.op = "Read", .data = {4, '0'}});
        EXPECT_EQ(pipedriver::WaitForScannerStatus(1, "scanScan"), 0);
        EXPECT_EQ(rig.usb()->CallCount("Read") - reads, mode == 2 ? 0 : 1);
    }
    // The source outlives the test, so it is removed here.
    pipedriver::SetScanModeSource({});
    EXPECT_EQ(pipedriver::ClientScanMode(1), 0) << "no source: combined";
}

// Callers take anything but 0 as "not ready": an idle pipeline is success,
// a busy pipeline or a running retriever after twenty polls a failure.
TEST_F(PipelineDriverTest, PipelineThatStaysBusyIsPolledTwentyTimesAndFails) {
    Pages pages(3, CamerasOf(3));
    pages.Script(*rig.usb());
    ASSERT_EQ(scanOpenScanner(100), 0);
    // Started after the open, so that just the polling below runs on it.
    plat::ScopedManualClock clock;
    EXPECT_EQ(pipedriver::CheckForPipralStopped(1), 0);
    EXPECT_TRUE(lib.last->HasLine("Pipral stopped and g_hDataRetriever stopped, ready now"));
    // The pipeline does not become idle by itself here, so every poll fails: 20 * 100 ms = 2000 ms
    // on the clock.
    lib.last->idle = false;
    const uint64_t start = clock.clock().NowMs();
    EXPECT_EQ(pipedriver::CheckForPipralStopped(1), -115);
    EXPECT_EQ(clock.clock().NowMs() - start, 20u * 100u);
    EXPECT_TRUE(lib.last->HasLine(
        "Error: Pipral not stopped and/or g_hDataRetriever not stopped, not ready. SHOULD NEVER OCCUR"));
    // The pipeline is idle again, which leaves the retriever flag as the one reason for the
    // failure that follows.
    lib.last->idle = true;
    ThePipelineDriver().SetDataRetrieverRunning(1, true);
    EXPECT_EQ(pipedriver::CheckForPipralStopped(1), -115) << "idle pipeline, retriever still running";
    EXPECT_TRUE(lib.last->HasLine("g_hDataRetriever not yet stopped"));
    ThePipelineDriver().SetDataRetrieverRunning(1, false);
    EXPECT_EQ(pipedriver::CheckForPipralStopped(1), 0);
    EXPECT_EQ(pipedriver::CheckForPipralStopped(2), 0) << "no pipeline";
    // The scan entry's wait agrees: an idle pipeline lets the scan go on.
    api::IPipelineScanRoutes* routes = api::PipelineScanRoutes();
    // The same condition is checked through the routes the scan entry uses, so that both give the
    // same answer for an idle and for a busy pipeline.
    ASSERT_NE(routes, nullptr);
    EXPECT_EQ(routes->WaitForPipelineStopped(1, nullptr), 0);
    lib.last->idle = false;
    EXPECT_EQ(routes->WaitForPipelineStopped(1, nullptr), -115);
    // Idle again before the close, so the teardown does not meet a busy pipeline.
    lib.last->idle = true;
    EXPECT_EQ(scanCloseScanner(100), 0);
}

TEST_F(PipelineDriverTest, CalibrationChecksReadTheScannersBuffers) {
    const int cameras = CamerasOf(3);
    // Stitching has one byte for each pair of neighbouring cameras. A single camera would leave
    // the buffer empty and the test without meaning.
    ASSERT_GT(cameras, 1);
    Pages pages(3, cameras);
    // With one mode the check reads one buffer, so one answer is enough for each call.
    pages[0xC1][125] = 0x02;  // one mode
    pages.Script(*rig.usb());
    ASSERT_EQ(scanOpenScanner(100), 0);
    // Starts as true so that the false below must come from the check.
    bool stitched = true;
    rig.usb()->Push({.op = "ReadBuffer", .data = std::vector<uint8_t>(static_cast<size_t>(cameras - 1), 0)});
    EXPECT_EQ(pipedriver::CheckStitching(1, stitched), 0);
    EXPECT_FALSE(stitched);
    std::vector<uint8_t> some(static_cast<size_t>(cameras - 1), 0);
    // One value that is not 0, in the last place, is enough to count as stitched, so the check has
    // to look at the whole buffer.
    some.back() = 3;
    rig.usb()->Push({.op = "ReadBuffer", .data = some});
    EXPECT_EQ(pipedriver::CheckStitching(1, stitched), 0);
    EXPECT_TRUE(stitched);
    rig.usb()->Push({.op = "ReadBuffer", .result = 2, .lastAsc = 0x2400});
    bool aligned = true;
    EXPECT_EQ(pipedriver::CheckAlignment(1, aligned), 2) << "a failed read is the result";
    EXPECT_EQ(scanCloseScanner(100), 0);
}

TEST_F(PipelineDriverTest, ReportedBinningFollowsTheModes) {
    Pages pages(3, CamerasOf(3));
    pages[0xC1][125] = 0x03;  // 300 dpi hidden by the family: one mode, 600 dpi
    pages.Script(*rig.usb());
    ASSERT_EQ(scanOpenScanner(100), 0);
    const int x = pipedriver::GetReportedResolutionX(1);
    EXPECT_EQ(x, Rec(1).pConfMgr->MatchDpiToMarketingDpi(9600));
    // 0x02 is bit 1, the 600 dpi mode; bit 0 is missing because the family hides 300 dpi.
    EXPECT_EQ(pipedriver::GetReportedBinningModes(1), 0x02);
    EXPECT_EQ(lib.last->useMode, 600);
    EXPECT_TRUE(pipedriver::IsBinningSupported(1, 600));
    EXPECT_TRUE(pipedriver::IsBinningSupported(1, 285));
    EXPECT_FALSE(pipedriver::IsBinningSupported(1, 300));
    EXPECT_FALSE(pipedriver::IsBinningSupported(1, 400));
    // 0x05 stands for 300 and 1200 dpi, which this scanner did not report, so a true answer for
    // 1200 can come only from the cached value.
    Rec(1).iReportedBinningModes = 0x05;
    EXPECT_TRUE(pipedriver::IsBinningSupported(1, 1200)) << "the cached value is used";
    EXPECT_EQ(scanCloseScanner(100), 0);
    // 255 and -1 mark the two values as not yet known, so the next open asks the new scanner.
    EXPECT_EQ(Rec(1).iReportedBinningModes, 255) << "the close resets the cache";
    EXPECT_EQ(Rec(1).iReportedResolutionX, -1);
}

TEST_F(PipelineDriverTest, AtacStateAndSmallHelpers) {
    OpenPlain();
    std::vector<uint8_t> status(28, 0);
    // The flag is bit 0x04 of the last of 28 bytes.
    status[27] = 0x04;
    rig.usb()->Push({.op = "Read", .data = status});
    EXPECT_TRUE(pipedriver::IsATACUp(1));
    // Every bit is set, so only the short length can make the answer false.
    rig.usb()->Push({.op = "Read", .data = std::vector<uint8_t>(27, 0xFF)});
    EXPECT_FALSE(pipedriver::IsATACUp(1)) << "27 bytes cannot tell";

    char text[64];
    // The input has the layout of ctime. Weekday and line end are dropped, and day, month and year
    // are put in the order 15/12-2026.
    EXPECT_TRUE(pipedriver::GetTimeStampTextFrom("Tue Dec 15 19:36:50 2026\n", text, sizeof text));
    EXPECT_STREQ(text, "15/12-2026 19:36:50");
    EXPECT_FALSE(pipedriver::GetTimeStampTextFrom("Tue Dec 15 19:36:50 20260000000000000000\n", text, sizeof text));
    EXPECT_STREQ(text, "no time stamp");
    // Uses the current time, so the text itself cannot be compared.
    EXPECT_TRUE(pipedriver::GetTimeStampText(text, sizeof text));

    // A search for 3 finds {3, 9, 3} and returns its middle value. A search for 2 finds nothing,
    // and value must keep its -1.
    Rec(1).lightCycleModes = {{1, 7, 1}, {3, 9, 3}};
    int value = -1;
    EXPECT_EQ(pipedriver::FindLightCycleMode(1, 3, value), 0);
    EXPECT_EQ(value, 9);
    value = -1;
    EXPECT_EQ(pipedriver::FindLightCycleMode(1, 2, value), 57356);
    EXPECT_EQ(value, -1);
    // Written directly into the global record, so it is emptied here for the next test.
    Rec(1).lightCycleModes.clear();
    for (int length : {0, 1, 2, 3, 6, 7, 8})
        EXPECT_EQ(pipedriver::IsValidScanDataLength(length), length == 1 || length == 2 || length == 6 || length == 7);
    EXPECT_STREQ(pipedriver::GlobalOrLocalText(5), "global");
    EXPECT_STREQ(pipedriver::GlobalOrLocalText(0), "local");
    uint32_t sums[4] = {};
    const uint8_t data[3] = {1, 2, 250};
    // The bytes are added to the sum with the given index: 1 + 2 + 250 = 253 in sums[2].
    pipedriver::LogSFVChecksum(1, 2, sums, 4, data, 3);
    EXPECT_EQ(sums[2], 253u);
    pipedriver::LogSFVChecksum(1, 9, sums, 4, data, 3);  // no place for it: nothing
}

// Simulated scanners and duplicate pipelines, through the exported entries.
class SimulationTest : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    StandInLibrary lib;
    void SetUp() override {
        SetPipralLibrary(&lib);
        ASSERT_EQ(simulateOpenLib(), 0);
    }
    void TearDown() override {
        // Expected to succeed, so each test has to close the scanners it opened.
        EXPECT_EQ(simulateCloseLib(), 0);
        SetPipralLibrary(nullptr);
    }
    api::ScannerPipelineRecord& Rec(int n) { return api::g_ScannerInfo[n]; }
};

// Each type must open, answer both kinds of inquiry and close again. The close has to free number
// 1, as the next type expects handle 101 as well.
TEST_F(SimulationTest, EverySimulatedTypeOpensAnswersAndCloses) {
    const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 25,
                         26, 27, 28, 29, 30, 33, 34, 35, 39, 40, 41, 42, 49, 50};
    for (int type : types) {
        SCOPED_TRACE(type);
        int h = -1;
        ASSERT_EQ(simulateOpenScanner(&h, type), 0);
        EXPECT_EQ(h, 101);
        ASSERT_TRUE(Rec(1).pConfMgr);
        EXPECT_EQ(Rec(1).iSimulated, type);
        EXPECT_TRUE(Rec(1).pSWScanner);
        uint8_t standard[96] = {};
        EXPECT_EQ(scanInquiry(h, standard, sizeof standard), 0);
        uint8_t page[255] = {};
        EXPECT_EQ(scanInquiryPage(h, page, sizeof page, 0xC1), 0);
        EXPECT_EQ(simulateCloseScanner(h), 0);
        EXPECT_FALSE(Rec(1).pConfMgr);
        EXPECT_EQ(Rec(1).pSWScanner, nullptr);
    }
    // Exactly one pipeline for each type in the list, so no open made a second or did without.
    EXPECT_EQ(lib.created, static_cast<int>(std::size(types)));
    // Searched in the whole trace after the loop, so one error in any type fails the test.
    EXPECT_EQ(rig.Trace().find(" Simulated scanner 1: "), std::string::npos)
        << "every type is described to its pipeline without error";
}

TEST_F(SimulationTest, SimulatedTypesChooseTheirOwnManagers) {
    struct Case {
        int type;
        const std::type_info* manager;
    };
    // Simulated types are numbered differently from the families in the inquiry pages: type 3
    // gives a Tormid 24 manager where family 3 gives a Cavrel one, and type 6 has a manager
    // although family 6 has none.
    const Case cases[] = {{1, &typeid(pipral::CConfMgr_Pipral)},
                          {3, &typeid(pipral::CConfMgr_Tormid24)},
                          {27, &typeid(pipral::CConfMgr_Vorbel36)},
                          {6, &typeid(pipral::CConfMgr_Nusset42)}};
    for (const Case& c : cases) {
        int h = -1;
        ASSERT_EQ(simulateOpenScanner(&h, c.type), 0);
        ASSERT_TRUE(Rec(1).pConfMgr);
        const auto& manager = *Rec(1).pConfMgr;
        EXPECT_EQ(typeid(manager), *c.manager);
        EXPECT_EQ(simulateCloseScanner(h), 0);
    }
}

TEST_F(SimulationTest, TypesWithoutManagerAreRefused) {
    for (int type : {0, 20, 36, 51}) {
        SCOPED_TRACE(type);
        // Set to 5 so that the -1 written by the failed call can be seen.
        int h = 5;
        const int rc = simulateOpenScanner(&h, type);
        // There are two kinds of refusal: 0 and 36 give -115, while 20 and 51 give 141. The trace
        // names 20 as unhandled.
        EXPECT_EQ(rc, (type == 0 || type == 36) ? -115 : 141);
        EXPECT_EQ(h, -1);
        EXPECT_FALSE(Rec(1).bOpened) << "the number stays free";
        EXPECT_FALSE(Rec(1).pConfMgr);
    }
    EXPECT_TRUE(HasLine(rig.Trace(), "Unhandled scanner to simulate: 20"));
    EXPECT_EQ(lib.created, 0);
}

TEST_F(SimulationTest, TwoSimulatedScannersGetOneAndTwo) {
    int first = -1, second = -1;
    ASSERT_EQ(simulateOpenScanner(&first, 3), 0);
    ASSERT_EQ(simulateOpenScanner(&second, 12), 0);
    EXPECT_EQ(first, 101);
    EXPECT_EQ(second, 2) << "no handle in the map: the local number";
    // Each scanner has its own manager; only duplicates share one.
    EXPECT_NE(Rec(1).pConfMgr, Rec(2).pConfMgr);
    EXPECT_EQ(simulateCloseScanner(second), 0);
    EXPECT_EQ(simulateCloseScanner(first), 0);
}

TEST_F(SimulationTest, DuplicatesGetTheirOwnPipelinesAndShareTheManager) {
    int h = -1;
    ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
    ASSERT_EQ(h, 101);
    int d1 = 0, d2 = 0, d3 = 0;
    ASSERT_EQ(OpenDuplicateScanner(h, &d1, 0), 0);
    ASSERT_EQ(OpenDuplicateScanner(h, &d2, 1), 0);
    // Duplicates lie 32 numbers apart. Scanner 1 has its duplicates at 33 and 65, and the handles
    // follow: 101 + 32 = 133 and 101 + 64 = 165.
    EXPECT_EQ(d1, 133);
    EXPECT_EQ(d2, 165);
    EXPECT_EQ(OpenDuplicateScanner(h, &d3, 0), -115) << "both slots taken";
    ASSERT_EQ(lib.made.size(), 3u);
    EXPECT_EQ(lib.made[1].local, 33);
    EXPECT_EQ(lib.made[1].handle, 133);
    EXPECT_EQ(lib.made[1].memoryMode, 1);
    EXPECT_EQ(lib.made[2].local, 65);
    EXPECT_EQ(lib.made[2].memoryMode, 2);
    EXPECT_EQ(lib.made[1].scannerData, Rec(1).pScannerDataCol) << "runs on the scanner's data";
    // A duplicate has its own pipeline but uses the manager and scanner data of its scanner, so it
    // must not outlive that scanner.
    EXPECT_NE(Rec(33).pSWScanner, Rec(1).pSWScanner);
    EXPECT_EQ(Rec(33).pConfMgr, Rec(1).pConfMgr);
    // The owners are the records 1, 33 and 65. Any copy held elsewhere would show up in this
    // count.
    EXPECT_EQ(Rec(1).pConfMgr.use_count(), 3);

    // A closed slot is used again with the same handle.
    EXPECT_EQ(CloseDuplicateScanner(d1), 0);
    EXPECT_EQ(Rec(33).pSWScanner, nullptr);
    // Closing one duplicate gives up its share and leaves the scanner and the other duplicate as
    // they are.
    EXPECT_EQ(Rec(1).pConfMgr.use_count(), 2);
    EXPECT_EQ(CloseDuplicateScanner(d1), -115) << "no open pipeline";
    ASSERT_EQ(OpenDuplicateScanner(h, &d3, 0), 0);
    EXPECT_EQ(d3, 133);

    // Closing the scanner takes its duplicates with it; nothing points at
    // the scanner's freed data afterwards.
    std::weak_ptr<CConfMgr> manager = Rec(1).pConfMgr;
    EXPECT_EQ(simulateCloseScanner(h), 0);
    EXPECT_EQ(Rec(33).pSWScanner, nullptr);
    EXPECT_EQ(Rec(65).pSWScanner, nullptr);
    EXPECT_EQ(Rec(33).pScannerDataCol, nullptr);
    EXPECT_TRUE(manager.expired());
}

TEST_F(SimulationTest, DuplicateRequestsThatAreRefused) {
    int h = -1;
    ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
    // A value no call here would return, so the check further down shows that refused requests
    // leave the output alone.
    int d = 7;
    EXPECT_EQ(OpenDuplicateScanner(150, &d, 0), -100) << "unregistered handle";
    EXPECT_EQ(OpenDuplicateScanner(h, &d, 2), -115) << "mode";
    EXPECT_EQ(OpenDuplicateScanner(5, &d, 0), -115) << "no open pipeline";
    EXPECT_EQ(OpenDuplicateScanner(40, &d, 0), -100) << "local number 32 or more";
    EXPECT_EQ(d, 7) << "untouched";
    EXPECT_EQ(CloseDuplicateScanner(150), -100);
    // Just the scanner's own pipeline: the requests were refused before one was created.
    EXPECT_EQ(lib.created, 1);
    // Still usable.
    EXPECT_EQ(simulateOpenDuplicateScanner(h, &d, 0), 0);
    // The duplicate's record carries the simulated type of its scanner.
    EXPECT_EQ(Rec(33).iSimulated, 3);
    EXPECT_EQ(simulateCloseDuplicateScanner(d), 0);
    EXPECT_EQ(simulateCloseScanner(h), 0);
}

TEST_F(SimulationTest, OpenAndCloseInALoopLeaveNothingBehind) {
    for (int i = 0; i < 20; ++i) {
        int h = -1, d = 0;
        ASSERT_EQ(simulateOpenScanner(&h, 13), 0);
        // The mode alternates between 0 and 1 from pass to pass.
        ASSERT_EQ(OpenDuplicateScanner(h, &d, i % 2), 0);
        // Every third pass closes the duplicate itself; in the others the scanner's close must
        // take it along. Both ways occur with both modes.
        if (i % 3 == 0) {
            ASSERT_EQ(CloseDuplicateScanner(d), 0);
        }
        ASSERT_EQ(simulateCloseScanner(h), 0);
    }
}

TEST_F(SimulationTest, OpeningTheSimulatedLibraryAgainTakesOpenPipelinesDown) {
    int h = -1, d = 0;
    ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
    ASSERT_EQ(OpenDuplicateScanner(h, &d, 0), 0);
    std::weak_ptr<CConfMgr> manager = Rec(1).pConfMgr;
    // Called with a scanner and a duplicate still open. Their handles are worthless afterwards and
    // are not closed.
    ASSERT_EQ(simulateOpenLib(), 0);
    EXPECT_TRUE(manager.expired());
    EXPECT_EQ(Rec(1).pSWScanner, nullptr);
    EXPECT_EQ(Rec(33).pSWScanner, nullptr);
    EXPECT_FALSE(Rec(1).bOpened);
    ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
    // Number 1 is free again, so the new scanner gets the same handle as before.
    EXPECT_EQ(h, 101);
    EXPECT_EQ(simulateCloseScanner(h), 0);
    EXPECT_EQ(g_pScanner, nullptr) << "the last simulated close removes the scanner object";
}

// Image reads of a simulated scanner end, as a scanner's do, after the lines
// of its window (rounded up at the vertical resolution) with sense 0x3B09;
// every scan starts the count again, and without a window they never end.
TEST_F(SimulationTest, ImageDataEndsAfterTheWindowsLines) {
    int h = -1;
    ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
    const int n = 1;
    ASSERT_NE(Rec(n).pConfMgr, nullptr);
    // A separate object that is called directly. It uses scanner number 1, so the scanner opened
    // above must stay open to provide the manager.
    pipedriver::CSimulateScanner scanner;
    // Ten bytes a line, so that byte counts can be read as line counts.
    ASSERT_EQ(scanner.SetExpectedBytesPerLine(n, 10), 0);
    std::vector<uint8_t> data(1000);
    // Reads with data type 0, the image data whose lines are counted.
    auto read = [&](int length, int& got) { return scanner.scanRead(n, data.data(), length, 0, 0, &got); };
    int got = -1;
    EXPECT_EQ(read(1000, got), 0);
    EXPECT_EQ(got, 1000) << "no window: lines without end";

    std::vector<uint8_t> window(72, 0);
    // Bytes 12 and 13 hold the resolution with the high byte first: 600 is 0x0258.
    window[12] = 600 >> 8;
    window[13] = 600 & 0xFF;  // 600 dpi down the page
    // 13 * 600 / 1200 = 6.5 lines, rounded up to 7, so a scan yields 70 bytes.
    window[29] = 13;          // 13/1200 inch: 6.5 lines, so 7
    ASSERT_EQ(scanner.scanSetWindow(n, window.data(), static_cast<int>(window.size())), 0);
    // The second pass proves that a new scan starts the count again without a new window.
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        ASSERT_EQ(scanner.scanScan(n, data.data(), 1), 0);
        // 45 bytes have room for four lines of 10, so 40 arrive and three lines remain.
        EXPECT_EQ(read(45, got), 0);
        EXPECT_EQ(got, 40) << "whole lines only";
        EXPECT_EQ(read(1000, got), 0);
        EXPECT_EQ(got, 30) << "the rest of the window";
        // The end is reported as result 2 with no bytes. A caller has to fetch the sense code to
        // tell it from another failure.
        EXPECT_EQ(read(1000, got), 2);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(scanner.scanGetLastAsc(n), 0x3B09);
        EXPECT_EQ(read(1000, got), 2) << "and stays ended";
    }
    int other = -1;
    // Data type 0x80 is no image data, so it still gives 40 bytes after the image has ended.
    EXPECT_EQ(scanner.scanRead(n, data.data(), 40, 0x80, 0, &other), 0) << "other reads are not counted";
    EXPECT_EQ(other, 40);

    // This window replaces the earlier one, so its limit of 7 lines no longer applies and a read
    // gives the full length again.
    ASSERT_EQ(scanner.scanSetWindow(n, window.data(), 20), 0);  // too short to hold a length
    ASSERT_EQ(scanner.scanScan(n, data.data(), 1), 0);
    EXPECT_EQ(read(1000, got), 0);
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(simulateCloseScanner(h), 0);
}

// Needs neither an opened library nor a scanner: these calls work on the object alone. A send
// keeps the sense code, and a scan clears it to 0.
TEST(SimulatedScannerObject, SenseCodeIsKeptUntilAScan) {
    pipedriver::CSimulateScanner scanner;
    EXPECT_EQ(scanner.scanSetLastAsc(1, 0x2400), 0);
    uint8_t data[4] = {};
    EXPECT_EQ(scanner.scanSend(1, data, 4, 0, 0), 0);
    EXPECT_EQ(scanner.scanGetLastAsc(1), 0x2400);
    EXPECT_EQ(scanner.scanScan(1, data, 4), 0);
    EXPECT_EQ(scanner.scanGetLastAsc(1), 0);
    // Starts at 9 to show that the search sets the index to 0 even though it finds no scanner.
    int index = 9;
    EXPECT_EQ(scanner.scanGetNextScanner(&index, nullptr, 1), -117);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(scanner.scanSpeedTest(1), -1);
    // An inquiry page is built from the scanner's manager, so a number without one is an error.
    EXPECT_EQ(scanner.scanInquiryPage(97, data, 4, 0xC1), -115) << "no manager for the number";
}

}  // namespace
}  // namespace qln::lowlevel::apitest
