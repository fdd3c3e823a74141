// The focus wizard on lines the test draws: three CIS of 1200 pixels (600
// dpi), a bar pattern of 8 pixels a cycle whose contrast the test sets per
// CIS end (each half of a CIS is the stretch of one end), and a scripted
// technician who turns the selected screw through the three steps.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "ControlTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "sidetrim/cis/A2CISFocusAdjustmentWizard.h"
#include "sidetrim/cis/A2CISMeasurement.h"

namespace wizardtest {

using namespace sidetrim;
using Wizard = CA2CISFocusAdjustmentWizard;

inline constexpr int kCis = 1200;

inline void FillLine(CPicture& pic, const std::array<int, 6>& contrast, int cisCount = 3)
{
    const int width = cisCount * kCis;
    if (!pic.m_Buffer) {
        pic.m_Buffer = new uint8_t[static_cast<size_t>(width) * 3];
        pic.m_iLength = width * 3;
        pic.m_iWidth = width;
        pic.m_iHeight = 1;
        pic.m_iResolution = 600;
        pic.m_PicData = PIC_RGB;
    }
    for (int x = 0; x < width; ++x) {
        const int edge = std::min(2 * (x / kCis) + ((x % kCis) >= kCis / 2 ? 1 : 0), 5);
        const int v = 20 + contrast[static_cast<size_t>(edge)] * std::abs(x % 8 - 4) / 4;
        for (int c = 0; c < 3; ++c)
            pic.m_Buffer[x * 3 + c] = static_cast<uint8_t>(v);
    }
}

// The settings a program file gives with only the section present (the
// reader's defaults).
inline qln::worker::A2CISPositionParamRecord DefaultSettings()
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sidetrim_defaults_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Fidello.ini").string();
    {
        std::ofstream out(path);
        out << "[Setup]\nErrorFlow=Stop\n[A2CISPositionAdjustment]\nWizard=1\n";
    }
    std::unique_ptr<qln::worker::A2CISPositionParamRecord> read;
    EXPECT_EQ(ReadWizardSettings(path, read), 0u);
    std::filesystem::remove_all(dir);
    return read ? *read : qln::worker::A2CISPositionParamRecord{};
}

struct WizardTest : ::testing::Test {
    void SetUp() override
    {
        controlstest::App();
        results.Reset();
        settings = DefaultSettings();
        m.m_pResults = &results;
        m.m_pResult = &result;
        m.m_pSettings = &settings;
        contrast.fill(100);
    }
    // Makes the wizard with the test's scanner steps; `init` also starts it
    // (OnInitDialog).
    void Make(bool init = true)
    {
        wizard = std::make_unique<Wizard>(m);
        wizard->EdgeView().resize(300, 150);
        wizard->CisView().resize(400, 150);
        CisDialogSteps steps;
        steps.setUp = [this] {
            ++setUps;
            return setUpResult;
        };
        steps.readNext = [this] {
            FillLine(pic, contrast, cisCount);
            return 0;
        };
        steps.picture = [this] { return &pic; };
        steps.stopScanning = [this] { ++stops; };
        steps.waitReady = [] {};
        steps.refeedAndAdjust = [] {};
        steps.cameraCount = [this] { return cisCount; };
        steps.familyCode = [] { return std::string("TST"); };
        wizard->SetSteps(steps);
        wizard->m_fnAfterLine = [this](int n) { AfterLine(n); };
        if (init)
            ASSERT_TRUE(wizard->OnInitDialog());
    }
    // One pass of timer 1 (the measurement until its wind-down).
    void Run() { wizard->OnTimer(Wizard::kStartTimer); }
    // The first pass and, when it was armed, the recheck pass.
    void RunBoth()
    {
        Run();
        if (wizard->TimerPending()) {
            EXPECT_EQ(wizard->TimerInterval(), Wizard::kRecheckStartMs);
            if (betweenPasses)
                betweenPasses();
            Run();
        }
    }
    int Edge() const { return Wizard::kScrews[static_cast<size_t>(wizard->Screw() - 1)].edge; }

    // The scripted technician, after every line: the clock moves on by
    // `lineMs`; at step 1 the screw reaches the sharpest focus `peak` and
    // after `findLines` lines "Next Step" is pressed; at step 2 the screw is
    // turned back to `hold`; at step 3 it goes to `final` and "Next Screw" is
    // pressed once it is enabled and `settleLines` lines have shown the new
    // focus along the whole CIS. `script` runs first and may take over.
    void AfterLine(int n)
    {
        clock.clock().Advance(lineMs);
        if (script && script(n))
            return;
        if (wizard->RecheckPass() || !technician)
            return;
        const size_t e = static_cast<size_t>(Edge());
        if (wizard->Screw() != lastScrew || wizard->Step() != lastStep) {
            lastScrew = wizard->Screw();
            lastStep = wizard->Step();
            linesInStep = 0;
        }
        ++linesInStep;
        switch (wizard->Step()) {
        case 1:
            contrast[e] = peak[e];
            if (linesInStep > findLines)
                wizard->AdvanceStep();
            break;
        case 2:
            contrast[e] = hold[e];
            // A screw that never reaches the range is moved on by hand.
            if (linesInStep > 60)
                wizard->AdvanceStep();
            break;
        case 3:
            contrast[e] = final[e];
            if (linesInStep > settleLines && wizard->IsEnabled(Wizard::kNextScrew))
                wizard->OnNextScrew();
            break;
        default:
            break;
        }
    }

    plat::ScopedManualClock clock;
    CResults_A2CISPositionAdjustment results;
    qln::worker::A2CISPositionParamRecord settings;
    int result = 0;
    CA2CISMeasurement m;
    CPicture pic;
    std::unique_ptr<Wizard> wizard;
    std::array<int, 6> contrast{};
    std::array<int, 6> peak{200, 200, 200, 200, 200, 200};
    std::array<int, 6> hold{160, 160, 160, 160, 160, 160};
    std::array<int, 6> final{190, 190, 190, 190, 190, 190};
    int findLines = 3;
    int settleLines = 20;
    uint64_t lineMs = 100;
    bool technician = true;
    std::function<bool(int)> script;
    std::function<void()> betweenPasses;
    int lastScrew = 0, lastStep = -1, linesInStep = 0;
    int cisCount = 3;
    int setUpResult = 0;
    int setUps = 0, stops = 0;
};

}  // namespace wizardtest
