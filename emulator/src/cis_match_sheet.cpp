// The CIS match sheet (cis_match_sheet.h): the bars and the 510 stripes, one
// rectangle each across the whole width.
#include "emulator/cis_match_sheet.h"

#include <cmath>

namespace qlnemu::optics {

namespace {

// Ramp 0 climbs from black towards blue and ramp 1 from blue towards white. With i from 0 to 254,
// ramp 0 stops at 254/255, and full blue is first met as stripe 0 of ramp 1.
Rgb Stripe(int ramp, int i)
{
    const double v = i / 255.0;
    return ramp == 0 ? Rgb{0, 0, v} : Rgb{v, v, 1};
}

}  // namespace

// Bars are tested first, so a bar wins where it would overlap a stripe, and whatever neither
// covers is white.
Rgb CisMatchReflectance(double inch)
{
    for (const double bar : kCisMatchBarInch)
        if (inch >= bar && inch < bar + kCisMatchBarWidthInch) return {0, 0, 0};
    for (int ramp = 0; ramp < 2; ++ramp) {
        const double start = ramp == 0 ? 1.0 : 10.0;
        // Counted from the ramp's start: 2.5 stripe widths past it gives index 2.
        if (inch >= start && inch < start + 255 * kCisMatchStripeInch)
            return Stripe(ramp, static_cast<int>(std::floor((inch - start) / kCisMatchStripeInch)));
    }
    return {1, 1, 1};
}

void CSheet::MakeCisMatch(CSheet& sheet)
{
    sheet.m_length = kCisMatchSheetLengthInch;
    sheet.m_paper = {1, 1, 1};
    sheet.m_areas = {{"Full", 0, sheet.m_width, 0, sheet.m_length}};
    const Rgb paper = sheet.m_paper;
    for (int ramp = 0; ramp < 2; ++ramp) {
        // The same starts as in CisMatchReflectance; change both together, or the drawn sheet and
        // the computed reflectance part.
        const double start = ramp == 0 ? 1.0 : 10.0;
        for (int i = 0; i < 255; ++i)
            sheet.AddRect(0, start + i * kCisMatchStripeInch, sheet.m_width, kCisMatchStripeInch, Stripe(ramp, i), paper,
                          "ramp stripe");
    }
    for (const double bar : kCisMatchBarInch)
        sheet.AddRect(0, bar, sheet.m_width, kCisMatchBarWidthInch, {0, 0, 0}, paper, "bar");
    sheet.SortShapes();
}

}  // namespace qlnemu::optics
