// Hosting one of the plug-in test controls offscreen with the distinct
// system colours of ItemTestSupport.h, and reading its cached picture.
#pragma once
#include <QImage>
#include <QPalette>

#include "ItemTestSupport.h"

namespace optotunetest {

// The application exists before any test makes a control.
struct AppEnvironment : ::testing::Environment {
    void SetUp() override { (void)controlstest::App(); }
};
inline ::testing::Environment* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

inline void Host(qln::controls::CBasicTestControl& control, int width, int height, COLORREF face = kFace)
{
    (void)controlstest::App();
    control.resize(width + 1, height + 1);
    QPalette palette = control.palette();
    palette.setColor(QPalette::All, QPalette::Button, Q(face));
    palette.setColor(QPalette::All, QPalette::WindowText, Q(kWindowText));
    control.setPalette(palette);
    control.InitControl();
}

inline COLORREF PixelOf(const qln::controls::CBasicTestControl& control, int x, int y)
{
    const QRgb p = control.CachedImage()->pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

inline COLORREF PixelOf(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

}  // namespace optotunetest
