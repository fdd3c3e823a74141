// The measure calibration sheet dialog offscreen with a scripted scan of a
// golden thread sheet piece made by the tests, the corrected black's
// computation, and the plug-in's entry.
#include <gtest/gtest.h>

#include "DialogRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "SheetPictures.h"
#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "plugins/BaseTestItem.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/plugin/MeasureCalibrationSheetDialog.h"
#include "primetune/plugin/PrimetuneItems.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {

using namespace primetune;

QApplication& App() { return primetunetest::App(); }

// Traced: (240 - 20) / (240 - 30) is 1.0476, times 25 - 30 gives -5.238, plus 20 gives 14.762. The
// patch scanned brighter than its reference, so the black has to go down.
TEST(MeasureCalibrationSheet, TheWorkedValuesGiveTheCorrectedBlack)
{
    const double w[3] = {240, 240, 240};
    const double b[3] = {20, 20, 20};
    const double s[3] = {30, 30, 30};
    const double p[3] = {25, 25, 25};
    double out[3] = {};
    ASSERT_TRUE(CorrectedBlackRgb(w, b, s, p, out));
    for (double v : out) EXPECT_NEAR(v, 14.76, 0.005);
    // One channel equal to the scan is enough for a refusal, even though it is the last one. The
    // -1 put into out[0] shows that nothing was written before the refusal.
    const double white[3] = {240, 240, 30};
    out[0] = -1;
    EXPECT_FALSE(CorrectedBlackRgb(white, b, s, p, out));  // would divide by zero
    EXPECT_EQ(out[0], -1);
}

TEST(MeasureCalibrationSheet, ThreeNumbersAreNeeded)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Text after the third number is allowed, exponents and signs are read, and too few numbers or
    // a leading letter fail.
    const Case cases[] = {{"94.2 0.1 0.2", true}, {"20 0.3 -1.2 x", true}, {"20 0.3", false},
                          {"", false},           {"a 1 2", false},         {"1e2 -3 4", true}};
    for (const Case& c : cases) {
        float lab[3] = {};
        EXPECT_EQ(ParseLab(c.text, lab), c.ok) << c.text;
    }
    float lab[3];
    ASSERT_TRUE(ParseLab("20 0.3 -1.2 x", lab));
    EXPECT_FLOAT_EQ(lab[2], -1.2f);
}

// Gives each test a dialog whose set-up, scan and boxes are scripted by the members below. The
// dialog's hooks capture the fixture, and its settings and result are fixture members, so a dialog
// must not outlive its test.
class MeasureDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        m_settings.OutputFolder = m_root.sub("out");
        // The log goes into the temporary folder, where a test can read it back and TearDown can
        // print it after a failure.
        SetLogFile(m_root.sub("test.log"));
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream log(m_root.sub("test.log"));
            std::cerr << log.rdbuf();
        }
    }

    // Replaces the steps that would need a scanner or open a window. The set-up and scan hooks run
    // on the measurement's thread, so they must not touch widgets, and the members they read are
    // to be set before the measurement starts.
    std::unique_ptr<MeasureCalibrationSheetDialog> Make()
    {
        auto dialog = std::make_unique<MeasureCalibrationSheetDialog>(&m_scanner, &m_settings, &m_result, nullptr);
        dialog->m_setup = [this] { return m_setupResult; };
        dialog->m_scan = [this](CPicture& picture) { return Scan(picture); };
        dialog->m_box = [this](const std::string& text) { m_boxes.push_back(text); };
        return dialog;
    }

    // Draws a sheet piece with a QR code and patch 21 as the members ask, and copies it into the
    // picture. A scripted error returns before anything is drawn.
    int Scan(CPicture& picture)
    {
        ++m_scans;
        if (m_scanResult != 0) return m_scanResult;
        sheettest::SheetPicture sheet(3.5, 2.2);
        if (m_triples > 0) {
            // The values are in hundredths: 2500, 50, -120 come back as Lab 25.00 0.50 -1.20 for
            // patch 21. Cutting the list to 29 gives a readable code with too few triples.
            std::vector<sheettest::Lab> triples = sheettest::ThirtyTriples({2500, 50, -120});
            triples.resize(static_cast<size_t>(m_triples));
            sheet.AddQrCode(sheettest::QrText(triples), {60, 60});
        }
        // The square's place is counted from the QR code's corner at 60, 60. The default grey has
        // three equal channels, so BGR and RGB order give the same expected mean.
        if (m_patch) sheet.AddSquare({60 + 618, 60 + 95}, 0.22, m_patchBgr);
        const std::vector<uint8_t> rgb = sheet.RgbBuffer();
        if (!picture.CreateFilled(300, sheet.image.cols, sheet.image.rows, PIC_RGB, 0, 0, 0)) return -1;
        // Copied row by row, because the picture's stride can be wider than the packed source row.
        for (int y = 0; y < sheet.image.rows; ++y)
            std::memcpy(picture.m_Buffer + static_cast<size_t>(y) * picture.m_iWidth3,
                        rgb.data() + static_cast<size_t>(y) * sheet.image.cols * 3,
                        static_cast<size_t>(sheet.image.cols) * 3);
        return 0;
    }

    // Until the measurement has told the dialog (at most a minute).
    static void Wait(MeasureCalibrationSheetDialog& dialog)
    {
        // Events have to be processed, since m_bBusy is cleared by OnMeasureDone, a queued call on
        // this thread; merely sleeping would never see the end. That call has finished entirely
        // when processEvents returns, so the controls can be checked afterwards.
        for (int i = 0; i < 6000 && dialog.m_bBusy; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Starts the measurement and waits for its end.
    void Measure(MeasureCalibrationSheetDialog& dialog)
    {
        dialog.OnScanGoldenThreadTarget();
        Wait(dialog);
    }

    plat::testing::TempRoot m_root;
    CScanner m_scanner;
    qln::worker::MeasureCalibrationSheetData m_settings;
    CResults_MeasureCalibrationSheet m_result;
    // Returned by the scripted set-up and scan; any value but 0 is a failure.
    int m_setupResult = 0;
    int m_scanResult = 0;
    // Number of triples in the QR code; 0 leaves the code out.
    int m_triples = 30;
    bool m_patch = true;
    cv::Scalar m_patchBgr{15, 15, 15};
    int m_scans = 0;
    std::vector<std::string> m_boxes;
};

// The timer fires as soon as exec's event loop runs. Nothing was measured and no error was stored,
// so the cancel itself becomes the result.
TEST_F(MeasureDialog, ClosingAtOnceIsUserCancelledWithNoText)
{
    auto dialog = Make();
    QTimer::singleShot(0, dialog.get(), [&] { dialog->OnCancelButton(); });
    dialog->exec();
    EXPECT_EQ(m_result.m_iResult, static_cast<int32_t>(ToQlnResult(kUserCancelled)));
    EXPECT_EQ(m_result.m_strText, "");
    EXPECT_EQ(ControlText(*dialog, 1105), kDefaultWhiteLab);
    EXPECT_EQ(ControlText(*dialog, 1106), kDefaultBlackLab);
    // Without the skip setting, calibration must come first.
    EXPECT_TRUE(Control(*dialog, 1041)->isEnabled());
    EXPECT_FALSE(Control(*dialog, 1107)->isEnabled());
}

// Measures once with success and once with a failing scan in the same dialog, with calibration
// skipped, so that leftovers of the first run would show in the second.
TEST_F(MeasureDialog, AMeasurementWhileSkippingGivesTheCorrectedValue)
{
    m_settings.Basic.SkipBasicCalib = true;
    auto dialog = Make();
    dialog->OnInitDialog();
    EXPECT_FALSE(Control(*dialog, 1041)->isEnabled());
    EXPECT_TRUE(Control(*dialog, 1107)->isEnabled());
    // OnScanGoldenThreadTarget writes the stored strings back over this text, so the default
    // references are used and shown again.
    SetControlText(*dialog, 1105, "50 0 0");  // typed, never read
    Measure(*dialog);
    ASSERT_EQ(m_result.m_iResult, 0) << (m_boxes.empty() ? "" : m_boxes.back());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(ControlText(*dialog, 1105), kDefaultWhiteLab);
    EXPECT_EQ(ControlText(*dialog, 2), "OK");
    EXPECT_FALSE(Control(*dialog, 1041)->isEnabled());

    // The expected text from the same steps.
    double w[3], b[3], p[3];
    // The default white and black, and the patch reference that Scan puts into the QR code; the
    // log lines checked below show the same numbers.
    const float white[3] = {94.2f, 0.1f, 0.2f}, black[3] = {27.7f, 0.6f, 1.0f}, ref[3] = {25.0f, 0.5f, -1.2f};
    MeasureCalibrationSheetDialog::LabToRgbPoint(white, w);
    MeasureCalibrationSheetDialog::LabToRgbPoint(black, b);
    MeasureCalibrationSheetDialog::LabToRgbPoint(ref, p);
    // The mean of the drawn patch, which is a uniform 15 in every channel.
    const double s[3] = {15, 15, 15};
    double corrected[3];
    ASSERT_TRUE(CorrectedBlackRgb(w, b, s, p, corrected));
    float lab[3];
    MeasureCalibrationSheetDialog::RgbToLabPoint(corrected, lab);
    // Uses the dialog's own number format, so the texts can be compared as strings.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", lab[0], lab[1], lab[2]);
    EXPECT_EQ(m_result.m_strText, text);
    EXPECT_EQ(ControlText(*dialog, 1108), text);
    // The log lines of the steps, two decimals each.
    std::ifstream logFile(m_root.sub("test.log"));
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // The last two lines are checked by their start, as their numbers depend on the colour
    // conversion; the Lab text is compared separately below.
    for (const char* line : {"MeasureCalibrationSheetDialog: Scanned patch 21 RGB value : 15.00 15.00 15.00",
                             "MeasureCalibrationSheetDialog: Patch21 ref Lab from QR 25.00 0.50 -1.20",
                             "MeasureCalibrationSheetDialog: White ref Lab: 94.20 0.10 0.20",
                             "MeasureCalibrationSheetDialog: Black ref Lab: 27.70 0.60 1.00",
                             "MeasureCalibrationSheetDialog: Patch21 modified ref black RGB ",
                             "MeasureCalibrationSheetDialog: Patch21 modified ref black Lab (for label) "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(log.find(std::string("(for label) ") + text), std::string::npos);

    // A second measurement clears the value and the button's title first.
    m_scanResult = 0x8000;
    // Called without waiting: the next two checks see what the dialog does at once, before
    // OnMeasureDone can run.
    dialog->OnScanGoldenThreadTarget();
    EXPECT_EQ(ControlText(*dialog, 1108), "");
    EXPECT_EQ(ControlText(*dialog, 2), "Cancel");
    Wait(*dialog);
    // The scan's own 0x8000 is replaced by the dialog's code for a failed scan.
    EXPECT_EQ(m_result.m_iResult, static_cast<int32_t>(ToQlnResult(kScanFailed)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("Failed to scan Golden Thread Sheet"), std::string::npos);
    // rfind with position 0 tests that the box starts with this text.
    EXPECT_EQ(m_boxes[0].rfind("Calibration failed (0x", 0), 0u);
    EXPECT_TRUE(Control(*dialog, 1107)->isEnabled());  // measure only
    EXPECT_FALSE(Control(*dialog, 1041)->isEnabled());
    // Cancelling after a failure keeps the failure's code instead of turning it into
    // kUserCancelled.
    dialog->OnCancelButton();
    EXPECT_EQ(m_result.m_iResult, static_cast<int32_t>(ToQlnResult(kScanFailed)));
}

// Runs each way a measurement can fail and checks the stored code and whether a box appeared. The
// set-up and reference failures post 0 to the dialog, so they show no box.
TEST_F(MeasureDialog, FailuresStoreTheirCodes)
{
    struct Case {
        const char* name;
        int setup;
        int triples;
        bool patch;
        cv::Scalar bgr;
        const char* white;
        int code;
        bool box;
    };
    const Case cases[] = {
        {"no patch", 0, 30, false, {15, 15, 15}, kDefaultWhiteLab, kNoPatch21, true},
        {"no QR code", 0, 0, true, {15, 15, 15}, kDefaultWhiteLab, kNoQrCode, true},
        {"29 triples", 0, 29, true, {15, 15, 15}, kDefaultWhiteLab, kNoQrCode, true},
        {"set-up", 5, 30, true, {15, 15, 15}, kDefaultWhiteLab, kBasicSetupFailed, false},
        {"references", 0, 30, true, {15, 15, 15}, "1 2", kBadReferences, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.clear();
        // A fresh record, so a code left by the previous case can't satisfy this one.
        m_result = CResults_MeasureCalibrationSheet();
        m_settings.Basic.SkipBasicCalib = true;
        m_setupResult = c.setup;
        m_triples = c.triples;
        m_patch = c.patch;
        m_patchBgr = c.bgr;
        auto dialog = Make();
        dialog->OnInitDialog();
        // Set in the string and not in the edit, because the measurement reads the strings. "1 2"
        // is one number short.
        dialog->m_strWhiteLab = c.white;
        Measure(*dialog);
        EXPECT_EQ(m_result.m_iResult, static_cast<int32_t>(ToQlnResult(c.code)));
        EXPECT_EQ(m_boxes.size(), c.box ? 1u : 0u);
        EXPECT_TRUE(Control(*dialog, 1107)->isEnabled());
        // Cases without a box must not look successful either: the title depends on m_bMeasured,
        // not on the posted 0.
        EXPECT_NE(ControlText(*dialog, 2), "OK");
        EXPECT_EQ(m_result.m_strText, "");
        dialog->OnCancelButton();
    }
}

// Loads the built plug-in as a host would and checks its entry, the order of the items and their
// names.
TEST(PrimetunePlugin, TheEntryListsTheTwoItemsInOrder)
{
    // RTLD_NOW resolves all functions at load, so a missing symbol fails here and not in a later
    // call.
    void* library = dlopen(PRIMETUNE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto make = reinterpret_cast<MakeInstanceFunction>(dlsym(library, kMakeInstanceEntry));
    ASSERT_NE(make, nullptr);
    {
        // The inner scope destroys the list and the names before dlclose; the items' destructors
        // are code in the library and couldn't run after it is unloaded.
        std::unique_ptr<CTestItemList> list(make());
        ASSERT_EQ(list->GetCount(), 2u);
        std::unique_ptr<std::string> first(list->GetAt(0)->GetName());
        std::unique_ptr<std::string> second(list->GetAt(1)->GetName());
        EXPECT_EQ(*first, "16. View Light Profiles");
        EXPECT_EQ(*second, "F35. Measure Calibration Sheet");
        EXPECT_NE(dynamic_cast<BaseTestItem3*>(list->GetAt(1)), nullptr);
        // Without the host's records the measure item touches nothing.
        EXPECT_EQ(list->GetAt(1)->Run(kNoScannerHandle), ToQlnResult(kBadReferences));
        // The direct entry is refused in the same way.
        EXPECT_EQ(list->GetAt(1)->RunDirect(kNoScannerHandle), ToQlnResult(kBadReferences));
    }
    dlclose(library);
}

}  // namespace
