// The frame pacer of the live views on the manual clock.
#include <gtest/gtest.h>

#include "controls/DrawPacer.h"
#include "platform/clock.h"

using qln::controls::CDrawPacer;

namespace {

TEST(DrawPacer, OpensAFramePerFrameTime)
{
    plat::ScopedManualClock clock;
    CDrawPacer pacer(16);
    EXPECT_TRUE(pacer.FrameDue());
    // Each step: the time that passes before the pass, whether it is a frame.
    struct Step {
        uint64_t advance;
        bool frame;
    };
    const Step steps[] = {{0, true}, {0, false}, {15, false}, {1, true}, {10, false},
                          {10, true}, {40, true}, {16, true}, {15, false}};
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        clock.clock().Advance(s.advance);
        EXPECT_EQ(pacer.BeginPass(), s.frame);
        EXPECT_EQ(pacer.FrameDue(), s.frame);
    }
    // A restart makes the next pass a frame at once, and counts from it.
    EXPECT_FALSE(pacer.FrameDue());
    pacer.Restart();
    EXPECT_TRUE(pacer.FrameDue());
    EXPECT_TRUE(pacer.BeginPass());
    clock.clock().Advance(15);
    EXPECT_FALSE(pacer.BeginPass());
}

TEST(DrawPacer, OffEveryPassIsAFrameAndOnAgainStartsWithOne)
{
    plat::ScopedManualClock clock;
    CDrawPacer pacer;
    EXPECT_TRUE(pacer.BeginPass());
    EXPECT_FALSE(pacer.BeginPass());
    pacer.SetOn(false);
    EXPECT_FALSE(pacer.IsOn());
    EXPECT_TRUE(pacer.FrameDue());
    EXPECT_TRUE(pacer.BeginPass());
    EXPECT_TRUE(pacer.BeginPass());
    pacer.SetOn(true);
    EXPECT_TRUE(pacer.BeginPass());
    EXPECT_FALSE(pacer.BeginPass());
}

}  // namespace
