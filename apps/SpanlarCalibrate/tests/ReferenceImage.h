// A widget's picture against the reference kept beside the tests: the same
// size, and at most 2 % of the pixels off by more than a font's anti-aliasing.
// QLN_UPDATE_REFERENCE_IMAGES=1 writes the references instead.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdlib>

inline void ExpectLooksLikeReference(QWidget& w, const char* name) {
    QApplication::processEvents();
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QStringLiteral(QLN_CALIBRATE_REFERENCE_DIR "/") + name + ".png";
    if (std::getenv("QLN_UPDATE_REFERENCE_IMAGES")) {
        ASSERT_TRUE(shot.save(path));
        return;
    }
    QImage ref(path);
    ASSERT_FALSE(ref.isNull()) << path.toStdString();
    ref = ref.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), ref.size()) << name;
    int off = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = ref.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
                std::abs(qBlue(a) - qBlue(b)) > 48)
                ++off;
        }
    EXPECT_LE(off, ref.width() * ref.height() / 50) << name;
}
