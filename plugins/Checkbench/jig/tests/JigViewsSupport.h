// What the jig views' tests share: hosting a view at a size, the button face
// it fills with, and the comparison with an approved picture.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/BasicTestControl.h"
#include "optotune/controls/DrawItem.h"

namespace jigviews {

// The view's picture is `width` x `height` (the window one larger each way).
inline void Host(qln::controls::CBasicTestControl& control, int width, int height)
{
    control.resize(width + 1, height + 1);
    control.InitControl();
}

inline QRgb Rgb(qln::controls::COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

inline QRgb Face(const qln::controls::CBasicTestControl& control)
{
    return Rgb(qln::optotune::GetSysColor(&control, qln::optotune::COLOR_BTNFACE));
}

inline std::string Printf(const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Pixels whose colours differ by more than 3 % of the range in a channel
// (ImageMagick's absolute error count with a 3 % fuzz).
inline int AbsoluteError(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                std::abs(qBlue(p) - qBlue(q)) > 8)
                ++differing;
        }
    return differing;
}

// The view's picture against tests/approved/<name>.png: at most `tolerance`
// pixels may differ (the pixels of texts, whose glyphs follow the machine's
// fonts; 0 for pictures without text). QLN_APPROVE_IMAGES=1 writes the
// picture instead, to be looked at and committed.
inline void ExpectApprovedImage(const QImage& picture, const std::string& name, int tolerance)
{
    const QImage shown = picture.convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(JIG_APPROVED_DIR) + "/" + name + ".png");
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path)) << name;
    const QImage approved = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    ASSERT_EQ(shown.size(), approved.size()) << name;
    EXPECT_LE(AbsoluteError(shown, approved), tolerance) << name;
}

inline void ExpectApproved(const qln::controls::CBasicTestControl& control, const std::string& name, int tolerance)
{
    ASSERT_NE(control.CachedImage(), nullptr) << name;
    ExpectApprovedImage(*control.CachedImage(), name, tolerance);
}

}  // namespace jigviews
