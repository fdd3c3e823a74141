// The analysis object's construction, error slots, model constants,
// settings, the windows of the modes not measured, the layout and its log,
// and the value series.
#include <cmath>

#include "CameraAlignmentRig.h"
#include "fidello/TaskParamRecords.h"

namespace camaligntest {
namespace {

using qln::worker::CameraAdjustmentParamRecord;

// A new object reads as failed in all 24 slots (8 cameras x 3 sides), so a zone that was never
// searched cannot pass for a found one. Only after ReSet does 0 stand for no error, with -1
// marking positions not yet measured.
TEST_F(CamAlignTest, EverySlotReadsXNotFoundUntilAResetClearsItToZero)
{
    C3X x;
    for (int c = 0; c < 8; ++c)
        for (int s = 0; s < 3; ++s)
            ASSERT_EQ(x.m_eError[c][s], ERROR_3X_X_NOT_FOUND) << c << "," << s;
    // A nonzero last error is planted first, so the check for 0 below proves that ReSet clears it.
    x.m_eLastError = 4;
    x.ReSet();
    for (int c = 0; c < 8; ++c)
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(x.m_eError[c][s], 0);
            EXPECT_EQ(x.m_iRoughStart[c][s], -1);
            EXPECT_EQ(x.m_dSWU[c][s], -1.0);
        }
    EXPECT_EQ(x.m_eLastError, 0);
    EXPECT_TRUE(Logged("C3X::ReSet cleared errors"));
}

TEST_F(CamAlignTest, TheFirstErrorOfASlotWinsAndTheCallReturnsTheLastFirstError)
{
    C3X x;
    x.ReSet();
    struct Case {
        int code, camera, side, slotAfter, result;
    };
    // The rows share one object and depend on their order. After row three the last error is 4, so
    // row four, which meets the slot already holding 2, returns 4 and not the 2 in the slot or the
    // 3 passed in.
    const Case cases[] = {
        {2, 0, 0, 2, 2},  // empty slot takes it
        {3, 0, 0, 2, 2},  // taken slot keeps its first code
        {4, 1, 2, 4, 4},  // another slot: the last error follows
        {3, 0, 0, 2, 4},  // still the first code; result is the last first error
        {7, 2, 1, 7, 7},  // above 5: logged as unknown
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x.SetError(c.code, c.camera, c.side), c.result) << c.code;
        EXPECT_EQ(x.m_eError[c.camera][c.side], c.slotAfter);
    }
    EXPECT_TRUE(Logged("C3X::SetError camera 0, side 0: 2 ERROR_3X_K_NOT_FOUND"));
    EXPECT_TRUE(Logged("C3X::SetError camera 2, side 1: 7 ERROR_3X_UNKNOWN"));
    // A code refused because its slot is taken leaves no log entry either.
    EXPECT_FALSE(Logged("C3X::SetError camera 0, side 0: 3 ERROR_3X_SWU_NOT_FOUND"));
    // An index outside the slots changes nothing.
    EXPECT_EQ(x.SetError(2, 8, 0), 7);
}

TEST_F(CamAlignTest, ModelSettingsTakeTheFamilyConstantsAndTheRecordsSwitches)
{
    struct Case {
        int family;
        bool record;
        int useFloatingOap;
        bool floating;
    };
    // A switch of -1 is unset. Family 28 shows the difference between a missing record and an
    // unset one: without a record the family's own switch gives true, while a record with -1 turns
    // it off.
    const Case cases[] = {
        {28, false, -1, true},  // no record: the family's switch
        {28, true, -1, false},  // 28-30: the record decides, unset included
        {28, true, 1, true},
        {39, true, -1, false},  // 39 and later: only a set switch counts
        {39, true, 1, true},
        {40, true, -1, false},
        {17, true, 1, false},  // a family outside the table: nothing
    };
    for (const Case& c : cases) {
        C3X x;
        CameraAdjustmentParamRecord settings;
        settings.UseFloatingOap = c.useFloatingOap;
        if (c.record)
            x.m_ptrSettingsCameraAdjustment = &settings;
        x.ApplyModelSettings(c.family);
        EXPECT_EQ(x.m_bUseFloatingOap, c.floating) << c.family << " " << c.useFloatingOap;
    }
    C3X x;
    x.ApplyModelSettings(30);
    EXPECT_EQ(x.m_dEndCameraWidth_mm, 214.1);
    EXPECT_EQ(x.m_dMiddleCameraWidth_mm, 219.2);
    EXPECT_EQ(x.m_dEndTheoreticalWidth_mm, 8.400000000000006);
    // The constant is a distinct double slightly above 8.4. Together with the exact comparison
    // before it, this fails if someone rounds the value to 8.4.
    EXPECT_GT(x.m_dEndTheoreticalWidth_mm, 8.4);
    EXPECT_EQ(x.m_dMiddleTheoreticalWidth_mm, 13.5);
    EXPECT_EQ(x.m_dWidthTolerance_mm, 0.0);
    EXPECT_EQ(x.m_dLiftErrorCorrectionFactor, 0.0005);
    EXPECT_TRUE(x.m_bEndCamerasByInnerEdge);
    EXPECT_TRUE(x.m_bUseFloatingOap);
}

// SyncLimit works in both directions: a negative setting counts as unset and receives the object's
// 0.0008, while a set one such as 0.003 overwrites the object's value. The caller's record can
// therefore change.
TEST_F(CamAlignTest, SyncLimitGivesAnUnsetSettingTheObjectsValueAndTakesASetOne)
{
    C3X x;
    CameraAdjustmentParamRecord settings;
    x.m_ptrSettingsCameraAdjustment = &settings;
    settings.LiftErrorCorrectionFactor = -1.0;
    x.SyncLimit();
    EXPECT_EQ(settings.LiftErrorCorrectionFactor, 0.0008);
    EXPECT_EQ(x.m_dLiftErrorCorrectionFactor, 0.0008);
    settings.LiftErrorCorrectionFactor = 0.003;
    x.SyncLimit();
    EXPECT_EQ(x.m_dLiftErrorCorrectionFactor, 0.003);
}

TEST_F(CamAlignTest, TheCsvFolderIsTheRecordsTextOrElseItsDefaultFolder)
{
    struct Case {
        const char* what;
        const char* output;
        const char* text;
        const char* folder;
    } cases[] = {
        {"TextEmpty", "/runs/4711/", "", "/runs/4711/"},
        {"TextSet", "/runs/4711/", "/csv/here/", "/csv/here/"},
        {"BothEmpty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        C3X x;
        CameraAdjustmentParamRecord settings;
        settings.OutputFolder = c.output;
        settings.Text = c.text;
        x.m_ptrSettingsCameraAdjustment = &settings;
        EXPECT_EQ(x.DefaultFolder(), c.output);
        EXPECT_EQ(x.CsvFolder(), c.folder);
        // An empty CSV folder took the default one for good.
        EXPECT_EQ(settings.Text, c.folder);
        // Only Text is filled in by the fallback; the output folder itself is read and left alone.
        EXPECT_EQ(settings.OutputFolder, c.output);
    }
    // With no settings record linked, both calls must still return instead of following the
    // pointer.
    C3X unlinked;
    EXPECT_EQ(unlinked.DefaultFolder(), "");
    EXPECT_EQ(unlinked.CsvFolder(), "");
}

TEST_F(CamAlignTest, OtherModesAreWrittenOnlyWhenSomeButNotAllWereSaved)
{
    // Bits 0 to 2 enable three modes, and mode m has 300 << m dpi, which the saved resolutions
    // below follow.
    SetDpiModes(0x07);  // 300, 600, 1200 dpi
    SetCameras(2);
    struct Case {
        bool saved[3];
    };
    // With all modes saved there is nothing left to derive, and with none saved there is no source
    // to scale from. Both return 0 without writing windows (146) or the closing buffer 229.
    for (const Case& c : {Case{{true, true, true}}, Case{{false, false, false}}}) {
        C3X x;
        for (int m = 0; m < 3; ++m) {
            x.m_bStartStopSaved[m] = c.saved[m];
            x.m_iSavedDpi[m] = c.saved[m] ? 300 << m : -1;
        }
        m_scanner.commands.clear();
        EXPECT_EQ(x.WriteStartStopOfOtherModes(m_s), 0);
        EXPECT_TRUE(WritesTo(146).empty());
        EXPECT_TRUE(WritesTo(229).empty());
    }

    // Only the 600 dpi mode is saved, so the other two are scaled from its window 300..5366: half
    // gives 150..2683 at 300 dpi, double gives 600..10732 at 1200 dpi. The 600 dpi mode itself is
    // not written again.
    C3X x;
    x.m_bStartStopSaved[1] = true;
    x.m_iSavedDpi[1] = 600;
    for (int i = 0; i < 2; ++i) {
        x.m_iSavedStart[1][i] = 300;
        x.m_iSavedStop[1][i] = 5366;
    }
    m_scanner.commands.clear();
    EXPECT_EQ(x.WriteStartStopOfOtherModes(m_s), 0);
    // Per mode: the resolution (224), the windows (146), the zero stitch values (1).
    std::vector<std::pair<int, Bytes>> writes;
    for (const Command& c : m_scanner.commands)
        if (c.op == "writebuffer")
            writes.emplace_back(c.b, c.data);
    // Two modes with three writes each plus the closing 229 make at least 7. The assertion stops
    // the test here, because the indexed reads below would otherwise run past the vector.
    ASSERT_GE(writes.size(), 7u);

    // Each position is sent high byte first and followed by a 1: 2683 is 0x0A7B, so its bytes are
    // 0x0A, 0x7B, 1. Start and stop take 6 bytes per camera, repeated for the two cameras.
    const Bytes window300 = {0, 150, 1, 0x0A, 0x7B, 1, 0, 150, 1, 0x0A, 0x7B, 1};     // 150 / 2683
    const Bytes window1200 = {0x02, 0x58, 1, 0x29, 0xEC, 1, 0x02, 0x58, 1, 0x29, 0xEC, 1};  // 600 / 10732
    // The resolution must come before its windows. It is also sent high byte first: 0x012C is 300
    // and 0x04B0 is 1200.
    EXPECT_EQ(writes[0], (std::pair<int, Bytes>{224, {0x01, 0x2C}}));
    EXPECT_EQ(writes[1], (std::pair<int, Bytes>{146, window300}));
    EXPECT_EQ(writes[2].first, 1);
    EXPECT_EQ(writes[3], (std::pair<int, Bytes>{224, {0x04, 0xB0}}));
    EXPECT_EQ(writes[4], (std::pair<int, Bytes>{146, window1200}));
    EXPECT_EQ(writes[5].first, 1);
    EXPECT_EQ(writes.back().first, 229);
    for (const Bytes& stitch : {writes[2].second, writes[5].second})
        EXPECT_TRUE(std::all_of(stitch.begin(), stitch.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CamAlignTest, TheLayoutLogIsOneMessageOfSixLines)
{
    const int start[] = {74, 120, 130};
    const int stop[] = {5100, 5200, 5300};
    LogCameraLayout("Camera layout", start, stop, 3);
    const auto lines = LogLines();
    const auto at = std::find(lines.begin(), lines.end(), "Camera layout");
    ASSERT_NE(at, lines.end());
    // The title and five rows must be present before at[1] to at[5] are read.
    ASSERT_GE(lines.end() - at, 6);
    EXPECT_EQ(at[1], "\tCamera     :     A    B    C");
    EXPECT_EQ(at[2], "\tStart      :    74  120  130");
    EXPECT_EQ(at[3], "\tStop       :  5100 5200 5300");
    // Start and stop both belong to the window, so the first camera has 5100 - 74 + 1 = 5027
    // pixels. The sum row adds 5027 + 5081 + 5171.
    EXPECT_EQ(at[4], "\tPixels     :  5027 5081 5171");
    EXPECT_EQ(at[5], "\tPixels Sum : 15279");
}

TEST_F(CamAlignTest, ValueSeriesKeepTheirCapacityAndAnswerTheLastValueOutsideTheirRange)
{
    struct Case {
        bool relative;
        std::vector<double> pushed;
        int capacity;
        std::vector<std::pair<int, double>> reads;
        double min, max, total;
        int count;
    };
    // A relative series answers with the distance from its first value, so 10, 12, 7 reads as 0,
    // 2, -3, while minimum, maximum and total stay those of the pushed values (7, 12, 29). Indices
    // -1 and 9 both give the last value, and an empty series gives 0.
    const Case cases[] = {
        {false, {}, 4, {{0, 0.0}, {-1, 0.0}}, 0, 0, 0, 0},
        {false, {3, 1, 5}, 4, {{0, 3}, {2, 5}, {-1, 5}, {9, 5}}, 1, 5, 9, 3},
        {true, {10, 12, 7}, 4, {{0, 0}, {1, 2}, {2, -3}, {-1, -3}}, 7, 12, 29, 3},
        {false, {1, 2, 3, 4}, 2, {{1, 2}, {5, 2}}, 1, 2, 3, 2},  // beyond the capacity: unchanged
    };
    for (const Case& c : cases) {
        CValueSeries series(c.relative);
        series.Allocate(c.capacity);
        for (double v : c.pushed)
            series.Push(v);
        EXPECT_EQ(series.m_iCount, c.count);
        for (const auto& [index, value] : c.reads)
            EXPECT_EQ(series.GetValue(index), value) << index;
        // Minimum, maximum and total are compared only once a value has been pushed.
        if (c.count > 0) {
            EXPECT_EQ(series.m_dMin, c.min);
            EXPECT_EQ(series.m_dMax, c.max);
            EXPECT_EQ(series.m_dTotal, c.total);
        }
    }
    C3X_Recorder recorder;
    recorder.m_Series[5][1].Allocate(3);
    recorder.m_Series[5][1].Push(4.0);
    EXPECT_TRUE(recorder.m_Series[5][1].m_bRelative);
    EXPECT_FALSE(recorder.m_Extra[0].m_bRelative);
    recorder.ResetCounts();
    EXPECT_EQ(recorder.m_Series[5][1].m_iCount, 0);
    EXPECT_EQ(recorder.m_Series[5][1].m_pValues[0], 0.0);  // the value stays
}

TEST_F(CamAlignTest, TheLayoutIsReadFromTheScannerAndAFieldWhoseReadFailsStaysUnset)
{
    SetCameras(2);
    // Each pair is a start and a length, so the last black pixel is start + length - 1: 12 + 50 -
    // 1 = 61 for the second camera and 10 + 60 - 1 = 69 for the first.
    SetBlackAreas({{10, 60}, {12, 50}});
    SetKPlate(0, 74, 219);
    SetKPlate(1, 5180, 5399);
    SetWindows({300, 310}, {5300, 5290});
    C3X_Layout layout;
    InitCameraLayout(layout, m_s);
    EXPECT_EQ(layout.m_iDpi, 600);
    EXPECT_EQ(layout.m_iCameraCount, 2);
    EXPECT_EQ(layout.m_iImageStart[1], 310);
    EXPECT_EQ(layout.m_iImageStop[0], 5300);
    EXPECT_EQ(layout.m_iBlackStart[1], 12);
    EXPECT_EQ(layout.m_iBlackStop[1], 61);
    EXPECT_EQ(layout.m_iKPlateStart[0], 74);
    EXPECT_EQ(layout.m_iKPlateStop[1], 5399);
    EXPECT_EQ(layout.m_iImageStart[2], -1);  // a camera the scanner lacks

    m_scanner.lastAsc = 0x2400;  // CHECK CONDITION: invalid field in the command
    // The two failures hit separate reads: buffer 146 costs the image windows and item 4 costs the
    // second K-plate. The first K-plate and the black areas must still arrive, so one failed read
    // may not end the others.
    m_scanner.failBuffer[146] = 2;
    m_itemFailure[4] = 2;
    C3X_Layout failed;
    InitCameraLayout(failed, m_s);
    EXPECT_EQ(failed.m_iImageStart[0], -1);
    EXPECT_EQ(failed.m_iImageStop[1], -1);
    EXPECT_EQ(failed.m_iKPlateStart[1], -1);
    EXPECT_EQ(failed.m_iKPlateStop[1], -1);
    EXPECT_EQ(failed.m_iKPlateStart[0], 74);
    EXPECT_EQ(failed.m_iBlackStop[0], 69);
}

TEST_F(CamAlignTest, FillRangeAndMeanOfRangeStayInsideTheirBounds)
{
    uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
    // The last two arguments are the first and last index, both filled, so 1 and 3 change three
    // bytes.
    C3X::FillRange(buffer, 9, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 9, 9, 9, 5, 6}));
    // A last index below the first fills nothing, and a null buffer is accepted without a write.
    C3X::FillRange(buffer, 0, 4, 3);
    C3X::FillRange(nullptr, 0, 0, 3);
    EXPECT_EQ(buffer[4], 5);
    // Unlike FillRange, the end is excluded here: 4 to 6 averages bytes 4 and 5, (5 + 6) / 2 =
    // 5.5. An empty range gives 0.0 and not a division by zero.
    EXPECT_EQ(C3X::MeanOfRange(buffer, 4, 6), 5.5);
    EXPECT_EQ(C3X::MeanOfRange(buffer, 2, 2), 0.0);
}

}  // namespace
}  // namespace camaligntest
