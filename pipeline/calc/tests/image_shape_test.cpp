// The image-shape helpers the stages share: a camera's pixels, the pixels a
// camera shares with its neighbours for stitched and unstitched scans, and the
// pixel kind of an image receiver.
#include <gtest/gtest.h>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "pipeline/calc/image_shape.h"

namespace {

TEST(ImageShape, CamPixelsOfARecordsCameras) {
    pipral::CImPar p;
    p.SetNrCam(3);
    p.SetPixelsPerCamera(0, 100);
    p.SetPixelsPerCamera(1, -5);  // never a negative count
    p.SetPixelsPerCamera(2, 7);
    EXPECT_EQ(CamPixels(p, 0), 100);
    EXPECT_EQ(CamPixels(p, 1), 0);
    EXPECT_EQ(CamPixels(p, 2), 7);
    EXPECT_EQ(CamPixels(p, 3), 0) << "a camera the record does not have";
    EXPECT_EQ(CamPixels(p, -1), 0);
    EXPECT_EQ(CamPixels(pipral::CImPar{}, 0), 0);
}

// Two cameras of 400 pixels in a 600 dpi mode; camera 0's image area is
// physically 20 .. 379 and logically 10 .. 389 (10 pixels beyond each side).
// The line mask counted stitch pixels 3 and 8 (camera 0) and 6 and 2.
struct TwoCameras {
    pipral::CScannerData data;
    pipral::CLineMask mask;
    TwoCameras() {
        data.SetNrModes(1);
        data.AddMode(0, 600, 1);
        data.SetNrCam(2);
        data.ApplyModeByIndex(0);
        for (int c = 0; c < 2; ++c) {
            data.SetCameraLayout(c, 0, 400, 0, 400);
            data.SetAreaLayout(c, pipral::eIM, 20, 360, 10, 380);
        }
        mask.SetNrModes(1);
        mask.SetNrCam(2);
        mask.ApplyModeByIndex(0);
        mask.SetOpticalResolution(600);
        // The stitch pixels the line mask counted for each camera's sides.
        const int counted[2][2] = {{3, 8}, {6, 2}};
        for (int c = 0; c < 2; ++c)
            for (int side = 0; side < 2; ++side)
                for (int k = 0; k < counted[c][side]; ++k) mask.IncrNrRandomPixels(c, static_cast<pipral::eSide>(side));
    }
};

TEST(ImageShape, StitchedOverlapIsTheLineMasksStitchPixels) {
    TwoCameras s;
    pipral::CImPar in;
    in.outputType = pipral::eStitched;
    in.dpi_x = 300;
    const tCameraOverlap a = CameraOverlap(in, &s.data, &s.mask, 0);
    const tCameraOverlap b = CameraOverlap(in, &s.data, &s.mask, 1);
    EXPECT_EQ(a.left, 3);
    EXPECT_EQ(a.right, 8);
    EXPECT_EQ(b.left, 6);
    EXPECT_EQ(b.right, 2);
    const tCameraOverlap none = CameraOverlap(in, &s.data, nullptr, 0);
    EXPECT_EQ(none.left, 0);
    EXPECT_EQ(none.right, 0);
}

TEST(ImageShape, UnstitchedOverlapIsTheLogicalAreaBeyondThePhysicalOneAtTheScansResolution) {
    TwoCameras s;
    pipral::CImPar in;
    in.outputType = pipral::eUnstitched;
    struct Case {
        int dpi, left, right;
    };
    for (const Case c : {Case{600, 10, 10}, Case{300, 5, 5}, Case{200, 3, 3}, Case{1200, 20, 20}}) {
        SCOPED_TRACE(c.dpi);
        in.dpi_x = c.dpi;
        const tCameraOverlap o = CameraOverlap(in, &s.data, &s.mask, 1);
        EXPECT_EQ(o.left, c.left);
        EXPECT_EQ(o.right, c.right);
    }
    const tCameraOverlap none = CameraOverlap(in, nullptr, &s.mask, 0);
    EXPECT_EQ(none.left, 0);
    EXPECT_EQ(none.right, 0);
}

TEST(ImageShape, PixelKindByBytesPerSampleAndColours) {
    EXPECT_EQ(PixelKind(1, 1), 1);
    EXPECT_EQ(PixelKind(1, 3), 2);
    EXPECT_EQ(PixelKind(2, 1), 4);
    EXPECT_EQ(PixelKind(2, 3), 5);
}

}  // namespace
