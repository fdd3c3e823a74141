// An offscreen picture of a window compared with its reviewed reference
// picture <folder>/<name>.png. Differences a font hinting change makes are
// allowed on a few pixels only. With the environment variable `rewrite` set
// the reference is written anew instead (to be looked at and committed after
// a change of a window's look).
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>

namespace qlntest {

inline void ExpectLooksLikeReference(const QImage& taken, const std::string& folder, const std::string& name,
                                     const char* rewrite)
{
    const QImage shot = taken.convertToFormat(QImage::Format_RGB32);
    const std::string path = folder + "/" + name + ".png";
    if (std::getenv(rewrite)) {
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
    EXPECT_LE(differing, shot.width() * shot.height() / 200) << name;
}

}  // namespace qlntest
