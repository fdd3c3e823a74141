// The light profiles and patch values kept in the scanner: reading them, the
// upload with its preparation, the patch and reference values, the flash save
// and the gain/offset log, on the scripted stand-in library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BasicCalRig.h"
#include "Sharedstate/Logger.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/DiagCapture.h"

namespace basiccaltest {
namespace {

namespace fs = std::filesystem;
using Calibration = CPCAidedBasicCalibration;

// The hook in SetUp answers this buffer id, and ProfileWrites filters on it. In the flash save it
// is the "58" among the steps.
constexpr int kProfile = 58;

// The byte a scanner part answers: its offset word and pixel mixed.
uint8_t Pattern(int offset, int i) { return static_cast<uint8_t>((offset >> 16) * 50 + ((offset >> 8) & 0xFF) * 20 + (offset & 0xFF) * 5 + i + 1); }

// The rig is set to two cameras of six pixels, so one kind of a profile takes 12 bytes: bytes 0 to
// 5 are camera A, bytes 6 to 11 camera B. The expected sizes and offsets in the tests follow from
// these two numbers.
class ScannerProfilesTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        SetCameraPixels(2, 6);
        // Returning -1 leaves other ids to the scripted buffers of the rig, so a test can still
        // fill m_scanner.buffers[151] or [156] while this hook is installed.
        m_scanner.readHook = [this](int id, int offset, int length, uint8_t* out) {
            if (id != kProfile)
                return -1;
            // Recorded before the scripted answer is looked up, so reads that fail are listed in
            // m_reads too.
            m_reads.push_back(offset);
            // An offset with an entry gives back that result and leaves the output bytes
            // untouched. An offset without one succeeds with the pattern, for example 0x10103,
            // byte 0: 50 + 20 + 15 + 0 + 1 = 86.
            if (const auto it = m_profileAnswer.find(offset); it != m_profileAnswer.end())
                return it->second;
            for (int i = 0; i < length; ++i)
                out[i] = Pattern(offset, i);
            return 0;
        };
    }
    // Keeps the order in which the writes were sent, so index 0 is camera A and index 1 camera B
    // after one upload. Tests that loop call TakeCommands first, otherwise the writes of the
    // previous pass would be counted as well.
    std::vector<Command> ProfileWrites() const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == kProfile)
                out.push_back(c);
        return out;
    }
    std::vector<int> m_reads;
    std::map<int, int> m_profileAnswer;  // offset word -> result
};

// ---------------------------------------------------------------- reading

TEST_F(ScannerProfilesTest, GrayScannerReadsOnlyTheGrayRecordAndKeepsTheColourRecords)
{
    SetColour(false);
    Calibration cal(&m_s, 1);
    // Marker contents whose sizes differ from the 12 bytes of a real profile, so that both
    // resizing and overwriting of a colour record would show.
    cal.m_ScannerProfiles[0].Kind[0] = {9, 8, 7};
    cal.m_ScannerProfiles[2].Kind[2] = {5};
    EXPECT_EQ(cal.ReadProfilesFromScanner(), 0);
    EXPECT_TRUE(cal.m_bScannerProfilesRead);
    EXPECT_EQ(cal.m_ScannerProfiles[0].Kind[0], (Bytes{9, 8, 7}));
    EXPECT_EQ(cal.m_ScannerProfiles[2].Kind[2], (Bytes{5}));
    // Three kinds (no calculation support), two cameras, channel byte 3.
    EXPECT_EQ(m_reads, (std::vector<int>{0x00003, 0x00103, 0x10003, 0x10103, 0x20003, 0x20103}));
    ASSERT_EQ(cal.m_ScannerProfiles[3].Kind[1].size(), 12u);
    // i / 6 is the camera and i % 6 its pixel. Index 7 is camera B, pixel 1, and must hold
    // Pattern(0x10103, 1) = 87.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(cal.m_ScannerProfiles[3].Kind[1][static_cast<size_t>(i)], Pattern(0x10003 + (i / 6) * 0x100, i % 6));
}

TEST_F(ScannerProfilesTest, ColourScannerReadsFourRecordsSizedWithTheirSpare)
{
    Calibration cal(&m_s, 1);
    EXPECT_EQ(cal.ReadProfilesFromScanner(), 0);
    // Four records times three kinds times two cameras make 24 reads.
    EXPECT_EQ(m_reads.size(), 4u * 3u * 2u);
    // The three colour records carry 1000 spare bytes behind the 12 profile bytes, the gray record
    // has none.
    for (int record = 0; record < 3; ++record)
        EXPECT_EQ(cal.m_ScannerProfiles[record].Kind[0].size(), 12u + 1000u);
    EXPECT_EQ(cal.m_ScannerProfiles[3].Kind[0].size(), 12u);
    // Blue kind 2 camera B lies behind camera A's six bytes.
    EXPECT_EQ(cal.m_ScannerProfiles[2].Kind[2][6], Pattern(0x20102, 0));
    // Index 12 is the first spare byte. It stays 0 because the two camera reads end at index 11.
    EXPECT_EQ(cal.m_ScannerProfiles[2].Kind[2][12], 0);
}

TEST_F(ScannerProfilesTest, MissingProfileEmptiesItsVectorWithoutFailing)
{
    SetColour(false);
    // Just camera A of kind 1 is reported missing, yet the whole vector of that kind ends up
    // empty, camera B's half included.
    m_profileAnswer[0x10003] = Calibration::kNoSuchProfile;
    Calibration cal(&m_s, 1);
    EXPECT_EQ(cal.ReadProfilesFromScanner(), 0);
    EXPECT_TRUE(cal.m_ScannerProfiles[3].Kind[1].empty());
    // A missing profile is no calibration failure, but the flag stays false, and with it false
    // SaveCalibrationValuesToFLASH sends nothing.
    EXPECT_FALSE(cal.m_bScannerProfilesRead);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    EXPECT_EQ(cal.m_ScannerProfiles[3].Kind[2].size(), 12u);
}

TEST_F(ScannerProfilesTest, ReadFailureMarksTheCalibrationAndTheReadingGoesOn)
{
    SetColour(false);
    // Kind 1, camera B, mono: the error text below has to name this kind, colour and camera. The
    // return value reflects the last read, so the earlier failure is visible in
    // m_bCalibrationFailed and not in the result.
    m_profileAnswer[0x10103] = 0x4711;
    Calibration cal(&m_s, 1);
    EXPECT_EQ(cal.ReadProfilesFromScanner(), 0) << "the last read (kind 2) succeeded";
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    EXPECT_STREQ(cal.m_szErrorText,
                 "Basic Calibration failed while reading Lighth Profiles\nBlack Reference Profile\nColor = Mono\nCamera B");
    EXPECT_NE(std::find(m_reads.begin(), m_reads.end(), 0x20103), m_reads.end());
    EXPECT_GE(TraceReads(), 1u);
}

TEST_F(ScannerProfilesTest, CheckConditionIsReplacedByTheSenseCode)
{
    // Result 2 is the SCSI check condition, which says merely that sense data is waiting. The
    // cause is taken from there, so the caller gets lastAsc and not 2.
    m_profileAnswer[0x00000] = 2;
    m_scanner.lastAsc = Calibration::kNoSuchProfile;
    Calibration cal(&m_s, 1);
    // ReadScannerProfile gets a bare pointer without a length, so the vectors must have their size
    // before data() is passed on.
    cal.SetUpScannerProfileBuffers();
    EXPECT_EQ(cal.ReadScannerProfile(0, 0, cal.m_ScannerProfiles[0].Kind[0].data()), Calibration::kNoSuchProfile);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
}

TEST_F(ScannerProfilesTest, KindThreeOnlyWithCalculationSupport)
{
    Page(0xC1, 124) = 1;
    m_scanner.buffers[156] = {0, 0, 0, 0, 0, 0, 0, 6};
    SetColour(false);
    Calibration cal(&m_s, 1);
    EXPECT_EQ(cal.ReadProfilesFromScanner(), 0);
    // The last read is kind 3, camera B, mono. Without the support byte the gray scanner's reading
    // ends at 0x20103.
    EXPECT_EQ(m_reads.back(), 0x30103);
    EXPECT_EQ(cal.m_iScannerProfilePixels[0], 6);
}

TEST_F(ScannerProfilesTest, ProfileFileNames)
{
    struct Case {
        int kind, colour, resolution;
        const char* name;
    };
    // The names use colour 4 for gray, although the gray record has index 3. The resolution
    // appears in the name for 600, but is left out for 0, 1 and 2.
    for (const Case& c : {Case{1, 1, 0, "X_ScannerLPF_New_1_Green.con"},
                          Case{1, 1, 600, "X_ScannerLPF_New_600_1_Green.con"},
                          Case{0, 4, 1, "X_ScannerLPF_New_0_Gray.con"}, Case{3, 2, 2, "X_ScannerLPF_New_2_3_Blue.con"}})
        EXPECT_EQ(Calibration::LightProfileFileName("X", c.kind, c.colour, c.resolution), c.name);
}

TEST_F(ScannerProfilesTest, ProfileFilesFillTheVectorsAndBadFilesLeaveThemAlone)
{
    SetColour(false);
    const std::string prefix = m_root.sub("lpf");
    DiagCapture writer(&m_s);
    // Thirteen bytes, one more than two cameras of six pixels need, so that the cut to 12 can be
    // checked.
    const Bytes whole = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // ASSERT_EQ needs a function returning void, which this lambda is. A failed assertion leaves
    // the lambda but not the test.
    auto save = [&](int kind, const Bytes& data) {
        const std::string path = Calibration::LightProfileFileName(prefix.c_str(), kind, 4, 600);
        ASSERT_EQ(writer.DiagCapture_SaveConFile(data.data(), static_cast<int>(data.size()), path, &m_s, false, "TEST",
                                                 3, 255, false, false, 2, 100, 6, "v", "b", false),
                  1);
    };
    save(0, whole);
    save(1, Bytes(whole.begin(), whole.begin() + 11));  // shorter than the profile
    // Kind 2: no file. An empty file for a colour record of the gray scanner.
    std::ofstream(Calibration::LightProfileFileName(prefix.c_str(), 0, 0, 600)).close();
    Calibration cal(&m_s, 1);
    cal.m_ScannerProfiles[0].Kind[0] = {42};
    cal.LoadScannerProfilesFromFiles(prefix.c_str(), 600);
    // The longer file is cut to the profile's length. The shorter and the absent file leave a
    // vector of 12 zeros, with no part of the 11 bytes copied in.
    EXPECT_EQ(cal.m_ScannerProfiles[3].Kind[0], Bytes(whole.begin(), whole.begin() + 12));
    EXPECT_EQ(cal.m_ScannerProfiles[3].Kind[1], Bytes(12, 0));
    EXPECT_EQ(cal.m_ScannerProfiles[3].Kind[2], Bytes(12, 0));
    EXPECT_EQ(cal.m_ScannerProfiles[0].Kind[0], (Bytes{42}));
}

// ---------------------------------------------------------------- patch values

TEST_F(ScannerProfilesTest, PatchRecordLengthFollowsTheCameras)
{
    // Each camera takes 36 bytes, three rows of 12: 8 * 36 = 288, 4 * 36 = 144.
    for (const auto& [cameras, length] : {std::pair{8, 288}, std::pair{4, 144}, std::pair{1, 36}}) {
        SCOPED_TRACE(cameras);
        // Pixels are set for at most four cameras. The count itself is put into the page byte
        // afterwards, so that eight cameras can be tried too.
        SetCameraPixels(std::min(cameras, 4), 6);
        Page(0xC1, 19) = static_cast<uint8_t>(cameras);
        m_s.AttachHandle(100);
        TakeCommands();
        // Declared before cal, which keeps a pointer to it, so that it is destroyed after cal.
        CResults_BasicCalibration results;
        Calibration cal(&m_s, 1);
        cal.m_ptrResults = &results;
        cal.ReadAndCheckPatchValues();
        const auto reads = m_scanner.Of("readbuffer");
        const auto it = std::find_if(reads.begin(), reads.end(), [](const Command& c) { return c.b == 151; });
        ASSERT_NE(it, reads.end());
        EXPECT_EQ(it->length, length);
        EXPECT_EQ(it->offset, 0);
    }
}

TEST_F(ScannerProfilesTest, PatchValuesAre88FixedPointIntoTheResults)
{
    // Two cameras: white row, black row, second white row, 12 bytes each.
    Bytes record(72, 0);
    // Each row holds camera A's 12 bytes, then camera B's. Within the 12, red starts at byte 4,
    // green at 6 and mono at 10, two bytes each with the high byte first: 0x32 0x80 is 50 + 128 /
    // 256 = 50.5.
    record[12 + 4] = 0x32;  // white, camera B, red
    record[12 + 5] = 0x80;
    record[36 + 10] = 0x05;  // black, camera B (row 1), mono
    record[48 + 6] = 0x01;   // second white, camera A, green
    m_scanner.buffers[151] = record;
    CResults_BasicCalibration results;
    Calibration cal(&m_s, 1);
    cal.m_ptrResults = &results;
    // The index selects the row both in the results and in m_PatchValues. Row 1 belongs to 600
    // here.
    cal.m_iDpiModeIndex = 1;
    cal.ReadAndCheckPatchValues();
    EXPECT_DOUBLE_EQ(results.m_WhitePatchRight[1][1][0], 50.5);
    EXPECT_DOUBLE_EQ(results.m_BlackPatchRight[1][1][3], 5.0);
    EXPECT_DOUBLE_EQ(results.m_WhitePatchLeft[1][0][1], 1.0);
    EXPECT_EQ(results.m_Resolution[1], 600);
    // The raw record is kept beside the converted values. WritePatchValues sends these bytes back
    // to the scanner.
    EXPECT_EQ(Bytes(cal.m_PatchValues[1], cal.m_PatchValues[1] + 72), record);
    // Camera A's white patch (0) is below the start/stop limit.
    EXPECT_NE(cal.m_iErrorNo, 0);
}

TEST_F(ScannerProfilesTest, PatchReadFailureIsReturnedAndKept)
{
    // No results object is attached in this test: with a failed read the function has to return
    // before it stores any patch value.
    m_scanner.failBuffer[151] = 2;
    m_scanner.lastAsc = 0x2400;
    Calibration cal(&m_s, 1);
    EXPECT_EQ(cal.ReadAndCheckPatchValues(), 0x2400);
    EXPECT_EQ(cal.m_iErrorNo, 0x2400);
    EXPECT_TRUE(LoggedContaining("ReadAndCheckPatchValues ErrorNo = 0x2400"));
}

// ---------------------------------------------------------------- upload

class UploadTest : public ScannerProfilesTest {
protected:
    // Nothing is read from the scanner in these tests, so the pixel counts that the upload uses as
    // transfer lengths are set by hand. Picture saving is off, so an upload writes no profile file
    // unless a test switches it on.
    void SetUp() override
    {
        ScannerProfilesTest::SetUp();
        m_cal = std::make_unique<Calibration>(&m_s, 1);
        m_cal->m_iScannerProfilePixels[0] = 6;
        m_cal->m_iScannerProfilePixels[1] = 6;
        m_cal->m_bSaveSheetPictures = false;
        m_cal->SetOutputFolder(m_root.sub("out"));
        fs::create_directories(m_root.sub("out"));
        StepTexts().clear();
        m_cal->SetStepTextCallback([](const char* text) { StepTexts().push_back(text); });
    }
    // The callback is a lambda without a capture and cannot reach the fixture, so the texts live
    // in a static. They outlast a test, which is why SetUp clears them.
    static std::vector<std::string>& StepTexts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    // The table has four signed bytes per camera, indexed by camera * 4 + colour. It must be in
    // place before AttachHandle, the last step.
    void SetDisplacement(int8_t d)
    {
        Page(0xC6, 43) = 1;
        Bytes table(16, 0);
        table[4 + 1] = static_cast<uint8_t>(d);  // camera B, green
        m_scanner.lastRead[(255 << 16) | 3] = {0, table};
        m_s.AttachHandle(100);
    }
    // Commands that change the scanner (the inquiries the tests cause aside).
    std::vector<Command> Changes()
    {
        // TakeCommands empties the record, so a second call sees just what was sent in between.
        std::vector<Command> out;
        for (const Command& c : TakeCommands())
            if (c.op == "writebuffer" || c.op == "send")
                out.push_back(c);
        return out;
    }
    std::unique_ptr<Calibration> m_cal;
};

TEST_F(UploadTest, OffsetsAreKindCameraAndColourCode)
{
    struct Case {
        int kind, colour, code;
    };
    // Colours 0 to 2 are sent as they are, 4 becomes code 3 and 7 becomes code 0. Kind 3 with
    // colour 4 goes to 0x30003 for camera A and 0x30103 for camera B, the same words the reading
    // uses.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 2, 2}, Case{3, 4, 3}, Case{2, 7, 0}}) {
        SCOPED_TRACE(c.colour);
        TakeCommands();
        Bytes profile(12, 20);
        EXPECT_EQ(m_cal->WriteProfilesToScanner(c.kind, c.colour, profile.data()), 0);
        const auto writes = ProfileWrites();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].offset, c.kind * 65536 + c.code);
        EXPECT_EQ(writes[1].offset, c.kind * 65536 + 256 + c.code);
        EXPECT_EQ(writes[0].a, 1);
        EXPECT_EQ(writes[1].length, 6);
    }
}

TEST_F(UploadTest, DisplacementShiftsUnlessRestoring)
{
    SetDisplacement(3);
    const Bytes profile = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        TakeCommands();
        StepTexts().clear();
        m_cal->m_bSaveSheetPictures = true;
        // Restoring sends the bytes as they are and also suppresses the file and the step texts,
        // even though picture saving is on.
        m_cal->m_bUploadWithoutDisplacement = restore;
        const std::string file = std::string(m_cal->m_szOutputFolder) + "_ScannerLPF_New_0_Green.con";
        // Removed first, so that the file's existence later proves that this pass wrote it.
        fs::remove(file);
        Bytes data = profile;
        EXPECT_EQ(m_cal->WriteProfilesToScanner(0, 1, data.data()), 0);
        const auto writes = ProfileWrites();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].data, Bytes(profile.begin(), profile.begin() + 6)) << "camera A has displacement 0";
        if (restore) {
            EXPECT_EQ(writes[1].data, Bytes(profile.begin() + 6, profile.end()));
            EXPECT_TRUE(StepTexts().empty());
            EXPECT_FALSE(fs::exists(file));
        } else {
            // A positive displacement moves the profile to higher pixels.
            EXPECT_EQ(writes[1].data, (Bytes{0, 0, 0, 11, 12, 13}));
            EXPECT_EQ(StepTexts(), (std::vector<std::string>{file, file}));
            EXPECT_TRUE(fs::exists(file));
            EXPECT_TRUE(Logged("iCamera = 1  iColor = 1  iDisplacement = 3"));
        }
        EXPECT_EQ(data, profile) << "the table itself is not shifted";
    }
}

TEST_F(UploadTest, SixteenBitGainClipsLevelParts)
{
    struct Case {
        int type;
        Bytes part, sent;
    };
    // Bytes above 10: 12, 40, 200 and 60; sum 312, count 4: limit 156.
    for (const Case& c : {Case{2, {1, 12, 40, 200, 10, 60}, {1, 12, 40, 156, 10, 60}},
                          Case{2, {1, 2, 3, 10, 0, 10}, {1, 2, 3, 10, 0, 10}},
                          Case{7, {1, 12, 40, 255, 10, 254}, {1, 12, 40, 254, 10, 254}}}) {
        SCOPED_TRACE(c.type);
        SetType(c.type);
        m_s.AttachHandle(100);
        TakeCommands();
        m_cal->m_b16BitGain = true;
        m_cal->m_bUseReducedIntensityCheck = false;
        Bytes profile = c.part;
        profile.insert(profile.end(), c.part.begin(), c.part.end());
        EXPECT_EQ(m_cal->WriteProfilesToScanner(0, 0, profile.data()), 0);
        const auto writes = ProfileWrites();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].data, c.sent);
        // Other kinds are not clipped.
        TakeCommands();
        Bytes offsets = c.part;
        offsets.insert(offsets.end(), c.part.begin(), c.part.end());
        m_cal->WriteProfilesToScanner(2, 0, offsets.data());
        EXPECT_EQ(ProfileWrites()[1].data, c.part);
    }
}

TEST_F(UploadTest, MarkingPositions)
{
    // A comma or semicolon ends an entry, and an empty rest adds nothing. An entry that does not
    // start with a digit counts as position 0, while a number too long for 64 bits is dropped.
    // Eighteen nines still fit.
    EXPECT_EQ(Calibration::MarkingPositions("100,200;x300"), (std::vector<int64_t>{100, 200, 0}));
    EXPECT_EQ(Calibration::MarkingPositions(""), (std::vector<int64_t>{}));
    EXPECT_EQ(Calibration::MarkingPositions("7;"), (std::vector<int64_t>{7}));
    EXPECT_EQ(Calibration::MarkingPositions(std::string(200, '9') + ",5,"), (std::vector<int64_t>{5}));
    EXPECT_EQ(Calibration::MarkingPositions(std::string(18, '9') + ","), (std::vector<int64_t>{999999999999999999}));
}

TEST_F(UploadTest, MarkingsPutTheColoursValue)
{
    m_cal->m_bUseMarkings = true;
    m_cal->m_MarkingValue[1] = 0xAA;
    // Positions count through both cameras: 7 is camera B's pixel 7 - 6 = 1, and 2 is camera A's
    // pixel 2. The entry starting with x counts as 0, whatever its length, and marks camera A's
    // first pixel.
    m_cal->m_sProfileColorText[1] = "7,2;x11" + std::string(200, '1') + ",";
    Bytes profile(12, 5);
    EXPECT_EQ(m_cal->WriteProfilesToScanner(0, 1, profile.data()), 0);
    const auto writes = ProfileWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].data, (Bytes{0xAA, 5, 0xAA, 5, 5, 5}));
    EXPECT_EQ(writes[1].data, (Bytes{5, 0xAA, 5, 5, 5, 5}));
}

TEST_F(UploadTest, EmptyFirstCameraWritesNothing)
{
    // Camera B still has six pixels. An empty camera A alone is enough to skip the whole upload,
    // and the result is still 0.
    m_cal->m_iScannerProfilePixels[0] = 0;
    Bytes profile(12, 1);
    EXPECT_EQ(m_cal->WriteProfilesToScanner(0, 0, profile.data()), 0);
    EXPECT_TRUE(ProfileWrites().empty());
}

TEST_F(UploadTest, FailingTransferStopsWithTheErrorText)
{
    // failBuffer works by buffer id, so setting it beforehand would already fail camera A. Here it
    // is set when the write for kind 2, camera B, green arrives; the first write goes through.
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "writebuffer" && c.b == kProfile && c.offset == 0x20101)
            m_scanner.failBuffer[kProfile] = 2;
    };
    m_scanner.lastAsc = 0x2C01;
    Bytes profile(12, 1);
    EXPECT_EQ(m_cal->WriteProfilesToScanner(2, 1, profile.data()), 0x2C01);
    // The failing write is recorded as well, so both cameras' writes are counted.
    EXPECT_EQ(ProfileWrites().size(), 2u);
    EXPECT_TRUE(m_cal->m_bCalibrationFailed);
    EXPECT_STREQ(m_cal->m_szErrorText,
                 "Basic Calibration failed while saving Lighth Profiles\nBlack Reference Profile\nColor = Green\nCamera B");
    EXPECT_TRUE(Logged("PS = 48"));
}

TEST_F(UploadTest, PatchValuesOfTheCurrentResolution)
{
    m_cal->m_iDpiModeIndex = 2;
    // The whole row is filled, room for eight cameras of 36 bytes. With two cameras just the first
    // 72 may be sent.
    for (int i = 0; i < 288; ++i)
        m_cal->m_PatchValues[2][i] = static_cast<uint8_t>(i);
    EXPECT_EQ(m_cal->WritePatchValues(), 0);
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 151);
    EXPECT_EQ(writes[0].length, 72);
    EXPECT_EQ(writes[0].data, Bytes(m_cal->m_PatchValues[2], m_cal->m_PatchValues[2] + 72));
    // A result other than 2 is handed back unchanged, without a look at the sense code.
    m_scanner.failBuffer[151] = 0x1111;
    EXPECT_EQ(m_cal->WritePatchValues(), 0x1111);
    EXPECT_EQ(m_cal->m_iErrorNo, 0x1111);
}

TEST_F(UploadTest, ReferenceValues)
{
    struct Case {
        int type;
        bool valuesOnly;
        int qualifier;
        Bytes data;
    };
    // Values are rounded to the nearest whole number, halves upward: 208.5 becomes 209. Type 7
    // gets the black values in tenths, 8.7 as 87 and 24.6 as 246, with white unchanged. The flag
    // valuesOnly selects the qualifier, 38 or 36.
    for (const Case& c : {Case{2, true, 38, {219, 218, 209, 8, 9, 25}}, Case{2, false, 36, {219, 218, 209, 8, 9, 25}},
                          Case{7, true, 38, {219, 218, 209, 80, 87, 246}}}) {
        SCOPED_TRACE(c.type);
        SetType(c.type);
        m_s.AttachHandle(100);
        TakeCommands();
        const double white[3] = {218.6, 218.4, 208.5}, black[3] = {8.0, 8.7, 24.6};
        std::copy(white, white + 3, m_cal->m_dWhiteRefRgbBarCode);
        std::copy(black, black + 3, m_cal->m_dBlackRefRgbBarCode);
        EXPECT_EQ(m_cal->SendReferenceValues(c.valuesOnly), 0);
        const auto sends = m_scanner.Of("send");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].a, 253);
        EXPECT_EQ(sends[0].b, c.qualifier);
        EXPECT_EQ(sends[0].data, c.data);
    }
}

TEST_F(UploadTest, ReducedIntensityFailureWithSaveDontFailOnlyMarksIt)
{
    SetType(7);
    m_s.AttachHandle(100);
    for (bool saveDontFail : {true, false}) {
        SCOPED_TRACE(saveDontFail);
        // Both passes share m_cal, so the marks of the first pass have to be cleared before the
        // second.
        m_cal->m_bCalibrationFailed = false;
        m_cal->m_bReducedIntensityCheckFailed = false;
        m_cal->m_bUseReducedIntensityCheck = true;
        m_cal->m_bUseReducedIntensityCheck_SaveDontFail = saveDontFail;
        // Both cameras use pixels 1 to 5; camera A has a pixel far above its median.
        m_scanner.buffers[146] = {0, 1, 0, 6, 0, 1, 0, 6, 0, 0, 0, 0};
        // Camera A has a median of 200 and one pixel of 250, camera B is level. One outlier in one
        // camera is enough to set the mark.
        Bytes profile = {200, 200, 250, 200, 200, 200, 200, 200, 200, 200, 200, 200};
        TakeCommands();
        EXPECT_EQ(m_cal->WriteProfilesToScanner(0, 0, profile.data()), 0);
        EXPECT_EQ(ProfileWrites().size(), 2u) << "the upload goes on";
        EXPECT_TRUE(m_cal->m_bReducedIntensityCheckFailed);
        EXPECT_EQ(m_cal->m_bCalibrationFailed, !saveDontFail);
    }
}

TEST_F(UploadTest, FamilyGroupTwoFillsTheUnusedPixelsWithTheMean)
{
    Page(0xC1, 128) = 5;
    m_s.AttachHandle(100);
    m_cal->m_Pic.m_BiC[0] = 6;
    m_cal->m_Pic.m_BiC[1] = 6;
    // Items of buffer 235 by the number in their header: 2 and 4 the outer
    // sides (start, length), 6 the CIS of every camera (start, width).
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 235 || length < 2)
            return -1;
        const int item = out[1];
        std::memset(out + 2, 0, static_cast<size_t>(length - 2));
        if (item == 2 && length >= 6)
            out[5] = 2;  // start 0, stop 1
        if (item == 4 && length >= 6)
            out[3] = 4, out[5] = 2;  // start 4, stop 5
        if (item == 6 && length >= 10)
            out[3] = 0, out[5] = 3, out[7] = 1, out[9] = 2;  // camera B: start 1, stop 2
        return 0;
    };
    Bytes profile(12, 10);
    // The mean covers all 12 bytes, the unused ones included: (70 + 11 * 10) / 12 = 15. The stop
    // pixel is not filled, so the changed places are 0 for the first side, 6 + 4 = 10 for the
    // other and 6 + 1 = 7 for camera B's CIS.
    profile[0] = 70;  // sum 180: mean 15
    m_cal->FillUnusedProfilePixels(profile.data());
    EXPECT_EQ(profile, (Bytes{15, 10, 10, 10, 10, 10, 10, 15, 10, 10, 15, 10}));
}

// ---------------------------------------------------------------- flash

class FlashSaveTest : public UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        // Without this flag the save ends before its first transfer.
        m_cal->m_bScannerProfilesRead = true;
        Calibration::ResizeProfileRecord(m_cal->m_ScannerProfiles[0], 12 + 1000);
        // The label is exactly 32 characters and is copied without a terminator. The send must
        // carry these 32 bytes and no more.
        std::memcpy(m_cal->m_szFlashLabel, "LABEL-0123456789-0123456789-ABCD", 32);
    }
};

TEST_F(FlashSaveTest, HalfCameraOfZerosIsNotUploadedAndKindThreeNever)
{
    // Red kind 0: zeros in the first three bytes, then data. Red kind 1: data at once.
    m_cal->m_ScannerProfiles[0].Kind[0][3] = 9;
    // Half a camera is 6 / 2 = 3 bytes. The first value at index 3 leaves that half empty and kind
    // 0 is skipped, while a value at index 2 is enough to send kind 1 for both cameras.
    m_cal->m_ScannerProfiles[0].Kind[1][2] = 9;
    m_cal->m_ScannerProfiles[0].Kind[3][0] = 9;
    EXPECT_EQ(m_cal->SaveCalibrationValuesToFLASH(), 0);
    std::vector<int> offsets;
    for (const Command& c : ProfileWrites())
        offsets.push_back(c.offset);
    EXPECT_EQ(offsets, (std::vector<int>{0x10000, 0x10100}));
}

TEST_F(FlashSaveTest, WithoutProfilesNothingHappens)
{
    m_cal->m_bScannerProfilesRead = false;
    // A profile that would otherwise be uploaded, so that the flag alone accounts for the silence.
    m_cal->m_ScannerProfiles[0].Kind[0][0] = 9;
    TakeCommands();
    EXPECT_EQ(m_cal->SaveCalibrationValuesToFLASH(), 0);
    EXPECT_TRUE(Changes().empty());
}

TEST_F(FlashSaveTest, OrderOfTheSteps)
{
    Page(0xC6, 46) = 1;
    Page(0xC1, 124) = 1;
    m_s.AttachHandle(100);
    m_cal->m_ScannerProfiles[0].Kind[0][0] = 9;
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial);
        // Each pass gets its own log file. In a shared one the partial pass would find the lines
        // of the full pass.
        SetLogFile(m_root.sub(partial ? "partial.log" : "full.log"));
        m_log = m_root.sub(partial ? "partial.log" : "full.log");
        TakeCommands();
        m_cal->m_bPartialCalibration = partial;
        EXPECT_EQ(m_cal->SaveCalibrationValuesToFLASH(), 0);
        std::vector<std::string> steps;
        for (const Command& c : TakeCommands()) {
            if (c.op == "writebuffer" && (c.b == 7 || c.b == 58 || c.b == 62 || c.b == 229))
                steps.push_back(std::to_string(c.b));
            if (c.op == "send" && c.a == 253 && c.b == 34) {
                steps.push_back("label");
                EXPECT_EQ(std::string(c.data.begin(), c.data.end()), "LABEL-0123456789-0123456789-ABCD");
            }
        }
        // The two 58 are the two cameras of red kind 0. The label follows the profiles and 229
        // comes last. A partial calibration sends the same sequence and differs just in leaving
        // out the two log lines.
        EXPECT_EQ(steps, (std::vector<std::string>{"7", "7", "58", "58", "62", "label", "229"}));
        const auto lines = LogLines();
        const auto save = std::find(lines.begin(), lines.end(), "SaveCalibrationValuesToFLASH");
        const auto done = std::find(lines.begin(), lines.end(), "PCAidedBasicCalibration DONE");
        if (partial) {
            EXPECT_EQ(save, lines.end());
            EXPECT_EQ(done, lines.end());
        } else {
            ASSERT_NE(save, lines.end());
            ASSERT_NE(done, lines.end());
            EXPECT_LT(save, done);
        }
    }
}

TEST_F(FlashSaveTest, RefusedCommitIsReported)
{
    m_cal->m_ScannerProfiles[0].Kind[0][0] = 9;
    m_scanner.sendResult = 0x2600;
    EXPECT_EQ(m_cal->SaveCalibrationValuesToFLASH(), 0x2600);
    EXPECT_FALSE(Logged("PCAidedBasicCalibration DONE"));
}

TEST_F(FlashSaveTest, FailingUploadEndsTheSave)
{
    m_cal->m_ScannerProfiles[0].Kind[0][0] = 9;
    m_scanner.failBuffer[kProfile] = 0x1234;
    EXPECT_EQ(m_cal->SaveCalibrationValuesToFLASH(), 0x1234);
    // The label is a send too, so a failed profile upload must end the save before the label is
    // reached.
    EXPECT_TRUE(m_scanner.Of("send").empty());
}

TEST_F(FlashSaveTest, DialogSave)
{
    SetDisplacement(3);
    // Index 6 is camera B's first pixel, which the last check looks for at place 0 of the second
    // write.
    m_cal->m_ScannerProfiles[0].Kind[0][6] = 9;
    // For types 7 and 8 the dialog's save returns success without changing anything in the
    // scanner.
    for (int type : {7, 8}) {
        SetType(type);
        m_s.AttachHandle(100);
        TakeCommands();
        EXPECT_EQ(m_cal->SaveCalibrationToFlashFromDialog(), 0);
        EXPECT_TRUE(Changes().empty());
    }
    SetType(2);
    m_s.AttachHandle(100);
    TakeCommands();
    // Camera A's first half has been all zeros so far, which would keep the profile from being
    // uploaded.
    m_cal->m_ScannerProfiles[0].Kind[0][0] = 9;
    EXPECT_EQ(m_cal->SaveCalibrationToFlashFromDialog(), 0);
    // The dialog's save sets the restore flag just for its own upload. Left on, it would switch
    // off the displacement of later uploads.
    EXPECT_FALSE(m_cal->m_bUploadWithoutDisplacement);
    const auto writes = ProfileWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].data[0], 9) << "no displacement from the dialog";
}

// ---------------------------------------------------------------- gain/offset log

TEST_F(ScannerProfilesTest, GainOffsetLogInBothForms)
{
    for (bool gray : {false, true}) {
        SCOPED_TRACE(gray);
        Page(0xC4, 11) = gray ? 1 : 0;
        m_s.AttachHandle(100);
        // Groups of (offset, gain), big-endian: group k = (k, 100 + k).
        Bytes area(128, 0);
        // A colour camera takes six groups, an even and an odd one for each of three colours, so
        // camera B's green pair starts at 6 + 2 = 8. The gray pairs follow behind the 24 colour
        // groups, camera B's at 24 + 2 = 26.
        for (int k = 0; k < 32; ++k) {
            area[4 * k + 1] = static_cast<uint8_t>(k);
            area[4 * k + 3] = static_cast<uint8_t>(100 + k);
        }
        m_scanner.buffers[56] = area;
        Calibration cal(&m_s, 0);
        cal.SetOutputFolder(m_root.sub(gray ? "g" : "c"));
        fs::create_directories(m_root.sub(gray ? "g" : "c"));
        cal.SaveGainOffsetLog();
        EXPECT_TRUE(Logged("Offset/Gain       Even      Odd   "));
        // Camera B, green: groups 8 and 9.
        EXPECT_TRUE(Logged("Cam B ( Green )     8/108      9/109"));
        EXPECT_EQ(Logged("Cam B ( Gray  )    26/126     27/127"), gray);
        // Group 31 belongs to the gray part, so on the colour scanner its entry stays 0 although
        // the buffer has data there.
        EXPECT_EQ(cal.m_OffsetTable[31], gray ? 31 : 0);
        std::ifstream file(m_root.sub(gray ? "g/Primetune.ago" : "c/Primetune.ago"), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The file holds all offsets and then all gains, two bytes each: 4 * 32 = 128 bytes for
        // gray, 4 * 24 = 96 for colour. The gains therefore start at 2 * entries, and the second
        // one is 101.
        const size_t entries = gray ? 32 : 24;
        ASSERT_EQ(bytes.size(), 4 * entries);
        EXPECT_EQ(bytes[2], 1);                    // offset 1, little-endian
        EXPECT_EQ(bytes[2 * entries + 2], 101);    // then the gains
        EXPECT_EQ(bytes[2 * entries + 3], 0);
    }
}

}  // namespace
}  // namespace basiccaltest
