// Golden thread sheet pictures made with OpenCV for the analysis' tests: a
// white sheet, a QR code of a text of signed numbers, patch 21 (a square of a
// known colour at 2.06 and 0.318 inch from the code's top-left corner), other
// squares and noise.
#pragma once
#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace sheettest {

struct Lab {
    int L, a, b;  // hundredths
};

// "+9420+0010-0020..." of the triples.
std::string QrText(const std::vector<Lab>& triples);
// 30 triples, number 21 (index 20) being the given one.
std::vector<Lab> ThirtyTriples(Lab patch21 = {2500, 50, -120});

// The binary images of the square search made step by step with OpenCV's own
// calls, in the search's order: the gradient image, then per channel of the
// noise-filtered picture the dilated Canny image and the levels 2, 4, ...
// below `levels`.
std::vector<cv::Mat> PlainSearchBinaries(const cv::Mat& image, int cannyUpper = 64, int levels = 64);

class SheetPicture {
public:
    // A white BGR sheet of the size in inches.
    SheetPicture(double widthInch, double heightInch, int dpi = 300);

    // The QR code of the text with its top-left corner (of the symbol,
    // without the quiet zone) at the place, `module` pixels per module; the
    // code's top-left corner in pixels.
    cv::Point AddQrCode(const std::string& text, cv::Point topLeft, int module = 5);
    // A filled square of a side in inches, top-left at pixels, colour BGR.
    void AddSquare(cv::Point topLeft, double sideInch, cv::Scalar bgr, double noiseSigma = 0.0);
    // Patch 21 (0.22 inch) at its place from the code's corner.
    cv::Point AddPatch21(cv::Point qrTopLeft, cv::Scalar bgr);
    // An outlined square frame (line 4 pixels) of a side in inches.
    void AddFrame(cv::Point topLeft, double sideInch);
    void AddNoise(double sigma, unsigned seed = 7);

    // Rows of R, G, B bytes.
    std::vector<uint8_t> RgbBuffer() const;

    cv::Mat image;
    int dpi;
};

}  // namespace sheettest
