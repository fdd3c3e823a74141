// The stitching dialogs offscreen compared with the reference pictures in
// reference/. QLN_WRITE_STITCH_REFERENCES=1 writes the pictures anew (after a
// change of a dialog's look, to be looked at and committed).
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace stitchtest {

// Differences a font hinting change makes are allowed on a few pixels only.
inline void ExpectLooksLike(QWidget& dialog, const std::string& name) {
    dialog.show();
    QApplication::processEvents();
    const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::string path = std::string(STITCH_REFERENCE_DIR) + "/" + name + ".png";
    if (std::getenv("QLN_WRITE_STITCH_REFERENCES")) {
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

}  // namespace stitchtest
