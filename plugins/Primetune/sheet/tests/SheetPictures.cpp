/*
 * Draws test sheets on an 8-bit BGR canvas and computes the reference binary images of a square
 * search. Values flow from a list of triples to a text, from the text to a code on the sheet, and
 * from the code's corner to the patch position. Drawing calls write straight into the one shared
 * image, so later ones cover earlier ones and whole-sheet noise affects only what is already
 * drawn. The pixel export therefore comes last.
 */
#include "SheetPictures.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sheettest {

std::vector<cv::Mat> PlainSearchBinaries(const cv::Mat& image, int cannyUpper, int levels)
{
    std::vector<cv::Mat> binaries;
    cv::Mat gray, gx, gy, ax, ay, gradient;
    cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    cv::Sobel(gray, gx, CV_16S, 1, 0, 5, 1, 0);
    cv::Sobel(gray, gy, CV_16S, 0, 1, 5, 1, 0);
    cv::convertScaleAbs(gx, ax);
    cv::convertScaleAbs(gy, ay);
    cv::addWeighted(ax, 0.5, ay, 0.5, 0, gradient);
    cv::threshold(gradient, gradient, 64, 255, cv::THRESH_BINARY);
    binaries.push_back(gradient);
    cv::Mat pyr, filtered;
    cv::pyrDown(image, pyr, cv::Size(image.cols / 2, image.rows / 2));
    cv::pyrUp(pyr, filtered, image.size());
    cv::Mat g0(image.size(), CV_8UC1);
    for (int c = 0; c < 3; ++c) {
        const int fromTo[] = {c, 0};
        cv::mixChannels(&filtered, 1, &g0, 1, fromTo, 1);
        for (int l = 0; l < levels; l += 2) {
            // Declared inside the loop so that each stored Mat keeps its own pixels; push_back
            // shares the buffer rather than copying it.
            cv::Mat binary;
            if (l == 0) {
                cv::Canny(g0, binary, 0, cannyUpper, 5, false);
                cv::dilate(binary, binary, cv::Mat(), cv::Point(-1, -1));
            } else {
                // Integer arithmetic: with 64 levels, l = 2 gives 3 * 255 / 64 = 11 and l = 62
                // gives 251.
                binary = g0 >= (l + 1) * 255 / levels;
            }
            binaries.push_back(binary);
        }
    }
    return binaries;
}

std::string QrText(const std::vector<Lab>& triples)
{
    std::string text;
    char number[16];
    for (const Lab& t : triples) {
        for (int v : {t.L, t.a, t.b}) {
            // Sign and digits are split so that a number below 10000 in size takes exactly five
            // characters: -120 becomes -0120.
            std::snprintf(number, sizeof number, "%c%04d", v < 0 ? '-' : '+', std::abs(v));
            text += number;
        }
    }
    return text;
}

std::vector<Lab> ThirtyTriples(Lab patch21)
{
    std::vector<Lab> triples;
    for (int i = 0; i < 30; ++i) triples.push_back({1000 + 250 * i, 10 * i - 150, 150 - 7 * i});
    // Replaces the generated triple {6000, 50, 10}.
    triples[20] = patch21;
    return triples;
}

SheetPicture::SheetPicture(double widthInch, double heightInch, int dpiIn)
    : image(static_cast<int>(std::lround(heightInch * dpiIn)), static_cast<int>(std::lround(widthInch * dpiIn)),
            CV_8UC3, cv::Scalar(245, 245, 245)),
      dpi(dpiIn)
{
}

cv::Point SheetPicture::AddQrCode(const std::string& text, cv::Point topLeft, int module)
{
    cv::Ptr<cv::QRCodeEncoder> encoder = cv::QRCodeEncoder::create();
    cv::Mat code;
    encoder->encode(text, code);
    if (code.empty()) throw std::runtime_error("QR code not made");
    // The encoder leaves a quiet zone of four modules; keep it white.
    cv::Mat big;
    cv::resize(code, big, cv::Size(code.cols * module, code.rows * module), 0, 0, cv::INTER_NEAREST);
    cv::Mat bgr;
    cv::cvtColor(big, bgr, cv::COLOR_GRAY2BGR);
    // At 5 pixels per module this moves the paste 20 pixels up and left, so topLeft needs that
    // margin or the rectangle leaves the image and OpenCV throws.
    const cv::Point origin = topLeft - cv::Point(4 * module, 4 * module);
    bgr.copyTo(image(cv::Rect(origin.x, origin.y, bgr.cols, bgr.rows)));
    return topLeft;
}

void SheetPicture::AddSquare(cv::Point topLeft, double sideInch, cv::Scalar bgr, double noiseSigma)
{
    const int side = static_cast<int>(std::lround(sideInch * dpi));
    cv::Mat patch(side, side, CV_8UC3, bgr);
    if (noiseSigma > 0.0) {
        // Signed 16-bit values hold negative noise and sums above 255; the conversion back
        // saturates to 0..255.
        cv::Mat noise(side, side, CV_16SC3);
        // The fixed state repeats the same noise on each call and also resets OpenCV's generator
        // for later users in this thread.
        cv::theRNG().state = 12345;
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(noiseSigma));
        cv::Mat sum;
        patch.convertTo(sum, CV_16SC3);
        sum += noise;
        sum.convertTo(patch, CV_8UC3);
    }
    patch.copyTo(image(cv::Rect(topLeft.x, topLeft.y, side, side)));
}

cv::Point SheetPicture::AddPatch21(cv::Point qrTopLeft, cv::Scalar bgr)
{
    // At 300 dpi the offsets are 618 and 95 pixels.
    const cv::Point at(qrTopLeft.x + static_cast<int>(std::lround(2.06 * dpi)),
                       qrTopLeft.y + static_cast<int>(std::lround(0.318 * dpi)));
    AddSquare(at, 0.22, bgr);
    return at;
}

void SheetPicture::AddFrame(cv::Point topLeft, double sideInch)
{
    const int side = static_cast<int>(std::lround(sideInch * dpi));
    cv::rectangle(image, cv::Rect(topLeft.x, topLeft.y, side, side), cv::Scalar(0, 0, 0), 4);
}

void SheetPicture::AddNoise(double sigma, unsigned seed)
{
    cv::theRNG().state = seed;
    cv::Mat noise(image.size(), CV_16SC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(sigma));
    cv::Mat sum;
    image.convertTo(sum, CV_16SC3);
    sum += noise;
    sum.convertTo(image, CV_8UC3);
}

std::vector<uint8_t> SheetPicture::RgbBuffer() const
{
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
    // cvtColor allocated this Mat fresh, so its rows are contiguous and one range covers them.
    return std::vector<uint8_t>(rgb.data, rgb.data + rgb.total() * 3);
}

}  // namespace sheettest
