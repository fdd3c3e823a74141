// A whole adjustment on an emulated three-camera CCD station: the test plays
// the technician. It reads the shown step and the buttons from the step
// machine, chooses camera B, takes the optical adjustment pattern out and
// puts the focus sheet in when the page asks, and presses Next when it
// appears. Each press runs from the event loop, as a person's would.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "ClosingChecks.h"
#include "EmulatorStationTest.h"
#include "ItemRig.h"
#include "lensguide/AdjustmentControle.h"
#include "binding/ScanFwd.h"
#include "camera/CameraAdjustmentData.h"
#include "emulator/camera_sheets.h"
#include "emulator/optical_model.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;
namespace optics = qlnemu::optics;

constexpr double kInset = 0.1;
// Camera B's vertical position at the start (inch; three steps above the
// band's middle: a little too high, not so far that the analysis of the
// pattern asks for the rough vertical adjustment).
constexpr double kCameraBTooHigh = -0.18;
// The paper status of a loaded document.
constexpr std::uint8_t kPatternPaperStatus = 0x24;
// Camera B's scan width and centering at the start (L + R and L - R).
constexpr double kStartSum = 5.2, kStartDiff = 0.8;

// The page as the technician sees it, kept when LENSGUIDE_SCREENSHOTS names
// a folder (the plug-in's README shows the scan-width page so, taken under
// Xvfb).
void Screenshot(QWidget* dialog, const char* name)
{
    const char* folder = std::getenv("LENSGUIDE_SCREENSHOTS");
    if (folder && dialog)
        dialog->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

void Yield(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0))); }

// A page the technician's hand gets no further on for this long is taken
// for stalled (the run is ended and its state written out). The hand turns
// the screws on the wall clock while the emulator draws each line, so a
// loaded machine makes every page slower: beside the fuzz runs and the
// package build on two cores one scan-width page took over 20 s.
constexpr auto kStalled = std::chrono::seconds(90);

class AdjustmentRun : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        wizardtest::App();
        fs::create_directories(m_root.sub("prog/"));
        // The screenshots show the pages with their pictures: the set the
        // build draws beside the test programs.
        const fs::path pictures = fs::read_symlink("/proc/self/exe").parent_path() / "Lensguide";
        if (std::getenv("LENSGUIDE_SCREENSHOTS") && fs::is_directory(pictures))
            fs::copy(pictures, m_root.sub("prog/Lensguide"), fs::copy_options::recursive);
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Yield);
        OpenOpticsStation("QLNEMU-LGA", "LGA000000001", "run.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = 3;
                              s.optics.widthInch = 40;
                              s.optics.opticalDpi = 600;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.generation = 7;
                              // Colour lines (page 193 byte 85 bit 0): the pages that
                              // scan in blue get a blue plane.
                              s.inquiryBytes.push_back({0xC1, 85, {1}});
                              s.optics.stitchWires = true;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                              // The pattern's gaps step down the band: the
                              // camera's vertical position decides how many
                              // it resolves (8 of 15 at the band's middle).
                              s.optics.cameraAdjust.verticalSteps = true;
                              if (m_darkCamera >= 0)
                                  s.optics.darkCameras = {m_darkCamera};
                              s.optics.linePattern.barsInch = {{3.0, 140.0 / 600}};
                              // Every camera sees its share of the glass and a
                              // little of its neighbours', sharply.
                              const double pitch = s.optics.widthInch / s.optics.cameras;
                              s.optics.xOffsetInch.clear();
                              s.optics.fieldInch.clear();
                              s.optics.blurInch.clear();
                              for (int c = 0; c < s.optics.cameras; ++c) {
                                  s.optics.xOffsetInch.push_back(0.0);
                                  s.optics.fieldInch.push_back({kInset + (c == 0 ? kInset : 0.0),
                                                                pitch + kInset - (c == s.optics.cameras - 1 ? kInset : 0.0)});
                                  s.optics.blurInch.push_back({{{0.0008, 0.0008}, {0.0008, 0.0008}, {0.0008, 0.0008}}});
                              }
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        SetLevels();
        // Camera B sits a little too high, and its scan width is 5.2 units with its centering 0.8 off.
        TurnWheel(kCameraBTooHigh);
        m_setUp = m_emulator->OpticalModel(0);
        m_screw = optics::ScanWidthSettingFor(*m_setUp, 1, m_dpi, 1, kStartSum, kStartDiff);
        ASSERT_TRUE(m_emulator->SetScanWidthScrew(0, 1, m_screw.screwTurns));
        ASSERT_TRUE(m_emulator->SetCentering(0, 1, m_screw.centering));
        InsertPattern(true);
    }
    void TearDown() override
    {
        SetControleMakerForTesting({});
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    // The front end's gains and offsets that bring paper white to 205 (as
    // calibrated while every camera still had its light).
    void SetLevels()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        optics::OpticsConfig lit = m_model->Config();
        lit.darkCameras.clear();
        const optics::COpticalModel paper(lit,
                                          optics::CSheet::Make(optics::SheetKind::LinePattern, m_model->WidthInch()));
        std::vector<uint8_t> block = state.frontEnd;
        for (int c = 0; c < m_cameras; ++c)
            for (int ch = 0; ch < 4; ++ch) {
                const optics::GainOffset g = paper.IdealGainOffset(state, c, ch, m_dpi, -12, 205);
                optics::COpticalModel::PutEntry(block, m_cameras, c, ch, g.offset, g.gain, g.offset, g.gain);
            }
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), block.data(), 1, 56, 0, static_cast<int>(block.size())), 0);
    }
    // The optical adjustment pattern lies on the glass as an
    // extended-thickness document; taken out, the guide plate is closed
    // over the glass again.
    void InsertPattern(bool in)
    {
        qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
        status.extendedThickness = in;
        m_emulator->SetStationStatus(0, status);
        m_emulator->SetSheet(0, in ? optics::SheetKind::CameraAdjustPattern : optics::SheetKind::GuidePlate);
        // Laid on the glass from its start, wherever the last sheet was moved.
        if (in)
            m_emulator->SetPaper(0, kPatternPaperStatus, 0);
    }
    // Camera B's vertical positioning wheel, the other cameras where they belong.
    void TurnWheel(double cameraBInch)
    {
        m_wheelB = cameraBInch;
        ASSERT_TRUE(m_emulator->SetCameraVerticalOffsets(0, {0.0, cameraBInch, 0.0}));
    }
    double m_wheelB = 0;
    int m_darkCamera = -1;  // a camera no light reaches
    // Camera B's scan-width screw and centering, and the model they are set on.
    std::shared_ptr<const optics::COpticalModel> m_setUp;
    optics::ScanWidthSetting m_screw;
    void TurnScrew(double turns)
    {
        m_screw.screwTurns += turns;
        ASSERT_TRUE(m_emulator->SetScanWidthScrew(0, 1, m_screw.screwTurns));
    }
    std::array<double, 2> Truth() const { return optics::ScanWidthTruthOf(*m_setUp, 1, m_dpi, 1, m_screw); }
    void InsertFocusSheet(bool in)
    {
        m_emulator->SetSheet(0, in ? optics::SheetKind::LinePattern : optics::SheetKind::GuidePlate);
        m_emulator->SetSheetInserted(0, in);
    }
};

// The complete control that keeps every text it draws with its pen, so
// that the test reads the verdicts of the last page.
struct DrawnText {
    std::string text;
    QColor colour;
    int x, y;
};
class CRecordingControle : public CCameraAdjustmentControle {
public:
    explicit CRecordingControle(QWidget* parent, std::vector<DrawnText>& texts)
        : CCameraAdjustmentControle(parent), m_texts(texts)
    {
    }
    void DrawTextAt(QPainter* dc, int x, int y, const std::string& text, int font, bool transparent, int width,
                    int align) override
    {
        CCameraAdjustmentControle::DrawTextAt(dc, x, y, text, font, transparent, width, align);
        m_texts.push_back({text, dc ? dc->pen().color() : QColor(), x, y});
    }

private:
    std::vector<DrawnText>& m_texts;
};

// The steps the log shows entered and left, in order (each "Enter Step"
// followed by its "End Step").
std::vector<int> LoggedSteps(const std::string& path, std::string& fault)
{
    std::ifstream in(path);
    std::vector<int> steps;
    std::string line;
    int open = -1;
    while (std::getline(in, line)) {
        int step = 0;
        if (std::sscanf(line.c_str(), "=========> Enter Step %d", &step) == 1) {
            if (open >= 0)
                fault = "step " + std::to_string(step) + " entered while " + std::to_string(open) + " ran";
            open = step;
            steps.push_back(step);
        } else if (std::sscanf(line.c_str(), "---------> End Step %d", &step) == 1) {
            if (step != open)
                fault = "step " + std::to_string(step) + " left, " + std::to_string(open) + " entered";
            open = -1;
        }
    }
    return steps;
}

// The whole run, and runs the technician cancels on a page (the dialog
// closed there as its close box does): each leaves the scanner stopped,
// buffer 58 cleared and the paper refed.
struct RunPlan {
    const char* name;
    int cancelAt;         // 0: to the end
    int darkCamera = -1;  // -1: every camera lit
};
void PrintTo(const RunPlan& plan, std::ostream* out) { *out << plan.name; }
class AdjustmentRunTo : public AdjustmentRun, public ::testing::WithParamInterface<RunPlan> {
protected:
    void SetUp() override
    {
        m_darkCamera = GetParam().darkCamera;
        AdjustmentRun::SetUp();
    }
};

TEST_P(AdjustmentRunTo, TheGuidedWizardBringsTheMisadjustedCameraBWithinTheScanWidthLimits)
{
    const int cancelAt = GetParam().cancelAt;
    bool cancelled = false;
    std::vector<DrawnText> texts;
    SetControleMakerForTesting([&](QWidget* parent) -> std::unique_ptr<CCameraAdjustmentStepMachine> {
        return std::make_unique<CRecordingControle>(parent, texts);
    });
    std::vector<int> shown;
    std::string trace;
    bool started = false, removed = false, focusIn = false, patternBack = false, done = false;
    int pressedOn = -1;
    double seenOn49Left = -1, seenOn49Right = -1, onTargetL = -1, onTargetR = -1;
    bool shotOff = false, shotOn = false;
    int screwTurns = 0, centeringMoves = 0, analysedAgain = 0;
    CameraMeasurement record;
    std::string verdictOnResults;
    uint64_t closedAt = 0;
    const uint32_t refeedsBefore = m_emulator->GetStationState(0).refeeds;
    const std::array<double, 2> start = Truth();
    // The texts drawn before the technician's last press.
    std::size_t textsAtStep = 0;
    int lastStep = -1;
    auto since = std::chrono::steady_clock::now();
    auto lastTurn = since, lastCentering = since, nextSince = since;
    const auto begin = since;
    Poller poll([&] {
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        auto* c = d ? d->Controle() : nullptr;
        if (!c || !c->m_ptrCameraAdjustment_Thread || c->m_ptrCameraAdjustment_Thread->m_iLinesReceived.load() == 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!started) {
            c->m_iWizardMode = 0;
            c->m_Step = CAC_WIZARD_STEP_SCREEN_01;
            c->EnterStep(true);
            started = true;
        }
        auto* w = c->m_ptrCameraAdjustment_Thread;
        const int step = c->m_Step;
        if (step != lastStep) {
            shown.push_back(step);
            lastStep = step;
            if (std::getenv("LENSGUIDE_RUN_TRACE"))
                std::fprintf(stderr, "step %d at %lld ms (camera B %.3f %.3f)\n", step,
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - begin).count()),
                             w->m_dValue1[1].load(), w->m_dValue2[1].load());
            since = now;
        }
        // The technician who cancels closes the dialog once the page has
        // come (its handler may still run).
        if (step == cancelAt && now - since > std::chrono::milliseconds(300)) {
            closedAt = LastCommand(*m_emulator);
            cancelled = true;
            d->reject();
            return true;
        }
        // The vertical positioning pages: the technician turns camera B's
        // wheel a little toward the gauge's middle after every new reading
        // (the gaps resolved fall as the camera goes down), and presses Next
        // once it shows with the reading near the middle.
        const bool vertical = step == CAC_WIZARD_STEP_SCREEN_05_3 || step == CAC_WIZARD_STEP_SCREEN_15 ||
                              step == CAC_WIZARD_STEP_SCREEN_15_2;
        bool centred = true;
        if (vertical) {
            const double l = w->m_dVpuLeft[1].load(), r = w->m_dVpuRight[1].load();
            const double target = (w->m_dVpuMin.load() + w->m_dVpuMax.load()) / 2;
            const double error = (l + r) / 2 - target;
            centred = l >= 0 && r >= 0 && std::abs(error) <= 0.6;
            if (l >= 0 && r >= 0 && !centred && now - lastTurn > std::chrono::milliseconds(150)) {
                // One gap a step of 0.06 inch; a hand turns a third of that at most.
                TurnWheel(m_wheelB + std::clamp(error * 0.06, -0.02, 0.02));
                lastTurn = now;
            }
            // These pages want the scan width balanced too: the centering
            // nut moved a little toward equal readings.
            const double L = w->m_dValue1[1].load(), R = w->m_dValue2[1].load();
            if (step != CAC_WIZARD_STEP_SCREEN_05_3 && L >= 0 && R >= 0 && !w->m_bSwuBalanceOk[1].load() &&
                now - lastCentering > std::chrono::milliseconds(400)) {
                m_screw.centering -= std::clamp((L - R) * 0.5, -0.2, 0.2);
                EXPECT_TRUE(m_emulator->SetCentering(0, 1, m_screw.centering));
                lastCentering = now;
                ++centeringMoves;
            }
        }
        // The scan-width pages: the technician has put the pattern back
        // under the worker's running scan, and the page shows Next once the
        // worker sees it. He leaves there.
        if (step == CAC_WIZARD_STEP_SCREEN_10 && patternBack && c->m_btnNext.m_bVisible && seenOn49Left < -0.5) {
            seenOn49Left = w->m_dValue1[1].load();
            seenOn49Right = w->m_dValue2[1].load();
        }
        // The fine scan-width page: the technician turns camera B's screw a
        // little after every new reading, toward a sum of 6 (a turn is some
        // 0.2 units), and presses Next once it shows.
        if (step == CAC_WIZARD_STEP_SCREEN_12) {
            const double l = w->m_dValue1[1].load(), r = w->m_dValue2[1].load();
            if (!c->m_btnNext.m_bVisible && l >= 0 && r >= 0) {
                nextSince = now;
                if (!shotOff && screwTurns >= 4) {
                    Screenshot(d, "scan-width-page-off");
                    shotOff = true;
                }
                if (now - lastTurn > std::chrono::milliseconds(150)) {
                    TurnScrew(std::clamp((6.0 - l - r) * 2.5, -0.5, 0.5));
                    lastTurn = now;
                    ++screwTurns;
                }
            }
            // He looks at the page a moment before he goes on.
            centred = shotOn;
            if (c->m_btnNext.m_bVisible && !shotOn && now - nextSince > std::chrono::milliseconds(400)) {
                Screenshot(d, "scan-width-page-in-position");
                shotOn = true;
                onTargetL = l;
                onTargetR = r;
            }
        }
        // The camera results page: the technician reads camera B's verdict
        // and record once the page has measured it (its handler may not have
        // started when the page shows), and closes the wizard there.
        const auto verdictB = std::find_if(texts.begin() + static_cast<std::ptrdiff_t>(std::min(textsAtStep, texts.size())),
                                           texts.end(), [](const DrawnText& t) {
                                               return t.x == 532 && t.text.rfind("Camera B", 0) == 0;
                                           });
        if (step == CAC_WIZARD_STEP_SCREEN_16 && !c->StepRunning() && verdictB != texts.end()) {
            done = true;
            verdictOnResults = verdictB->text;
            record = c->m_CameraMeasurement[1];
            closedAt = LastCommand(*m_emulator);
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        if (step == CAC_WIZARD_STEP_FATAL_ERROR) {
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        if (now - since > kStalled) {
            const int k = w->GetCamera();
            trace = "stalled on step " + std::to_string(step) + ": camera " + std::to_string(k) + " answer " +
                    std::to_string(w->m_iAnswer[k].load()) + " state " + std::to_string(w->m_iCameraState.load()) +
                    " SWU " + std::to_string(w->m_dValue1[k].load()) + " " + std::to_string(w->m_dValue2[k].load()) +
                    " next " + std::to_string(c->m_btnNext.m_bVisible) + " running " +
                    std::to_string(w->m_bRunning.load()) + " lines " + std::to_string(w->m_iLinesReceived.load()) +
                    " request " + std::to_string(w->m_iRequest.load()) + " ref " +
                    std::to_string(w->m_iReferenceLevel[k].load()) + " min " + std::to_string(w->m_iMinLevel[k].load()) +
                    " VPU " + std::to_string(w->m_dVpuLeft[k].load()) + " " + std::to_string(w->m_dVpuRight[k].load()) +
                    " in " + std::to_string(w->m_dVpuMin.load()) + ".." + std::to_string(w->m_dVpuMax.load()) +
                    " limit " + std::to_string(w->m_bVpuLimitOk[k].load()) + " balance " +
                    std::to_string(w->m_bVpuBalanceOk[k].load()) + " swu balance " +
                    std::to_string(w->m_bSwuBalanceOk[k].load());
            if (w->m_ptrCACA) {
                const auto& r = w->m_ptrCACA->m_CameraData[k];
                trace += " visible " + std::to_string(r.m_iVisualStart) + ".." + std::to_string(r.m_iVisualEnd) +
                         " inner " + std::to_string(r.m_iLeftInnerEdge) + " " + std::to_string(r.m_iRightInnerEdge);
            }
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        // The stitch-wire search asks for the pattern's removal, the focus
        // sheet's pages for the sheet.
        // Should the summary send camera B back to the analysis, the page
        // asks for the pattern again, and the technician goes through the
        // analysis, the stitch wires and the focus sheet once more (the
        // summary judges the rough vertical position as the analysis of the
        // pattern did, so it must not).
        if (step == CAC_WIZARD_STEP_SCREEN_VALIDATE_00 && removed && !patternBack) {
            InsertFocusSheet(false);
            InsertPattern(true);
            removed = focusIn = false;
            ++analysedAgain;
        }
        if ((step == CAC_WIZARD_STEP_SCREEN_VALIDATE_03 || step == CAC_WIZARD_STEP_SCREEN_06_1) && !removed) {
            InsertPattern(false);
            removed = true;
        }
        if ((step == CAC_WIZARD_STEP_SCREEN_VALIDATE_04 || step == CAC_WIZARD_STEP_SCREEN_07) && !focusIn) {
            InsertFocusSheet(true);
            focusIn = true;
        }
        // The scan-width pages want the optical adjustment pattern back.
        if (step == CAC_WIZARD_STEP_SCREEN_10 && !patternBack) {
            InsertFocusSheet(false);
            InsertPattern(true);
            patternBack = true;
        }
        // The presses run from the event loop, not inside this tick: a page
        // that measures runs within the press that entered it and pumps the
        // loop, from which this tick goes on reading the pages. One press per
        // page shown.
        if (pressedOn == step)
            return false;
        // The camera status and summary pages, and the focus page, end by
        // themselves: the technician reads them to their end before he
        // chooses (the camera buttons show at once, before the pages have
        // decided each camera's next step, and before the page's handler
        // has even started: he waits for camera B's line; a press on the
        // focus page while it still ends would follow its skip to 49).
        const bool pageEnds = c->m_btnCameraB.m_bVisible || step == CAC_WIZARD_STEP_SCREEN_VALIDATE_04;
        if (pageEnds && c->StepRunning())
            return false;
        const bool cameraBShown = std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(std::min(textsAtStep, texts.size())),
                                              texts.end(), [](const DrawnText& t) { return t.text.rfind("Camera B", 0) == 0; });
        if (c->m_btnCameraB.m_bVisible && !cameraBShown)
            return false;
        if (c->m_btnCameraB.m_bVisible) {
            pressedOn = step;
            QTimer::singleShot(0, [c, &texts, &textsAtStep] {
                textsAtStep = texts.size();
                c->OnSelectCamera(1);
            });
        } else if (c->m_btnNext.m_bVisible && centred) {
            pressedOn = step;
            QTimer::singleShot(0, [d, &texts, &textsAtStep] {
                textsAtStep = texts.size();
                QTest::keyClick(d, Qt::Key_N);
            });
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    EXPECT_EQ(trace, "") << ::testing::PrintToString(shown);
    if (cancelAt > 0) {
        EXPECT_TRUE(cancelled) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown.back(), cancelAt);
        ASSERT_NE(closedAt, 0u);
        ExpectStoppedClearedAndRefed(*m_emulator, closedAt, refeedsBefore);
        return;
    }
    EXPECT_TRUE(done) << ::testing::PrintToString(shown);
    if (std::getenv("LENSGUIDE_RUN_TRACE"))
        std::fprintf(stderr, "%s\n", ::testing::PrintToString(shown).c_str());
    std::string fault;
    // The log also holds the dialog's own start before the test chose step 1.
    std::vector<int> logged = LoggedSteps(m_root.sub("run.log"), fault);
    logged.erase(logged.begin(), std::find(logged.begin(), logged.end(), CAC_WIZARD_STEP_SCREEN_01));
    while (logged.size() > 1 && logged[0] == CAC_WIZARD_STEP_SCREEN_01 && logged[1] == CAC_WIZARD_STEP_SCREEN_01)
        logged.erase(logged.begin());
    // (The last page's entry may not have reached the log's file yet when
    // the run was closed on that page.)
    if (logged.size() + 1 == shown.size())
        logged.push_back(shown.back());
    EXPECT_EQ(logged, shown);
    EXPECT_EQ(fault, "");
    // The introduction, the pattern page and the analysis, which sends
    // every camera on to the stitch-wire search (none needs rough
    // centering: camera B's readings differ by 0.8, and the colour ratio
    // check sees no fault on the pattern's neutral lines and ground); the
    // stitch-wire search with the pattern taken out; the focus sheet found,
    // positioned and measured, its focus above the limit; the summary, which
    // sends camera B to the scan-width pages; the pattern back (49, 50), the
    // screw turned on 51 until its Next shows; the vertical positioning
    // pages (54-56) with the centering moved until the scan width is
    // balanced; the limits and balance page.
    // With camera C dark the analysis shows the camera status first (13),
    // which says so; the technician takes camera B on from there.
    const bool dark = GetParam().darkCamera >= 0;
    std::vector<int> expected{1, 2, 3, 4, 5, 6, 11, 12, 14, 15, 17};
    if (dark)
        expected.insert(expected.begin() + 8, CAC_WIZARD_STEP_SCREEN_VALIDATE_02);
    for (int again = 0; again < analysedAgain; ++again)
        expected.insert(expected.end(), {11, 12, 14, 15, 17});
    expected.insert(expected.end(), {49, 50, 51, 54, 55, 56, 57});
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(analysedAgain, 0);
    auto drew = [&](int x, const std::string& text) {
        return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.x == x && t.text == text; });
    };
    EXPECT_EQ(drew(310, "Camera C has no signal."), dark);
    EXPECT_TRUE(drew(300, "Camera B needs adjusting"));
    EXPECT_EQ(drew(300, "Camera C needs adjusting"), dark);
    // The pattern put back is seen by the scan that ran on the focus sheet:
    // step 49's measurements give camera B its readings again, where the
    // misadjusted camera has them (the focus values the focus page left
    // there lie below 1).
    EXPECT_NEAR(start[0] + start[1], kStartSum, 1e-6);
    EXPECT_NEAR(seenOn49Left, start[0], 0.15);
    EXPECT_NEAR(seenOn49Right, start[1], 0.15);
    // The page showed Next with the screw turned to within 0.1 of 6.
    EXPECT_GE(screwTurns, 1);
    EXPECT_TRUE(shotOff);
    EXPECT_TRUE(shotOn);
    EXPECT_NEAR(onTargetL + onTargetR, 6.0, 0.1);
    // The camera ends within the pages' limits, by the truth of its screw
    // and centering, and the record the wizard keeps says what the truth
    // does.
    const std::array<double, 2> end = Truth();
    EXPECT_GT(end[0] + end[1], 5.75);
    EXPECT_LT(end[0] + end[1], 6.25);
    EXPECT_LT(std::abs(end[0] - end[1]), 0.5) << centeringMoves << " centering moves";
    // (The record is the page's last reading: the technician's last moves
    // of the centering, 0.1 a side each, may have come after it.)
    EXPECT_NEAR(record.m_dSWU[0], end[0], 0.3) << record.m_dSWU[1] << " " << end[1];
    EXPECT_NEAR(record.m_dSWU[1], end[1], 0.3) << record.m_dSWU[0] << " " << end[0];
    EXPECT_TRUE(record.IsScanWidthFine());
    EXPECT_EQ(verdictOnResults, "Camera B is OK");
    EXPECT_TRUE(record.IsScanWidthBalanced());
    EXPECT_TRUE(fs::is_regular_file(CCameraAdjustment_Thread::DataFilePath("FocusSheetPart.tif")));
    EXPECT_TRUE(fs::is_regular_file(CCameraAdjustment_Thread::DataFilePath("Lensguide/_FocusSheetPart.tif")));
    // Closed on the last page: the scanner stopped, buffer 58 cleared, the
    // paper refed.
    ASSERT_NE(closedAt, 0u);
    ExpectStoppedClearedAndRefed(*m_emulator, closedAt, refeedsBefore);
}

// The expert's run: from the first page into the expert mode's quick pages,
// camera B's tab and the quick menu's scan-width entry clicked (it measures
// on the menu's page, whose pictures this run does not draw); the
// technician turns the screw after every new reading until the centring
// arrow turns green, looks a moment, clicks the tilt entry and moves the
// centering toward equal readings until they balance, looks again and
// closes the wizard there.
TEST_F(AdjustmentRun, TheExpertsQuickPagesBringTheMisadjustedCameraBWithinItsLimits)
{
    std::vector<DrawnText> texts;
    SetControleMakerForTesting([&](QWidget* parent) -> std::unique_ptr<CCameraAdjustmentStepMachine> {
        return std::make_unique<CRecordingControle>(parent, texts);
    });
    std::vector<int> shown;
    std::string trace;
    bool started = false, expert = false, cameraClicked = false, entryClicked = false, tiltClicked = false;
    bool done = false;
    int screwTurns = 0, centeringMoves = 0, pressedOn = -1;
    double seenL = -1, seenR = -1, greenL = -1, greenR = -1;
    CameraMeasurement record;
    uint64_t closedAt = 0;
    const uint32_t refeedsBefore = m_emulator->GetStationState(0).refeeds;
    auto since = std::chrono::steady_clock::now();
    auto lastTurn = since, greenSince = since, balancedSince = since;
    bool green = false, balanced = false;
    // A click in the middle of one of the quick menu's areas, from the event
    // loop (the page it enters measures for as long as it is shown).
    auto click = [](CCameraAdjustmentControle* c, const CLtrbRect& r) {
        const QPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QTimer::singleShot(0, [c, p] { c->OnLButtonDown(p); });
    };
    Poller poll([&] {
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        auto* c = d ? dynamic_cast<CCameraAdjustmentControle*>(d->Controle()) : nullptr;
        if (!c || !c->m_ptrCameraAdjustment_Thread || c->m_ptrCameraAdjustment_Thread->m_iLinesReceived.load() == 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        auto* w = c->m_ptrCameraAdjustment_Thread;
        if (!started) {
            c->m_iWizardMode = 0;
            c->m_Step = CAC_WIZARD_STEP_SCREEN_01;
            c->EnterStep(true);
            started = true;
        }
        const int step = c->m_Step;
        if (shown.empty() || shown.back() != step) {
            shown.push_back(step);
            since = now;
        }
        if (now - since > kStalled) {
            trace = "stalled on step " + std::to_string(step) + ": answer " + std::to_string(w->m_iAnswer[1].load()) +
                    " SWU " + std::to_string(w->m_dValue1[1].load()) + " " + std::to_string(w->m_dValue2[1].load()) +
                    " mode " + std::to_string(w->m_iMode.load()) + " colour " + std::to_string(w->GetColour()) +
                    " camera " + std::to_string(w->GetCamera()) + " entry " + std::to_string(c->m_iQuickEntry);
            if (w->m_ptrCACA) {
                const auto& rec = w->m_ptrCACA->m_CameraData[1];
                trace += " record " + std::to_string(rec.m_dSWU[0]) + " " + std::to_string(rec.m_dSWU[1]) + " centre " +
                         std::to_string(rec.m_bCentreMeasured) + " size " + std::to_string(rec.m_bSizeOk) + " pos " +
                         std::to_string(rec.m_dPatternPosition[0]) + " " + std::to_string(rec.m_dPatternPosition[1]);
            }
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        // The presses run from the event loop, one per page shown (the quick
        // pages measure for as long as they are shown).
        if (step == CAC_WIZARD_STEP_SCREEN_01 && !expert && !c->StepRunning()) {
            expert = true;
            QTimer::singleShot(0, [c] { c->OnExpertMode(); });
            return false;
        }
        if (step == CAC_WIZARD_STEP_QUICK_INTRODUCTION && pressedOn != step && c->m_btnNext.m_bVisible) {
            pressedOn = step;
            QTimer::singleShot(0, [d] { QTest::keyClick(d, Qt::Key_N); });
            return false;
        }
        // The quick menu: camera B's tab, then the scan-width entry.
        if (step != CAC_WIZARD_STEP_QUICK_EMPTY)
            return false;
        if (!cameraClicked) {
            cameraClicked = true;
            EXPECT_EQ(c->m_nCameraAreas, 3);
            EXPECT_EQ(c->m_nQuickEntryAreas, 5);
            if (c->m_nCameraAreas < 2 || c->m_nQuickEntryAreas < 4) {
                trace = "the quick menu has no click areas";
                QTest::keyClick(d, Qt::Key_X);
                return true;
            }
            click(c, c->m_rcCameraArea[1]);
            return false;
        }
        if (!entryClicked) {
            if (c->CurrentCamera() == 1 && w->GetCamera() == 1 && c->StepRunning()) {
                entryClicked = true;
                click(c, c->m_rcQuickEntry[2]);
            }
            return false;
        }
        if (!c->StepRunning())
            return false;
        const double l = w->m_dValue1[1].load(), r = w->m_dValue2[1].load();
        // The scan-width entry measures on the quick menu's page.
        if (c->m_iQuickEntry == 2 && !tiltClicked) {
            const bool arrowGreen = c->m_CenterArrow.green == 1 && l >= 0 && r >= 0 && l + r > 5.9 && l + r < 6.1;
            if (arrowGreen && !green)
                greenSince = now;
            green = arrowGreen;
            if (!green && l >= 0 && r >= 0 && now - lastTurn > std::chrono::milliseconds(150)) {
                TurnScrew(std::clamp((6.0 - l - r) * 2.5, -0.5, 0.5));
                lastTurn = now;
                ++screwTurns;
            }
            // He looks at the page a moment before he takes the tilt entry.
            if (green && now - greenSince > std::chrono::milliseconds(400)) {
                tiltClicked = true;
                greenL = l;
                greenR = r;
                click(c, c->m_rcQuickEntry[3]);
            }
            return false;
        }
        if (c->m_iQuickEntry != 3)
            return false;
        // The tilt entry: the centering nut moved a little toward equal
        // readings after each, until the page finds them balanced.
        const bool balance = l >= 0 && r >= 0 && w->m_bSwuBalanceOk[1].load();
        if (balance && !balanced)
            balancedSince = now;
        balanced = balance;
        if (!balanced && l >= 0 && r >= 0 && now - lastTurn > std::chrono::milliseconds(400)) {
            m_screw.centering -= std::clamp((l - r) * 0.5, -0.2, 0.2);
            EXPECT_TRUE(m_emulator->SetCentering(0, 1, m_screw.centering));
            lastTurn = now;
            ++centeringMoves;
        }
        if (balanced && now - balancedSince > std::chrono::milliseconds(400)) {
            done = true;
            seenL = l;
            seenR = r;
            record = c->m_CameraMeasurement[1];
            closedAt = LastCommand(*m_emulator);
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    EXPECT_EQ(trace, "") << ::testing::PrintToString(shown);
    ASSERT_TRUE(done) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown, (std::vector<int>{CAC_WIZARD_STEP_SCREEN_01, CAC_WIZARD_STEP_QUICK_INTRODUCTION,
                                       CAC_WIZARD_STEP_QUICK_EMPTY}));
    // The page's value box showed the misadjusted camera's sum first.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const DrawnText& t) {
        char* end = nullptr;
        const double v = std::strtod(t.text.c_str(), &end);
        return t.x == 479 && end && *end == '\0' && v > 5.0 && v < 5.5;
    }));
    EXPECT_GE(screwTurns, 1);
    EXPECT_GE(centeringMoves, 1);
    EXPECT_NEAR(greenL + greenR, 6.0, 0.1);
    // The scan-width page's window is 5.9 to 6.1 and the centering moves
    // both readings against each other: the truth of the screw and the
    // centering says the camera ends within the pages' limits and balanced,
    // within the readings' spread, and the record the page took is the
    // camera's by the truth.
    const std::array<double, 2> end = Truth();
    EXPECT_NEAR(end[0] + end[1], seenL + seenR, 0.15);
    EXPECT_GT(end[0] + end[1], 5.75);
    EXPECT_LT(end[0] + end[1], 6.25);
    EXPECT_LT(std::abs(end[0] - end[1]), 0.5) << centeringMoves << " centering moves";
    EXPECT_NEAR(record.m_dSWU[0], end[0], 0.3) << record.m_dSWU[1] << " " << end[1];
    EXPECT_NEAR(record.m_dSWU[1], end[1], 0.3) << record.m_dSWU[0] << " " << end[0];
    EXPECT_TRUE(record.IsScanWidthFine());
    EXPECT_TRUE(record.IsScanWidthBalanced());
    ASSERT_NE(closedAt, 0u);
    ExpectStoppedClearedAndRefed(*m_emulator, closedAt, refeedsBefore);
}

// The whole run, the whole run with camera C dark, and cancels on the
// camera analysis, the focus page and the fine scan-width page.
INSTANTIATE_TEST_SUITE_P(Runs, AdjustmentRunTo,
                         ::testing::Values(RunPlan{"Whole", 0}, RunPlan{"CameraCDark", 0, 2},
                                           RunPlan{"CancelledOnTheAnalysis", CAC_WIZARD_STEP_SCREEN_VALIDATE_01},
                                           RunPlan{"CancelledOnTheFocusPage", CAC_WIZARD_STEP_SCREEN_VALIDATE_04},
                                           RunPlan{"CancelledOnTheScanWidthPage", CAC_WIZARD_STEP_SCREEN_12}),
                         [](const ::testing::TestParamInfo<RunPlan>& info) { return std::string(info.param.name); });

}  // namespace
