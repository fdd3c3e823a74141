/*
 * Checks the state that the lens correction holds without any scanner: its start values, the reset
 * of one camera's data, the abort flag and the release of pictures. A new object gives each camera
 * 16 neutral divisions, and Reset brings a used camera back to these while leaving its visible
 * columns alone. The objects are built directly, with no fixture and no shared state between the
 * tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "colourstitchlens/LensCorrection.h"

namespace {

TEST(LensCorrectionTest, NewObjectHoldsNeutralDivisionsInEveryCamera)
{
    CLensCorrection lens;
    EXPECT_EQ(lens.m_iDivisions, 16);
    EXPECT_EQ(lens.m_dXFactor, 1.0);
    EXPECT_EQ(lens.m_dMeasuredCm, -1.0);
    EXPECT_EQ(lens.m_dNominalCm, -1.0);
    EXPECT_STREQ(lens.m_szName, "nothing");
    EXPECT_STREQ(lens.m_szFolder, "");
    EXPECT_EQ(lens.m_ptrScanner, nullptr);
    EXPECT_EQ(lens.m_pGivenPicture, nullptr);
    EXPECT_FALSE(lens.m_bResult);
    EXPECT_TRUE(lens.m_bSaveFactors);
    EXPECT_FALSE(lens.IsAborted());
    for (int c = 0; c < CLensCorrection::kCameras; ++c) {
        const CLensCameraData& camera = lens.m_Camera[c];
        SCOPED_TRACE(c);
        EXPECT_FALSE(camera.m_bFailed);
        EXPECT_EQ(camera.m_iCountCenter, 0);
        EXPECT_EQ(camera.m_iDivisions, 16);
        EXPECT_EQ(camera.m_iFirstVisible, -1);
        EXPECT_EQ(camera.m_iLastVisible, -1);
        EXPECT_EQ(camera.m_iStitchWireCount, 0);
        // A neutral division has the factor 100000 and no start pixel, shown by -1, since 0 would
        // be a real column.
        for (int d = 0; d < 16; ++d) {
            EXPECT_EQ(camera.ptr_iCorrectionFactor[static_cast<size_t>(d)], 100000) << d;
            EXPECT_EQ(camera.ptr_iStartPixel[static_cast<size_t>(d)], -1) << d;
        }
        EXPECT_EQ(camera.m_CameraPicture.m_Buffer, nullptr);
    }
}

TEST(LensCorrectionTest, ResetKeepsFactorsNeutralAndVisibleColumns)
{
    CLensCameraData camera;
    // Every field gets a value other than its start value, so a field that Reset skips is noticed.
    // Division 4 lies beyond the 3 in use, so Reset must cover the whole arrays and not just
    // m_iDivisions entries.
    camera.m_bFailed = true;
    camera.m_iCountCenter = 12;
    camera.m_iDivisions = 3;
    camera.ptr_iCorrectionFactor[4] = 99000;
    camera.ptr_iStartPixel[4] = 800;
    camera.m_iStitchWireCount = 2;
    camera.m_iFirstVisible = 10;
    camera.m_iLastVisible = 900;
    camera.Reset();
    EXPECT_FALSE(camera.m_bFailed);
    EXPECT_EQ(camera.m_iCountCenter, 0);
    EXPECT_EQ(camera.m_iDivisions, 16);
    EXPECT_EQ(camera.ptr_iCorrectionFactor[4], 100000);
    EXPECT_EQ(camera.ptr_iStartPixel[4], -1);
    EXPECT_EQ(camera.m_iStitchWireCount, 0);
    // These two survive on purpose of the contract: code that relies on Reset must set the visible
    // columns itself.
    EXPECT_EQ(camera.m_iFirstVisible, 10);
    EXPECT_EQ(camera.m_iLastVisible, 900);
}

TEST(LensCorrectionTest, AbortFromAnotherThreadIsSeen)
{
    CLensCorrection lens;
    std::thread other([&] { lens.Abort(); });
    // The join comes before the read, so the flag must be visible by then.
    other.join();
    EXPECT_TRUE(lens.IsAborted());
}

TEST(LensCorrectionTest, DestroyedWithPicturesFreesThem)
{
    // The sanitizer build reports a picture left behind.
    auto* lens = new CLensCorrection;
    // One picture in the object itself and one in a camera, so both levels of ownership are
    // covered.
    ASSERT_TRUE(lens->m_Picture.CreateFilled(100, 64, 4, PIC_GRAY, 200, 0, 0));
    ASSERT_TRUE(lens->m_Camera[2].m_CameraPicture.CreateFilled(100, 16, 4, PIC_RGB, 1, 2, 3));
    delete lens;
}

}  // namespace
