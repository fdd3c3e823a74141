// The basic calibration item's choice of dialog on the scripted scanner:
// the 593 family's flag and the types 3, 8 and 9 take the direct dialog, a
// scanner that cannot calibrate shows none; every path returns 0.
#include <gtest/gtest.h>

#include "DialogRig.h"
#include "primetune/plugin/PrimetuneItems.h"

namespace {

using namespace primetune;
using primetunetest::DialogRig;

class ItemsTest : public DialogRig {
protected:
    void TearDown() override
    {
        SetCalibrationDialogRunner(nullptr);
        DialogRig::TearDown();
    }
};

TEST_F(ItemsTest, TheScannerChoosesTheDialog)
{
    struct Case {
        int flag124;
        int type;
        int byte68;
        int shown;  // -1 none, else the kind
    };
    const Case cases[] = {
        {1, 2, 2, 1}, {0, 3, 2, 1}, {0, 8, 2, 1}, {0, 9, 2, 1},
        {0, 2, 2, 0}, {0, 7, 2, 0}, {0, 2, 1, -1}, {1, 8, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag124 << " type " << c.type << " byte 68 " << c.byte68);
        Page(0xC1, 124) = static_cast<uint8_t>(c.flag124);
        SetType(c.type);
        Page(0xC1, 68) = static_cast<uint8_t>(c.byte68);
        int shown = -1;
        void* object = nullptr;
        SetCalibrationDialogRunner([&](CalibrationDialogKind kind, void* calibration) {
            shown = kind == CalibrationDialogKind::Direct ? 1 : 0;
            object = calibration;
        });
        BasicCalibrationTest item;
        EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
        EXPECT_EQ(shown, c.shown);
        if (c.shown >= 0) EXPECT_NE(object, nullptr);
        // The direct entry makes no type test of its own.
        shown = -1;
        EXPECT_EQ(item.RunDirect(m_s.GetHandle()), 0u);
        EXPECT_EQ(shown, c.byte68 >= 2 ? 1 : -1);
    }
}

}  // namespace
