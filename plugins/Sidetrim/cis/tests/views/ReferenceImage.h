// Compares an offscreen picture of a Sidetrim window with its reference in
// reference/ (QLN_WRITE_SIDETRIM_REFERENCES=1 writes the reference anew).
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

namespace sidetrimtest {

inline void ExpectLooksLike(const QImage& taken, const std::string& name, const std::string& folder = SIDETRIM_REFERENCE_DIR)
{
    const QImage shot = taken.convertToFormat(QImage::Format_RGB32);
    const std::string path = folder + "/" + name + ".png";
    if (std::getenv("QLN_WRITE_SIDETRIM_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        return;
    }
    const QImage reference = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path;
    ASSERT_EQ(shot.size(), reference.size()) << name;
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40)
                ++differing;
        }
    // Differences a font hinting change makes are allowed on a few pixels only.
    EXPECT_LE(differing, shot.width() * shot.height() / 200) << name;
}

}  // namespace sidetrimtest
