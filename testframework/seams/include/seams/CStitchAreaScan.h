// Stand-in for the stitch-area scan object of the colour calibration and
// stitching code, as far as the live stitch analysis needs it: seven
// pictures, one per neighbouring camera pair in camera order (pair A/B
// first), owned and deleted with the object. The stitching code's own class
// replaces this header.
#pragma once
#include <array>

#include "pictures/Picture.h"

class CStitchAreaScan {
public:
    static constexpr int kPictureCount = 7;

    CStitchAreaScan() = default;
    virtual ~CStitchAreaScan() = default;
    CStitchAreaScan(const CStitchAreaScan&) = delete;
    CStitchAreaScan& operator=(const CStitchAreaScan&) = delete;

    // Null outside 0 .. kPictureCount - 1.
    CPicture* GetPicture(int pair) { return pair >= 0 && pair < kPictureCount ? &m_pictures[pair] : nullptr; }
    const CPicture* GetPicture(int pair) const
    {
        return pair >= 0 && pair < kPictureCount ? &m_pictures[pair] : nullptr;
    }

private:
    std::array<CPicture, kPictureCount> m_pictures;
};
