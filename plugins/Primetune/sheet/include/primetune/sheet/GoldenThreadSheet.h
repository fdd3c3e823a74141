// The analysis of a golden thread sheet scan: patch 21 (a small uniform
// colour square whose mean colour is measured) and the sheet's QR code, whose
// text carries the sheet's reference colours as L*a*b* triples, written as
// signed hundredths ("+9420+0010-0020" is L 94.20, a 0.10, b -0.20).
//
// Images are 8-bit BGR matrices; geometry is given in inches and turned into
// pixels with the resolution the caller passes. Every operation takes a debug
// flag; a debug image is written only when the flag is set and the module's
// debug folder is not empty. No Qt.
#pragma once
#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace primetune::sheet {

using Quad = std::vector<cv::Point>;

struct LabTriple {
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// Mean colour R, G, B (0-255).
struct MeanRgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

struct SquareSettings {
    int cannyUpper = 64;
    int levels = 64;
};

// Modes of the square search: patch 21 (0.2 to 0.25 inch side) and the QR
// code's region (about 2.5 to 2.8 square inches).
inline constexpr int kModePatch21 = 1;
inline constexpr int kModeQrRegion = 2;

// The debug image folder, empty at start.
void SetDebugImageFolder(const std::string& folder);
std::string DebugImageFolder();

// How many square searches ran in this process (tests).
uint64_t SquareCandidateSearches();

// Buffers: rows of R, G, B bytes. The patch search works on a copy; the QR
// search swaps the channels and draws its marks in the caller's buffer.
bool findGTPatch21FromBuffer(int rows, int cols, const uint8_t* rgb, Quad& corners, MeanRgb& mean, bool debug,
                             double dpiX, double dpiY);
int readGTQRcodeFromBuffer(int rows, int cols, uint8_t* rgb, Quad& corners, std::vector<LabTriple>& triples,
                           bool debug, double dpiX, double dpiY);

// Files: read with readImageFile; a dpi of 0 takes both from the file.
bool findGTPatch21FromFile(const std::string& path, Quad& corners, MeanRgb& mean, bool debug, double dpiX,
                           double dpiY);
int readGTQRcodeFromFile(const std::string& path, Quad& corners, std::vector<LabTriple>& triples, bool debug,
                         double dpiX, double dpiY);
bool findGTPatch21FromQRCodeLocationFile(const std::string& path, const Quad& qrCorners, Quad& corners,
                                         MeanRgb& mean, bool debug, double dpiX, double dpiY);
// Kept entries of the file checks; they check nothing and answer false.
bool checkImageFileResolution(const std::string& path);
bool checkImageFile(const std::string& path);

bool findGTPatch21(cv::Mat& image, Quad& corners, MeanRgb& mean, bool debug, double dpiX, double dpiY);
int findAndReadGTQRcode(cv::Mat& image, Quad& corners, std::vector<LabTriple>& triples, bool debug, double dpiX,
                        double dpiY);
bool findAndReturnGTQRCodeROI(cv::Mat& image, std::string& text, Quad& corners, bool debug, double dpiX,
                              double dpiY);
bool findAndReturnGTpath21FromQRCodeLocation(cv::Mat& image, const Quad& qrCorners, Quad& corners, MeanRgb& mean,
                                             bool debug, double dpiX, double dpiY);

// The square search over the gradient image and the level images of the
// noise-filtered channels; the same square found at several levels occurs
// several times.
int findSquareCandidates(const SquareSettings& settings, const cv::Mat& image, std::vector<Quad>& squares,
                         double dpiX, double dpiY, int mode);
// The binary image of level l of N for one channel: 255 where the channel
// is at least (l + 1) x 255 / N (integer division).
void LevelImage(const cv::Mat& channel, int level, int levels, cv::Mat& binary);
// Canny edges of an 8-bit single-channel image by OpenCV's rules (L1
// gradient of the Sobel derivatives with replicated border, aperture 3 or 5;
// the thresholds floored, swapped when low is above high): the same bytes as
// cv::Canny, made in bands of rows with the buffers kept from call to call.
// Other apertures throw std::invalid_argument.
class CannyEdges {
public:
    void operator()(const cv::Mat& gray, cv::Mat& edges, double low, double high, int aperture);

private:
    // Room on the stack for `more` entries above `top`.
    void StackRoom(size_t top, size_t more);

    cv::Mat m_dx;
    cv::Mat m_dy;
    std::vector<int16_t> m_magnitude;
    // 0 no edge, 1 a possible edge, 2 an edge; a border of 0 all round.
    std::vector<uint8_t> m_map;
    std::vector<uint8_t*> m_stack;
};
// Adds the convex four-cornered contours of the mode's area band whose
// corners are right angles; the number added.
int findSquaresInBinary(const cv::Mat& binary, std::vector<Quad>& squares, double dpiX, double dpiY, int mode);
// The area band of a mode (exclusive bounds, in square pixels).
void SquareAreaBand(double dpiX, double dpiY, int mode, double& low, double& high);
// Top-left, top-right, bottom-right, bottom-left.
void orderQuadCorners(Quad& quad);
// Cosine of the angle at pt0 between pt1 and pt2.
double cornerCosine(cv::Point pt1, cv::Point pt2, cv::Point pt0);

// The triples of a QR text: every signed decimal integer in order, divided
// by 100; numbers after the last complete triple are dropped. A number too
// large for a float ends the parse with no triples.
std::vector<LabTriple> ParseQrTriples(const std::string& text);

// Throws std::system_error "Image file not found: <path>" (no such file) or
// "Image file exists but could not be read: <path>" (input/output error).
cv::Mat readImageFile(const std::string& path);
// XResolution and YResolution (tags 282 and 283) of a TIFF file: integer
// quotient of numerator and denominator, -1 for a zero denominator or a short
// value; an absent tag leaves the value. Throws std::runtime_error "Failed to
// load image" when the file cannot be opened and "No metadata found." when
// it is no TIFF or has no tags.
void readImageResolution(const std::string& path, int& dpiX, int& dpiY);
// Creates the folder of the path (all levels) and writes the image.
bool writeDebugImage(const std::string& path, const cv::Mat& image);

}  // namespace primetune::sheet
