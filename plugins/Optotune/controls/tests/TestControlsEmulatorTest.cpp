// The paper keys and the scan width control's gain and offset listing
// against the network scanner emulator's optical station: with
// m_bDriveScanner the keys hold the emulator's transport (its position moves
// while a key is held and stops after the release), and the listing shows
// the front end the emulator's sensors run with.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "TestControlSupport.h"
#include "emulator/optical_model.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/GhostKeysControl.h"
#include "optotune/controls/SwuControl.h"
#include "platform/notify.h"

namespace {

using qln::optotune::CGhostKeysControl;
using qln::optotune::CSWU_Control;

class TestControlsOnTheStation : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        OpenOpticsStation("QLNEMU-TCTL", "TCT000000001", "testcontrols.log", "cis-bin", {}, true);
    }
    void TearDown() override
    {
        plat::SetNotifyHandler(m_previousHandler);
        qlntest::OpticsStationTest::TearDown();
    }
    qlnemu::StationState State() const { return m_emulator->GetStationState(0); }
    // Paper commands the station received: key emulation and transport texts.
    size_t PaperCommands() const
    {
        const auto st = State();
        size_t n = st.paperKeys.size();
        for (const auto& text : st.textCommands)
            if (text.rfind("go ", 0) == 0)
                ++n;
        return n;
    }
    plat::NotifyHandler m_previousHandler;
};

TEST_F(TestControlsOnTheStation, HeldKeysMoveTheSheetOnlyWhenTheControlDrivesTheScanner)
{
    CGhostKeysControl keys;
    optotunetest::Host(keys, 100, 300);
    keys.Redraw();
    keys.m_pScanner = &m_s;
    const QPoint forward(keys.m_keyForward.m_x, keys.m_keyForward.m_y);
    const QPoint backward(keys.m_keyBackward.m_x, keys.m_keyBackward.m_y);

    // As the oscilloscope dialogs use it: only the request flags change.
    const size_t before = PaperCommands();
    keys.OnLButtonDown(1, forward);
    keys.OnLButtonUp(0, forward);
    EXPECT_TRUE(keys.m_keyForward.m_bPressRequest);
    EXPECT_TRUE(keys.m_keyForward.m_bReleaseRequest);
    EXPECT_EQ(PaperCommands(), before);

    keys.m_bDriveScanner = true;
    const int start = State().position;
    keys.OnLButtonDown(1, forward);
    m_clock.clock().Advance(500);
    const int held = State().position;
    EXPECT_GT(held, start);
    keys.OnLButtonDown(1, forward);  // pressed already: no second command
    const size_t pressed = PaperCommands();
    EXPECT_EQ(pressed, before + 1);
    keys.OnLButtonUp(0, forward);
    const int released = State().position;
    EXPECT_GE(released, held);
    m_clock.clock().Advance(500);
    EXPECT_EQ(State().position, released);
    EXPECT_EQ(PaperCommands(), before + 2);
    const auto st = State();
    if (!st.paperKeys.empty()) {
        // The key emulation: press then release of the forward key (4).
        ASSERT_EQ(st.paperKeys.size(), 2u);
        EXPECT_EQ(st.paperKeys[0], (std::pair<std::uint16_t, std::uint32_t>{0, 4}));
        EXPECT_EQ(st.paperKeys[1], (std::pair<std::uint16_t, std::uint32_t>{1, 4}));
    }

    // The backward key moves it back.
    keys.OnLButtonDown(1, backward);
    m_clock.clock().Advance(200);
    EXPECT_LT(State().position, released);
    keys.OnMouseMove(1, {-3, 10});  // dragged off: released
    const int off = State().position;
    m_clock.clock().Advance(300);
    EXPECT_EQ(State().position, off);
    EXPECT_FALSE(keys.m_keyBackward.m_bPressed);
}

TEST_F(TestControlsOnTheStation, TheListingShowsTheFrontEndOfTheSensors)
{
    controlstest::Recording recording;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CSWU_Control swu;
    optotunetest::Host(swu, 200, 400);
    swu.m_pScanner = &m_s;
    swu.m_bShowGainOffset = true;
    recording.texts.Clear();
    swu.Redraw();
    swu.Redraw();
    ASSERT_TRUE(swu.m_pGainOffset);
    ASSERT_EQ(swu.m_pGainOffset->Count(), m_cameras);

    const std::vector<uint8_t> fe = m_emulator->OpticalState(0).frontEnd;
    auto be16 = [&](size_t at) { return static_cast<int>((fe.at(at) << 8) | fe.at(at + 1)); };
    std::vector<std::string> expected;
    static const char kLetters[] = "RGBM";
    for (int c = 0; c < m_cameras; ++c)
        for (int k = 0; k < 4; ++k) {
            const size_t entry = static_cast<size_t>(k < 3 ? 3 * c + k : 3 * m_cameras + c) * 8;
            // Even offset, even gain, odd offset, odd gain.
            char line[64];
            std::snprintf(line, sizeof line, "%c %3d/%3d %3d/%3d", kLetters[k], be16(entry + 6), be16(entry + 4),
                          be16(entry + 2), be16(entry));
            expected.emplace_back(line);
        }
    const auto drawn = recording.texts.Texts();
    ASSERT_GE(drawn.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + static_cast<long>(expected.size())), expected);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_NE(prompt.Asked()[0].text.find(expected.back()), std::string::npos);
}

}  // namespace
