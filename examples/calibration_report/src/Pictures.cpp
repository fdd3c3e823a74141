// The report's pictures through Qt's image reader and writer (no widgets).
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "calreport/CalibrationReport.h"
#include "FileWriting.h"

namespace qln::calreport {
namespace {

// Turns Picture values, tightly packed RGB rows, into PNG files and back, reporting failure as
// false plus a text in error. The two writers check their input with Fits, copy rows into a QImage
// with Put and hand it to detail::WritePngFile, which the report page uses too. That function
// encodes to a temporary name first, so the target path is left to ReplaceFile once encoding has
// succeeded.
constexpr int kGap = 16;
constexpr int kMaxSide = 1 << 15;

// The exact size match is what lets Put copy whole rows without checking bounds.
bool Fits(const Picture& p) {
  return p.width > 0 && p.height > 0 && p.width <= kMaxSide && p.height <= kMaxSide &&
         p.rgb.size() == static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3;
}

// QImage pads its rows to a multiple of four bytes, so rows are copied singly: 5 pixels take 15
// bytes in rgb but 16 in the image.
void Put(QImage& image, const Picture& p, int x0) {
  for (int y = 0; y < p.height; ++y)
    std::memcpy(image.scanLine(y) + static_cast<std::size_t>(x0) * 3,
                p.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * 3,
                static_cast<std::size_t>(p.width) * 3);
}

}  // namespace

bool WritePng(const Picture& picture, const std::string& path, std::string& error) {
  if (!Fits(picture)) {
    error = "the picture is empty, cut or too large";
    return false;
  }
  QImage image(picture.width, picture.height, QImage::Format_RGB888);
  if (image.isNull()) {
    error = "no memory for the picture";
    return false;
  }
  Put(image, picture, 0);
  return detail::WritePngFile(image, path, error);
}

bool WriteSideBySide(const Picture& before, const Picture& after, const std::string& path, std::string& error) {
  if (!Fits(before) || !Fits(after)) {
    error = "a picture to put side by side is empty, cut or too large";
    return false;
  }
  // Cannot overflow: at most 32768 + 16 + 32768 = 65552.
  const int width = before.width + kGap + after.width;
  const int height = std::max(before.height, after.height);
  if (width > kMaxSide) {
    error = "the pictures side by side are too wide";
    return false;
  }
  QImage image(width, height, QImage::Format_RGB888);
  if (image.isNull()) {
    error = "no memory for the picture";
    return false;
  }
  // A new QImage's pixels are uninitialised; white covers the gap and the space below the shorter
  // picture.
  image.fill(Qt::white);
  Put(image, before, 0);
  Put(image, after, before.width + kGap);
  return detail::WritePngFile(image, path, error);
}

bool ReadPng(const std::string& path, Picture& picture, std::string& error) {
  QImageReader reader(QString::fromStdString(path), "png");
  // Asked before decoding, so an oversized picture is refused before its pixels take memory.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide ||
      size.height() > kMaxSide) {
    error = "cannot read " + path + ": " + reader.errorString().toStdString();
    return false;
  }
  QImage image = reader.read();
  if (image.isNull()) {
    error = "cannot read " + path + ": " + reader.errorString().toStdString();
    return false;
  }
  // Palette, grey or alpha images become three bytes a pixel, as the row copy needs.
  image = image.convertToFormat(QImage::Format_RGB888);
  Picture p;
  p.width = image.width();
  p.height = image.height();
  p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
  for (int y = 0; y < p.height; ++y)
    std::memcpy(p.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * 3,
                image.constScanLine(y), static_cast<std::size_t>(p.width) * 3);
  // Assigned only here, so a failed read leaves the caller's picture unchanged.
  picture = std::move(p);
  return true;
}

bool detail::WritePngFile(const QImage& image, const std::string& path, std::string& error) {
  const std::string temporary = TemporaryBeside(path);
  QImageWriter writer(QString::fromStdString(temporary), "png");
  if (!writer.write(image)) {
    error = "cannot write " + path + ": " + writer.errorString().toStdString();
    // The error_code overload does not throw, and the writer's error stays the one reported.
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return ReplaceFile(temporary, path, error);
}

}  // namespace qln::calreport
