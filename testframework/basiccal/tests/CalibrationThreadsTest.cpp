// The dialogs' thread entries on the scripted stand-in library, each started
// on a thread of its own as the dialogs do.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "BasicCalRig.h"
#include "basiccal/BasicCalibrationThread.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

class CalibrationThreads : public BasicCalTest {
protected:
    // Starts the entry as a dialog does and waits for it.
    void RunEntry(CalibrationThreadEntry entry, Calibration* cal, int32_t sheetKind = QLN_CALIBRATION_SHEET_2001)
    {
        std::thread thread = StartCalibrationThread(entry, m_record, cal, sheetKind);
        thread.join();
        EXPECT_FALSE(m_record.m_bRunning);
    }

    size_t SendsOf(int type, int qualifier) const
    {
        size_t n = 0;
        for (const Command& c : m_scanner.Of("send"))
            n += (c.a == type && c.b == qualifier) ? 1 : 0;
        return n;
    }

    // The adjust command (SEND 0xFF/0) of the given type, in the order sent.
    std::vector<uint32_t> AdjustTypes() const
    {
        std::vector<uint32_t> types;
        for (const Command& c : m_scanner.Of("send"))
            if (c.a == 0xFF && c.b == 0 && c.data.size() == 4)
                types.push_back(uint32_t{c.data[0]} << 24 | uint32_t{c.data[1]} << 16 | uint32_t{c.data[2]} << 8 |
                                c.data[3]);
        return types;
    }

    // A RECEIVE DIAGNOSTIC list of one 64-byte entry.
    void QueueOneDiagnosticError(uint16_t code, const std::string& text)
    {
        Bytes list(4 + 64, 0);
        list[3] = 64;
        list[4] = static_cast<uint8_t>(code >> 8);
        list[5] = static_cast<uint8_t>(code);
        std::copy(text.begin(), text.end(), list.begin() + 6);
        m_scanner.diagnostics.push_back({0, Bytes(list.begin(), list.begin() + 4)});
        m_scanner.diagnostics.push_back({0, list});
    }

    BasicCalibrationThreadParameter m_record;
};

TEST_F(CalibrationThreads, IdentificationWithoutACalibrationObjectIsUndefined)
{
    RunEntry(IdentifySheetThread, nullptr, QLN_CALIBRATION_SHEET_MANUAL);
    EXPECT_EQ(m_record.m_iSheetType, QLN_CALIBRATION_SHEET_UNDEFINED);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    EXPECT_TRUE(Logged("QLN_CALIBRATION_SHEET_UNDEFINED"));
    EXPECT_TRUE(m_scanner.commands.empty());
}

TEST_F(CalibrationThreads, FailedIdentificationStopsTheScannerCalibrationAndNamesNoKind)
{
    Calibration cal(&m_s, 0);
    cal.m_bAbort = true;
    // No paper in state 6: the identification ends with 0x3A00 and the stop
    // of the internal calibration is sent.
    SetState(6, 0x00);
    RunEntry(IdentifySheetThread, &cal, QLN_CALIBRATION_SHEET_2001);
    EXPECT_FALSE(cal.m_bAbort);
    EXPECT_EQ(m_record.m_iResult, 0x3A00);
    EXPECT_EQ(m_record.m_iFailedStep, kFailedStepIdentifySheet);
    EXPECT_EQ(m_record.m_iSheetType, QLN_CALIBRATION_SHEET_UNDEFINED);
    EXPECT_EQ(SendsOf(253, 33), 1u);
    EXPECT_TRUE(LoggedContaining("----->Identify Sheet "));
    EXPECT_TRUE(LoggedContaining("Identify Calibration Sheet"));
    EXPECT_FALSE(LoggedContaining("QLN_CALIBRATION_SHEET"));
}

TEST_F(CalibrationThreads, RestoreOnACisScannerOnlyLogs)
{
    Calibration cal(&m_s, 0);
    SetType(7);
    m_s.ClearInquiryPages();
    cal.m_bScannerProfilesRead = true;
    TakeCommands();
    RunEntry(RestoreAllProfilesToScannerThread, &cal);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    EXPECT_TRUE(LoggedContaining("RestoreAllProfilesToScanner"));
    for (const Command& c : TakeCommands())
        EXPECT_TRUE(c.op == "inquiry" || c.op == "page") << c.op;
}

TEST_F(CalibrationThreads, FailedRestoreIsStepSevenAndClearsTheUploadSwitch)
{
    Calibration cal(&m_s, 0);
    SetColour(false);
    m_s.ClearInquiryPages();
    cal.m_bScannerProfilesRead = true;
    cal.m_iScannerProfilePixels[0] = 8;
    cal.m_ScannerProfiles[3].Kind[0].assign(8, 100);
    m_scanner.failBuffer[Calibration::kProfileBuffer] = 0x4711;
    RunEntry(RestoreAllProfilesToScannerThread, &cal);
    EXPECT_NE(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, kFailedStepRestoreProfiles);
    EXPECT_FALSE(cal.m_bUploadWithoutDisplacement);
}

TEST(FlashSaveLabelTest, DayMonthYearUnderscoreTime)
{
    struct Case {
        int day, month, year, hour, minute, second;
        const char* label;
    };
    const Case cases[] = {
        {5, 3, 2026, 7, 8, 9, "5/3-2026_07:08:09"},
        {31, 12, 1999, 23, 59, 59, "31/12-1999_23:59:59"},
        {1, 1, 2000, 0, 0, 0, "1/1-2000_00:00:00"},
    };
    for (const Case& c : cases) {
        std::tm at{};
        at.tm_mday = c.day;
        at.tm_mon = c.month - 1;
        at.tm_year = c.year - 1900;
        at.tm_hour = c.hour;
        at.tm_min = c.minute;
        at.tm_sec = c.second;
        EXPECT_EQ(FlashSaveLabel(at), c.label);
    }
}

TEST_F(CalibrationThreads, FlashSaveSendsTheDateLabelAndFreesTheBuffers)
{
    Calibration cal(&m_s, 0);
    ASSERT_TRUE(Calibration::AllocFilledInts(&cal.m_pWhiteAreaBuffer_RGB, 16, 1));
    std::string shown;
    static std::string* s_shown = nullptr;
    s_shown = &shown;
    cal.SetStepTextCallback([](const char* text) { *s_shown = text; });
    RunEntry(SaveCalibrationValuesToFlashThread, &cal);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    EXPECT_EQ(shown, "Save Calibration Values To FLASH");
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB, nullptr);
    const auto sends = m_scanner.Of("send");
    auto label = std::find_if(sends.begin(), sends.end(), [](const Command& c) { return c.a == 253 && c.b == 34; });
    ASSERT_NE(label, sends.end());
    const std::string text(label->data.begin(), label->data.end());
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{1,2}/\d{1,2}-\d{4}_\d{2}:\d{2}:\d{2})"))) << text;
    EXPECT_TRUE(LoggedContaining("SaveCalibrationValuesToFLASH"));
}

TEST_F(CalibrationThreads, FailedFlashSaveIsStepNineAndKeepsTheBuffers)
{
    Calibration cal(&m_s, 0);
    ASSERT_TRUE(Calibration::AllocFilledInts(&cal.m_pWhiteAreaBuffer_RGB, 16, 1));
    m_scanner.sendResult = 0x4712;
    RunEntry(SaveCalibrationValuesToFlashThread, &cal);
    EXPECT_EQ(m_record.m_iResult, 0x4712);
    EXPECT_EQ(m_record.m_iFailedStep, kFailedStepFlashSave);
    EXPECT_NE(cal.m_pWhiteAreaBuffer_RGB, nullptr);
}

TEST_F(CalibrationThreads, EntriesWithoutACalibrationObjectFailTheirStep)
{
    struct Case {
        CalibrationThreadEntry entry;
        int32_t failedStep;
    };
    const Case cases[] = {
        {SaveCalibrationValuesToFlashThread, kFailedStepFlashSave},
        {AdjustAndStitchThread, kFailedStepAdjustAndStitch},
        {RestoreAllProfilesToScannerThread, kFailedStepNone},
    };
    for (const Case& c : cases) {
        RunEntry(c.entry, nullptr);
        EXPECT_EQ(m_record.m_iFailedStep, c.failedStep);
    }
    EXPECT_TRUE(m_scanner.commands.empty());
}

// Adjust and stitch on a software scanner (its adjustment does not wait): the
// adjustment's result stays without diagnostic errors; with errors the
// status error wins, else the first entry's code.
TEST_F(CalibrationThreads, AdjustAndStitchResultFromTheDiagnostics)
{
    struct Case {
        const char* name;
        int sendResult;
        bool diagnostics;
        uint8_t statusByte7;
        int32_t result;  // -1: the first entry's result code
        int32_t failedStep;
    };
    const Case cases[] = {
        {"clean", 0, false, 0, 0, 0},
        {"adjust fails", 0x4713, false, 0, 0x4713, kFailedStepAdjustAndStitch},
        {"status error", 0, true, 0x02, 37362, kFailedStepAdjustAndStitch},
        {"entry code", 0, true, 0x00, -1, kFailedStepAdjustAndStitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page(0xC1, 124) = 0x01;
        m_s.ClearInquiryPages();
        m_scanner.sendResult = c.sendResult;
        m_scanner.diagnostics.clear();
        Bytes status = Status(4, 0x30);
        status[6] = 0x04;
        status[7] = c.statusByte7;
        m_scanner.lastRead[kStatusKey] = {0, status};
        int32_t expected = c.result;
        if (c.diagnostics) {
            QueueOneDiagnosticError(0x0123, "Lamp error");
            if (expected == -1) {
                QueueOneDiagnosticError(0x0123, "Lamp error");
                const auto list = m_s.Diagnostics().ReceiveDiagnosticErrors();
                ASSERT_EQ(list.size(), 1u);
                expected = list.front().result != 0 ? list.front().result : list.front().code;
                ASSERT_NE(expected, 0);
            }
        }
        Calibration cal(&m_s, 0);
        m_record.m_iFailedStep = 0;
        RunEntry(AdjustAndStitchThread, &cal);
        EXPECT_EQ(m_record.m_iResult, expected);
        EXPECT_EQ(m_record.m_iFailedStep, c.failedStep);
        EXPECT_EQ(LoggedContaining("ReceiveDiagnosticErrors(). Count  = 1"), c.diagnostics);
        if (c.diagnostics)
            EXPECT_TRUE(LoggedContaining("Lamp error"));
        EXPECT_TRUE(LoggedContaining("Adjust And Stitch DONE"));
        // The scanner's own adjustment is switched on again at the end.
        const auto types = AdjustTypes();
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.front(), 3u);
        EXPECT_EQ(types.back(), 0xFFFFFFFFu);
        m_scanner.commands.clear();
    }
}

TEST_F(CalibrationThreads, AdjustAndStitchOnCisPositionsFirstAndReloadsAfterAnAbort)
{
    SetType(7);
    Page(0xC1, 124) = 0x01;
    m_s.ClearInquiryPages();
    Calibration cal(&m_s, 0);
    cal.m_bAbort = true;
    TakeCommands();
    RunEntry(AdjustAndStitchThread, &cal);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    const auto commands = TakeCommands();
    auto at = [&](auto pred) {
        return std::find_if(commands.begin(), commands.end(), pred) - commands.begin();
    };
    const auto position = at([](const Command& c) { return c.op == "objpos" && c.a == 3 && c.b == 0; });
    const auto adjust = at([](const Command& c) { return c.op == "send" && c.a == 0xFF && c.data.size() == 4 && c.data[3] == 3; });
    const auto load = at([](const Command& c) { return c.op == "objpos" && c.a != 3; });
    ASSERT_LT(position, static_cast<std::ptrdiff_t>(commands.size()));
    ASSERT_LT(adjust, static_cast<std::ptrdiff_t>(commands.size()));
    EXPECT_LT(position, adjust);
    // The abort reloads the paper after the adjustment.
    ASSERT_LT(load, static_cast<std::ptrdiff_t>(commands.size()));
    EXPECT_GT(load, adjust);
}

TEST_F(CalibrationThreads, LostPixelMaskIsSwitchedOffBeforeALensCorrectionAfterStitch)
{
    struct Case {
        uint8_t mask;
        bool switchedOff;
    };
    // The log of the first case stays: the case without the mask comes first.
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        Page(0xC1, 124) = 0x01;
        m_s.ClearInquiryPages();
        m_scanner.lastRead[131 << 16 | 4] = {0, {c.mask}};
        Calibration cal(&m_s, 0);
        cal.m_bLensCorrectionAfterStitch = true;
        cal.m_bCalibrationFailed = true;  // no lens correction afterwards
        RunEntry(AdjustAndStitchThread, &cal);
        EXPECT_EQ(LoggedContaining("Set_UseLostPixelMask( false )"), c.switchedOff) << int(c.mask);
        EXPECT_FALSE(LoggedContaining("DoLensCorrection"));
    }
}

}  // namespace
}  // namespace basiccaltest
