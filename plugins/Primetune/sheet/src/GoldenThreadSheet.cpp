/*
 * Measures the mean colour of a small uniform square and reads colour triples from a QR code in a
 * BGR scan. The buffer and file entries bring their input into that form, the file ones also
 * filling in a missing resolution, and pass it to the functions that take a matrix. Those rest on
 * a reader that detects and decodes codes and on a parallel search for right-angled squares, which
 * supplies the patch candidates and, when no code is read from the whole picture, the regions to
 * try again. The debug folder and the search counter are shared by the whole process.
 */
#include "primetune/sheet/GoldenThreadSheet.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/wechat_qrcode.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/pixel_pass.h"

namespace primetune::sheet {
namespace {

// Guards g_debugFolder, which is read and replaced through the two accessors below, so a caller
// works with its own copy of the string.
std::mutex g_folderLock;
std::string g_debugFolder;
std::atomic<uint64_t> g_searches{0};

// The debug image of a name, when asked for and a folder is set.
void Debug(bool debug, const char* name, const cv::Mat& image)
{
    // The flag is tested first, so a call without debugging takes no lock and copies no string.
    if (!debug) return;
    const std::string folder = DebugImageFolder();
    if (folder.empty()) return;
    writeDebugImage(folder + "/" + name, image);
}

// A mask of the image's size, 255 inside the quad and on its outline and 0 elsewhere, for
// statistics limited to the quad.
cv::Mat Mask(const cv::Mat& image, const Quad& quad)
{
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    const std::vector<Quad> contours{quad};
    cv::drawContours(mask, contours, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return mask;
}

void Outline(cv::Mat& image, const Quad& quad, const cv::Scalar& colour)
{
    const std::vector<Quad> lines{quad};
    cv::polylines(image, lines, true, colour, 1, cv::LINE_AA);
}

// The QR code's corners come from the detector of objdetect; its text from
// the decoder of the wechat_qrcode module, as the installed objdetect is
// built without a decoder of its own.
class QrReader {
public:
    // True means exactly four corners in the picture's coordinates; on false the list is empty, so
    // callers can tell the two apart by the list's size alone.
    bool Detect(const cv::Mat& image, std::vector<cv::Point2f>& corners)
    {
        corners.clear();
        try {
            if (m_detector.detect(image, corners) && corners.size() == 4) return true;
            // The single search gives up on dense codes among other
            // patterns; the search for several finds them: its first code.
            corners.clear();
            // A detector of its own, so that the looser tolerances do not carry over to the first
            // attempt of the next call.
            cv::QRCodeDetector wider;
            wider.setEpsX(0.4);
            wider.setEpsY(0.4);
            if (wider.detectMulti(image, corners) && corners.size() >= 4) {
                // detectMulti puts four points per code into one flat list: three codes give 12
                // points, of which the first four are kept.
                corners.resize(4);
                return true;
            }
            corners.clear();
            return false;
        } catch (const cv::Exception&) {
            // An exception inside OpenCV counts as "no code"; the corners are cleared because the
            // call may have filled them in part.
            corners.clear();
            return false;
        }
    }

    // The text of the code at the corners (the whole picture when the
    // region around them holds none).
    std::string Decode(const cv::Mat& image, const std::vector<cv::Point2f>& corners)
    {
        if (corners.size() == 4) {
            cv::Rect box = cv::boundingRect(corners);
            // The decoder needs some of the light zone around the code. A box of 400 x 380 gets a
            // margin of 400 / 8 + 4 = 54 pixels on each side, and the intersection then cuts off
            // what lies outside the picture.
            const int margin = std::max(box.width, box.height) / 8 + 4;
            box = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) &
                  cv::Rect(0, 0, image.cols, image.rows);
            if (!box.empty()) {
                std::string text = DecodeAll(image(box));
                if (!text.empty()) return text;
            }
        }
        return DecodeAll(image);
    }

    // The result of Detect is not needed: without a detection the corners are empty and Decode
    // goes straight to the whole picture. A text can therefore come back together with an empty
    // corner list.
    std::string DetectAndDecode(const cv::Mat& image, std::vector<cv::Point2f>& corners)
    {
        Detect(image, corners);
        return Decode(image, corners);
    }

private:
    std::string DecodeAll(const cv::Mat& image)
    {
        // The smallest QR code has 21 x 21 modules, so a picture with fewer pixels on a side
        // cannot hold one.
        if (image.empty() || image.cols < 21 || image.rows < 21) return {};
        try {
            // Made at the first decode and kept for the reader's later ones, so a reader that
            // never decodes does not pay for it.
            if (!m_decoder) m_decoder = cv::makePtr<cv::wechat_qrcode::WeChatQRCode>();
            const std::vector<std::string> texts = m_decoder->detectAndDecode(image);
            for (const std::string& text : texts)
                if (!text.empty()) return text;
        } catch (const cv::Exception&) {
        }
        return {};
    }

    cv::QRCodeDetector m_detector;
    cv::Ptr<cv::wechat_qrcode::WeChatQRCode> m_decoder;
};

// If either value is 0, both are replaced: 600 and 0 become the file's pair and the 600 is lost. A
// tag the file lacks leaves 0 here, which makes the area band of the square search empty.
void ResolutionFromFile(const std::string& path, double& dpiX, double& dpiY)
{
    if (dpiX != 0.0 && dpiY != 0.0) return;
    int x = 0;
    int y = 0;
    readImageResolution(path, x, y);
    dpiX = x;
    dpiY = y;
}

}  // namespace

void SetDebugImageFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_debugFolder = folder;
}

std::string DebugImageFolder()
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_debugFolder;
}

uint64_t SquareCandidateSearches() { return g_searches.load(); }

bool findGTPatch21FromBuffer(int rows, int cols, const uint8_t* rgb, Quad& corners, MeanRgb& mean, bool debug,
                             double dpiX, double dpiY)
{
    if (rgb == nullptr || rows <= 0 || cols <= 0) return false;
    // The wrapper takes rows without padding, 3 x cols bytes each. The const_cast is only there to
    // build the header: cvtColor reads from it and writes into a separate image.
    const cv::Mat wrapped(rows, cols, CV_8UC3, const_cast<uint8_t*>(rgb));
    cv::Mat image;
    cv::cvtColor(wrapped, image, cv::COLOR_BGR2RGB);
    return findGTPatch21(image, corners, mean, debug, dpiX, dpiY);
}

int readGTQRcodeFromBuffer(int rows, int cols, uint8_t* rgb, Quad& corners, std::vector<LabTriple>& triples,
                           bool debug, double dpiX, double dpiY)
{
    if (rgb == nullptr || rows <= 0 || cols <= 0) return 0;
    cv::Mat image(rows, cols, CV_8UC3, rgb);
    // Source and destination have the same size and type, so the conversion happens in place, in
    // the caller's memory; the marks drawn later land there too.
    cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
    return findAndReadGTQRcode(image, corners, triples, debug, dpiX, dpiY);
}

bool findGTPatch21FromFile(const std::string& path, Quad& corners, MeanRgb& mean, bool debug, double dpiX,
                           double dpiY)
{
    cv::Mat image = readImageFile(path);
    ResolutionFromFile(path, dpiX, dpiY);
    return findGTPatch21(image, corners, mean, debug, dpiX, dpiY);
}

int readGTQRcodeFromFile(const std::string& path, Quad& corners, std::vector<LabTriple>& triples, bool debug,
                         double dpiX, double dpiY)
{
    cv::Mat image = readImageFile(path);
    ResolutionFromFile(path, dpiX, dpiY);
    return findAndReadGTQRcode(image, corners, triples, debug, dpiX, dpiY);
}

bool findGTPatch21FromQRCodeLocationFile(const std::string& path, const Quad& qrCorners, Quad& corners,
                                         MeanRgb& mean, bool debug, double dpiX, double dpiY)
{
    cv::Mat image = readImageFile(path);
    ResolutionFromFile(path, dpiX, dpiY);
    return findAndReturnGTpath21FromQRCodeLocation(image, qrCorners, corners, mean, debug, dpiX, dpiY);
}

bool checkImageFileResolution(const std::string&) { return false; }
bool checkImageFile(const std::string&) { return false; }

// The dot product of the two legs divided by their lengths: 0 for a right angle, close to 1 or -1
// for legs on one line. The 1e-10 keeps the divisor above zero when a point coincides with pt0;
// the result is then 0.
double cornerCosine(cv::Point pt1, cv::Point pt2, cv::Point pt0)
{
    const double dx1 = pt1.x - pt0.x;
    const double dy1 = pt1.y - pt0.y;
    const double dx2 = pt2.x - pt0.x;
    const double dy2 = pt2.y - pt0.y;
    return (dx1 * dx2 + dy1 * dy2) / std::sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2) + 1e-10);
}

// Sorts by height, then each pair by x. (0,5) (100,0) (105,100) (5,105) becomes (100,0) (0,5) |
// (105,100) (5,105), then (0,5) (100,0) | (5,105) (105,100), and the swap puts (105,100) before
// (5,105). Lists of another length are left as they are.
void orderQuadCorners(Quad& quad)
{
    if (quad.size() != 4) return;
    std::sort(quad.begin(), quad.end(), [](const cv::Point& p, const cv::Point& q) { return p.y < q.y; });
    auto byX = [](const cv::Point& p, const cv::Point& q) { return p.x < q.x; };
    std::sort(quad.begin(), quad.begin() + 2, byX);
    std::sort(quad.begin() + 2, quad.end(), byX);
    // Top-left, top-right, then bottom-right before bottom-left.
    std::swap(quad[2], quad[3]);
}

// At 600 dpi the patch band runs from about 14400 to 22500 square pixels, sides of 120 to 150, and
// the QR band from about 891000 to 1008000. An unknown mode gets 0 and 0, a band no area can lie
// in as both bounds are exclusive.
void SquareAreaBand(double dpiX, double dpiY, int mode, double& low, double& high)
{
    const double m = std::max(dpiX, dpiY);
    if (mode == kModePatch21) {
        low = dpiX * 0.2f * 0.2f * m;
        high = dpiX * 0.25f * 0.25f * m;
    } else if (mode == kModeQrRegion) {
        low = dpiX * 1.65f * 1.5f * m;
        high = dpiX * 1.75f * 1.6f * m;
    } else {
        low = 0.0;
        high = 0.0;
    }
}

namespace {

// Contour storage kept over the passes of one search: the contour lists of
// the level images reuse their vectors instead of allocating them anew.
struct ContourBuffers {
    std::vector<Quad> contours;
    Quad approx;
};

// Appends to the squares and returns how many were added, without looking for duplicates. The
// cheap tests come first, as a noisy level image can yield a great many contours and the polygon
// approximation is the costly step.
int SquaresInBinary(const cv::Mat& binary, std::vector<Quad>& squares, double low, double high,
                    ContourBuffers& buffers)
{
    std::vector<Quad>& contours = buffers.contours;
    Quad& approx = buffers.approx;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    int added = 0;
    for (const Quad& contour : contours) {
        // The approximation's corners are points of the contour, so its area
        // is at most the contour's bounding box: smaller boxes (the noise's
        // many small contours) cannot reach the band.
        if (contour.size() < 4) continue;
        const cv::Rect box = cv::boundingRect(contour);
        if (static_cast<double>(box.width) * box.height <= low) continue;
        // A tolerance of 2 percent of the perimeter: a square with sides of 130 has a perimeter of
        // 520, so outline points up to about 10 pixels off a straight edge are smoothed away.
        cv::approxPolyDP(contour, approx, cv::arcLength(contour, true) * 0.02, true);
        if (approx.size() != 4) continue;
        const double area = std::fabs(cv::contourArea(approx));
        if (!(area > low && area < high) || !cv::isContourConvex(approx)) continue;
        double maxCosine = 0.0;
        // Looks at the corners 1, 2 and 3; the fourth follows from the angle sum of 360 degrees. A
        // cosine below 0.03 means within about 1.7 degrees of a right angle, so the fourth is off
        // by little more than 5 degrees at worst.
        for (int j = 2; j < 5; ++j)
            maxCosine = std::max(maxCosine, std::fabs(cornerCosine(approx[j % 4], approx[j - 2], approx[j - 1])));
        if (maxCosine < 0.03) {
            squares.push_back(approx);
            ++added;
        }
    }
    return added;
}

// The gradient image of the search: 255 where the mean of |dx| and |dy| (each
// cut to 255), rounded half to even, exceeds 64, that is where their sum is
// at least 130. One pass instead of convertScaleAbs twice, addWeighted with
// 0.5 and 0.5 and the threshold at 64, with the same bytes.
QLN_PIXEL_PASS void GradientImage(const cv::Mat& gx, const cv::Mat& gy, cv::Mat& gradient)
{
    gradient.create(gx.size(), CV_8UC1);  // a band of a larger image stays in it
    for (int y = 0; y < gx.rows; ++y) {
        const int16_t* px = gx.ptr<int16_t>(y);
        const int16_t* py = gy.ptr<int16_t>(y);
        uint8_t* out = gradient.ptr<uint8_t>(y);
        for (int x = 0; x < gx.cols; ++x) {
            const int ax = std::min(std::abs(static_cast<int>(px[x])), 255);
            const int ay = std::min(std::abs(static_cast<int>(py[x])), 255);
            // A sum of 129 has the mean 64.5, which rounds to the even 64 and does not exceed the
            // threshold; 130 gives 65 and does.
            out[x] = ax + ay >= 130 ? 255 : 0;
        }
    }
}

// The rows of one band of the derivative passes: the derivatives of a band
// (and of its rows above and below) fit in the processor's caches.
constexpr int kBandRows = 32;

}  // namespace

// Grows to at least twice the size, so that repeated calls stay cheap. Growing can move the
// storage: a pointer taken from m_stack.data() before the call must be fetched again after it. The
// entries below top are kept.
void CannyEdges::StackRoom(size_t top, size_t more)
{
    if (m_stack.size() < top + more) m_stack.resize(std::max(2 * m_stack.size(), top + more));
}

// Three phases: derivatives and magnitudes band by band, thinning into the map with the strong
// pixels put on the stack, then spreading from the stack over the weak ones. The member buffers
// are working memory of a call, so one object must not run on two threads at once.
QLN_PIXEL_PASS void CannyEdges::operator()(const cv::Mat& gray, cv::Mat& edges, double low, double high,
                                           int aperture)
{
    if (gray.type() != CV_8UC1) throw std::invalid_argument("Canny edges need an 8-bit single-channel image");
    if (aperture != 3 && aperture != 5) throw std::invalid_argument("Canny edges need an aperture of 3 or 5");
    if (low > high) std::swap(low, high);
    // Magnitudes are whole numbers, so comparing with the floor gives the same answer as with the
    // threshold itself: for 63.7, a magnitude of 64 passes both and 63 passes neither.
    const int lowMag = cvFloor(low);
    const int highMag = cvFloor(high);
    const int rows = gray.rows;
    const int cols = gray.cols;
    edges.create(gray.size(), CV_8UC1);
    if (rows == 0 || cols == 0) return;
    // A picture that is part of a larger one replicates its own border, as
    // cv::Canny does: a header that knows nothing of the larger picture.
    const cv::Mat src(gray.size(), gray.type(), gray.data, gray.step);

    const size_t mapStep = static_cast<size_t>(cols) + 2;
    // The map keeps old bytes from an earlier picture when it is resized. The first and last rows
    // are cleared here, the side columns and the inner pixels are written row by row below, before
    // the spreading reads any of them.
    m_map.resize(mapStep * (static_cast<size_t>(rows) + 2));
    std::fill(m_map.begin(), m_map.begin() + mapStep, 0);
    std::fill(m_map.end() - mapStep, m_map.end(), 0);
    // Magnitudes (|dx| + |dy|, at most 2 x 48 x 255 for aperture 5) of the
    // band's rows and the one above and below, with a zero column on either
    // side; the rows outside the image are zero.
    const size_t magStep = mapStep;
    // The zero columns on either side are set here once for all bands, since the bands write just
    // the columns between them. The largest possible magnitude, 24480, fits in 16 bits.
    m_magnitude.assign(magStep * (kBandRows + 2), 0);
    m_dx.create(kBandRows + 2, cols, CV_16SC1);
    m_dy.create(kBandRows + 2, cols, CV_16SC1);
    size_t top = 0;  // the stack's height

    // Each band needs the magnitudes of one more row above and below. With 70 rows the bands are
    // 0-32, 32-64 and 64-70; the second takes its derivatives from rows 31 to 65 (end exclusive),
    // 34 rows, which is the full height of the buffers.
    for (int r0 = 0; r0 < rows; r0 += kBandRows) {
        const int r1 = std::min(rows, r0 + kBandRows);
        const int a = std::max(0, r0 - 1);
        const int b = std::min(rows, r1 + 1);
        // Headers of exactly the height Sobel will produce, so that it writes into the kept
        // buffers instead of allocating new ones.
        cv::Mat dx = m_dx.rowRange(0, b - a);
        cv::Mat dy = m_dy.rowRange(0, b - a);
        // A band's derivatives take the rows beyond it from the image.
        cv::Sobel(src.rowRange(a, b), dx, CV_16S, 1, 0, aperture, 1, 0, cv::BORDER_REPLICATE);
        cv::Sobel(src.rowRange(a, b), dy, CV_16S, 0, 1, aperture, 1, 0, cv::BORDER_REPLICATE);
        // Magnitude row k holds image row r0 - 1 + k.
        for (int k = 0; k < kBandRows + 2; ++k) {
            int16_t* mag = m_magnitude.data() + magStep * k + 1;
            const int y = r0 - 1 + k;
            // Rows above the picture, below it or past a short last band must be zeroed, as the
            // buffer still holds the magnitudes of the previous band.
            if (y < a || y >= b) {
                std::fill(mag, mag + cols, 0);
                continue;
            }
            const int16_t* px = dx.ptr<int16_t>(y - a);
            const int16_t* py = dy.ptr<int16_t>(y - a);
            for (int j = 0; j < cols; ++j)
                mag[j] = static_cast<int16_t>(std::abs(static_cast<int>(px[j])) + std::abs(static_cast<int>(py[j])));
        }
        // Non-maximum suppression across the gradient's direction (within
        // 22.5 degrees of horizontal, of vertical, or diagonal): the
        // neighbour before it (left, above, above left or above right) is
        // beaten strictly, the one after it (the opposite one) strictly only
        // on diagonals. All neighbours are read and the pair chosen without
        // branches (the directions of noise are random), which the compiler
        // turns into vector code.
        constexpr int kTan22 = 13573;  // tan(22.5 degrees) x 2^15, rounded
        for (int i = r0; i < r1; ++i) {
            const int16_t* ma = m_magnitude.data() + magStep * (i - r0 + 1) + 1;
            const int16_t* mp = ma - magStep;
            const int16_t* mn = ma + magStep;
            const int16_t* px = dx.ptr<int16_t>(i - a);
            const int16_t* py = dy.ptr<int16_t>(i - a);
            uint8_t* out = m_map.data() + mapStep * (i + 1);
            // The border cells stay 0 and so never become possible edges. That lets the spreading
            // below step to all eight neighbours without testing for the picture's edge.
            out[0] = 0;
            out[cols + 1] = 0;
            ++out;
            for (int j = 0; j < cols; ++j) {
                const int m = ma[j];
                const int left = ma[j - 1];
                const int right = ma[j + 1];
                const int aboveLeft = mp[j - 1];
                const int above = mp[j];
                const int aboveRight = mp[j + 1];
                const int belowLeft = mn[j - 1];
                const int below = mn[j];
                const int belowRight = mn[j + 1];
                const int xs = px[j];
                const int ys = py[j];
                const int x = std::abs(xs);
                // Both sides of the comparison carry 15 fraction bits. A derivative is at most
                // 12240 in size, so this is at most about 401 million and tg67x about 968 million,
                // both within an int.
                const int y = std::abs(ys) << 15;
                const int tg22x = x * kTan22;
                // The tangent of 67.5 degrees is that of 22.5 degrees plus 2, and 2 x 2^15 is a
                // shift by 16. With x = 100, a y derivative of 30 gives 983040 < 1357300,
                // horizontal; one of 100 gives 3276800, between 1357300 and 7910900, diagonal.
                const int tg67x = tg22x + (x << 16);
                const bool horizontal = y < tg22x;
                const bool vertical = y > tg67x;  // tg67x >= tg22x: not horizontal
                // The sign bit of the exclusive or is clear when both derivatives have the same
                // sign; zero counts as positive.
                const bool falling = (xs ^ ys) >= 0;  // the diagonal from above left
                const int diagonalBefore = falling ? aboveLeft : aboveRight;
                const int diagonalAfter = falling ? belowRight : belowLeft;
                const int before = horizontal ? left : vertical ? above : diagonalBefore;
                // Adding 1 turns the shared m >= after into a strict comparison for diagonals, as
                // the values are whole numbers. On the axes a tie passes, so of two equal
                // neighbours side by side the left one is kept and the right one dropped.
                const int after = horizontal ? right : vertical ? below : diagonalAfter + 1;
                const bool peak = (m > lowMag) & (m > before) & (m >= after);
                out[j] = static_cast<uint8_t>(peak ? (m > highMag ? 2 : 1) : 0);
            }
            // The edges start the hysteresis' stack.
            StackRoom(top, static_cast<size_t>(cols));
            // Fetched after StackRoom, which may have moved the storage. The stack holds pointers
            // into the map, and these stay valid because the map is not resized again during the
            // call.
            uint8_t** stack = m_stack.data();
            for (int j = 0; j < cols; ++j) {
                stack[top] = out + j;
                // Moves on by 1 for the value 2 and by 0 for 0 and 1: a row 0, 2, 1, 2 leaves two
                // entries. The slot at the top is overwritten until an edge claims it, and at most
                // cols slots are touched, the room asked for.
                top += out[j] >> 1;
            }
        }
    }

    // Hysteresis: the possible edges joined to an edge (8 neighbours) become
    // edges. Without branches as well: a neighbour is written back (1 turns
    // into 2) and put on the stack whatever it is, the stack's top moving
    // only for a possible edge.
    const ptrdiff_t step = static_cast<ptrdiff_t>(mapStep);
    const ptrdiff_t around[] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
    // Ends because a pixel is put on the stack at most once: as a strong one above, or here at the
    // moment it turns from 1 into 2, after which it is no longer a possible edge.
    while (top > 0) {
        uint8_t* m = m_stack[--top];
        // Popping one entry can add up to eight, so the room is checked before the unconditional
        // writes of the inner loop.
        if (m_stack.size() < top + 8) StackRoom(top, 8);
        uint8_t** stack = m_stack.data();
        for (const ptrdiff_t d : around) {
            uint8_t* n = m + d;
            const uint8_t possible = *n == 1;
            *n = static_cast<uint8_t>(*n + possible);
            stack[top] = n;
            top += possible;
        }
    }
    // Weak pixels that no strong one reached are still 1 in the map and come out as 0.
    for (int i = 0; i < rows; ++i) {
        const uint8_t* in = m_map.data() + mapStep * (i + 1) + 1;
        uint8_t* out = edges.ptr<uint8_t>(i);
        for (int j = 0; j < cols; ++j) out[j] = static_cast<uint8_t>(in[j] == 2 ? 255 : 0);
    }
}

// For a single binary image: appends to the squares and allocates its contour storage anew, where
// the full search keeps that storage from pass to pass.
int findSquaresInBinary(const cv::Mat& binary, std::vector<Quad>& squares, double dpiX, double dpiY, int mode)
{
    double low = 0.0;
    double high = 0.0;
    SquareAreaBand(dpiX, dpiY, mode, low, high);
    ContourBuffers buffers;
    return SquaresInBinary(binary, squares, low, high, buffers);
}

// With 64 levels, level 2 gives 3 x 255 / 64 = 11, so the threshold call gets 10 and values from
// 11 up become 255; level 63 keeps nothing but 255. The multiplication must come before the
// integer division, and levels must not be 0.
void LevelImage(const cv::Mat& channel, int level, int levels, cv::Mat& binary)
{
    // v >= k is v > k - 1 for whole numbers.
    cv::threshold(channel, binary, (level + 1) * 255 / levels - 1, 255, cv::THRESH_BINARY);
}

namespace {

// The passes of one square search cut into pieces in the order of the steps:
// the gradient image, then per channel the Canny image and its levels in a
// few runs. The pieces run side by side on OpenCV's threads, each keeping its
// squares by itself, and their lists are joined in the order of the pieces:
// the same list as the passes one after the other.
class SquareSearch : public cv::ParallelLoopBody {
public:
    // Prepares all the workers will share: the area band, the smoothed channels and the list of
    // pieces. After that these are only read, so the workers need no lock for them.
    SquareSearch(const SquareSettings& settings, const cv::Mat& image, double dpiX, double dpiY, int mode)
        : m_settings(settings), m_image(image)
    {
        SquareAreaBand(dpiX, dpiY, mode, m_low, m_high);
        // The noise filter (down and up the pyramid) works on each channel by
        // itself: the small channel goes up straight into the channel image.
        cv::Mat pyr;
        cv::pyrDown(image, pyr, cv::Size(image.cols / 2, image.rows / 2));
        cv::Mat small(pyr.size(), CV_8UC1);
        for (int c = 0; c < 3; ++c) {
            const int fromTo[] = {c, 0};
            cv::mixChannels(&pyr, 1, &small, 1, fromTo, 1);
            // The target size has to be given: 101 columns shrink to 50, and plain doubling would
            // return 100 columns instead of 101.
            cv::pyrUp(small, m_channels[c], image.size());
        }
        m_pieces.push_back({Piece::kGradient, 0, 0, 0});
        // With no levels the gradient image is the one piece left; the Canny passes fall away too.
        for (int c = 0; c < 3 && settings.levels > 0; ++c) {
            m_pieces.push_back({Piece::kCanny, c, 0, 0});
            // A run covers every second level, so its four levels span 8 level numbers. With 64
            // levels the runs start at 2, 10, ... 58, the last holding just 58, 60 and 62. That
            // makes 8 runs per channel and 28 pieces in all.
            for (int l = 2; l < settings.levels; l += 2 * kLevelsPerRun)
                m_pieces.push_back({Piece::kLevels, c, l, std::min(l + 2 * kLevelsPerRun, settings.levels)});
        }
        // Sized before the workers start, so that no list moves while another thread is writing to
        // one.
        m_found.resize(m_pieces.size());
        // The longest pieces first, so that the last ones to end are short.
        for (size_t i = 0; i < m_pieces.size(); ++i)
            if (m_pieces[i].kind == Piece::kCanny) m_order.push_back(i);
        for (size_t i = 0; i < m_pieces.size(); ++i)
            if (m_pieces[i].kind != Piece::kCanny) m_order.push_back(i);
    }

    // Good for one call per object: the piece counter is not set back and the found squares are
    // moved out. The lists are joined by piece index and not by the order of finishing, which
    // keeps the result the same for any number of threads.
    int Run(std::vector<Quad>& squares)
    {
        const int workers = std::max(1, std::min(cv::getNumThreads(), static_cast<int>(m_pieces.size())));
        cv::parallel_for_(cv::Range(0, workers), *this, workers);
        int count = 0;
        for (std::vector<Quad>& found : m_found) {
            count += static_cast<int>(found.size());
            squares.insert(squares.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        return count;
    }

    // One worker: takes the next piece until none is left.
    void operator()(const cv::Range& range) const override
    {
        // Local to the call, so the contour lists, the Canny buffers and the binary image are
        // reused from piece to piece but not shared between threads.
        ContourBuffers buffers;
        CannyEdges canny;
        cv::Mat binary;
        for (int w = range.start; w < range.end; ++w) {
            // The atomic increment hands each position to one worker. If OpenCV gives several
            // workers' numbers to one call, the first pass empties the queue and the others find
            // nothing left.
            for (size_t next = m_next++; next < m_order.size(); next = m_next++) {
                const size_t index = m_order[next];
                RunPiece(m_pieces[index], canny, binary, buffers, m_found[index]);
            }
        }
    }

private:
    static constexpr int kLevelsPerRun = 4;

    // The channel means nothing for the gradient piece, and the two level bounds matter to the
    // level runs alone.
    struct Piece {
        enum Kind { kGradient, kCanny, kLevels } kind;
        int channel;
        int firstLevel;  // levels firstLevel, firstLevel + 2, ... below endLevel
        int endLevel;
    };

    // Writes one binary image or several in turn and adds the squares of each to the piece's own
    // list. The binary image's old content does not matter, since each step fills it completely.
    void RunPiece(const Piece& piece, CannyEdges& canny, cv::Mat& binary, ContourBuffers& buffers,
                  std::vector<Quad>& found) const
    {
        switch (piece.kind) {
        case Piece::kGradient: {
            cv::Mat gray;
            cv::cvtColor(m_image, gray, cv::COLOR_BGR2GRAY);
            binary.create(gray.size(), CV_8UC1);
            cv::Mat gx;
            cv::Mat gy;
            for (int r0 = 0; r0 < gray.rows; r0 += kBandRows) {
                // A band's derivatives take the rows beyond it from the image.
                const cv::Mat rows = gray.rowRange(r0, std::min(gray.rows, r0 + kBandRows));
                cv::Sobel(rows, gx, CV_16S, 1, 0, 5, 1, 0);
                cv::Sobel(rows, gy, CV_16S, 0, 1, 5, 1, 0);
                // A header onto the rows of the whole binary image. Its size and type already fit,
                // so GradientImage fills it in place and the contours can be searched over the
                // complete picture afterwards.
                cv::Mat band = binary.rowRange(r0, r0 + rows.rows);
                GradientImage(gx, gy, band);
            }
            SquaresInBinary(binary, found, m_low, m_high, buffers);
            break;
        }
        case Piece::kCanny:
            // With a lower threshold of 0, any local peak joined to a strong edge is kept, however
            // faint, which helps to follow a weak outline all the way round.
            canny(m_channels[piece.channel], binary, 0, m_settings.cannyUpper, 5);
            // An empty kernel means 3 x 3: the edges grow by one pixel on each side, closing small
            // gaps that would otherwise break a square's outline.
            cv::dilate(binary, binary, cv::Mat(), cv::Point(-1, -1));
            SquaresInBinary(binary, found, m_low, m_high, buffers);
            break;
        case Piece::kLevels:
            for (int l = piece.firstLevel; l < piece.endLevel; l += 2) {
                LevelImage(m_channels[piece.channel], l, m_settings.levels, binary);
                SquaresInBinary(binary, found, m_low, m_high, buffers);
            }
            break;
        }
    }

    // References, not copies: the settings and the image must outlive the search object.
    const SquareSettings& m_settings;
    const cv::Mat& m_image;
    double m_low = 0.0;
    double m_high = 0.0;
    cv::Mat m_channels[3];
    std::vector<Piece> m_pieces;
    std::vector<size_t> m_order;
    // Each piece's list is written by the one worker that took the piece.
    mutable std::vector<std::vector<Quad>> m_found;
    // Mutable because cv::ParallelLoopBody demands a const call operator. It runs past the number
    // of pieces, as a worker learns that none is left by taking a number too high.
    mutable std::atomic<size_t> m_next{0};
};

}  // namespace

int findSquareCandidates(const SquareSettings& settings, const cv::Mat& image, std::vector<Quad>& squares,
                         double dpiX, double dpiY, int mode)
{
    // Counted before the input is checked, so a call with an unsuitable image counts as a search
    // as well. The caller's list is emptied in that case too.
    ++g_searches;
    squares.clear();
    if (image.empty() || image.type() != CV_8UC3) return 0;
    SquareSearch search(settings, image, dpiX, dpiY, mode);
    return search.Run(squares);
}

// Chooses, among the candidates with a uniform inside, the darkest by the sum of the three channel
// means; on a tie the earlier one stays. The corners returned are those of the inset quad that was
// measured. On false the corners and the mean are left unchanged.
bool findGTPatch21(cv::Mat& image, Quad& corners, MeanRgb& mean, bool debug, double dpiX, double dpiY)
{
    Debug(debug, "findGTPatch21Image.tif", image);
    std::vector<Quad> candidates;
    if (findSquareCandidates(SquareSettings{}, image, candidates, dpiX, dpiY, kModePatch21) == 0) return false;

    bool chosen = false;
    Quad best;
    cv::Scalar bestMean;
    for (Quad quad : candidates) {
        orderQuadCorners(quad);
        // Moves each corner 10 pixels inwards, whatever the resolution, to keep the patch's edge
        // out of the mean: (100,100) to (220,220) is measured from (110,110) to (210,210). The
        // signs depend on the corner order set just before.
        quad[0] += cv::Point(10, 10);
        quad[1] += cv::Point(-10, 10);
        quad[2] += cv::Point(-10, -10);
        quad[3] += cv::Point(10, -10);
        cv::Scalar m;
        cv::Scalar s;
        cv::meanStdDev(image, m, s, Mask(image, quad));
        // A standard deviation of 10 or more in one channel means print, an edge or several
        // colours inside, so the candidate is no plain patch.
        if (!(s[0] < 10.0 && s[1] < 10.0 && s[2] < 10.0)) continue;
        if (!chosen || m[0] + m[1] + m[2] < bestMean[0] + bestMean[1] + bestMean[2]) {
            chosen = true;
            best = quad;
            bestMean = m;
        }
    }
    // Candidates of which none is uniform measure nothing: the label would
    // be computed from black.
    if (!chosen) return false;
    // Drawn after the measuring, as the line would otherwise count in the mean, and into the
    // caller's image with or without the debug flag.
    Outline(image, best, cv::Scalar(0, 255, 0));
    corners = best;
    // The image is in B, G, R order, so red is the third value.
    mean.r = static_cast<float>(bestMean[2]);
    mean.g = static_cast<float>(bestMean[1]);
    mean.b = static_cast<float>(bestMean[0]);
    Debug(debug, "findGTPatch21ImageMarked.tif", image);
    return true;
}

std::vector<LabTriple> ParseQrTriples(const std::string& text)
{
    std::vector<LabTriple> triples;
    double values[3] = {};
    int filled = 0;
    const size_t n = text.size();
    // The bound leaves room to read the character after a sign; a text of fewer than two
    // characters yields nothing.
    for (size_t i = 0; i + 1 < n; ++i) {
        if ((text[i] != '+' && text[i] != '-') || text[i + 1] < '0' || text[i + 1] > '9') continue;
        size_t end = i + 1;
        while (end < n && text[end] >= '0' && text[end] <= '9') ++end;
        // In "+9420+0010-0020" the first number is "+9420", which gives 94.2. The index then moves
        // to its last digit, so the loop's own step lands on the next sign. Digits without a sign
        // in front are passed over.
        const std::string number = text.substr(i, end - i);
        errno = 0;
        const float value = std::strtof(number.c_str(), nullptr);
        if (errno == ERANGE || !std::isfinite(value)) return {};
        // Divided as a float and widened afterwards: the stored value is the float nearest to
        // 94.2, not the double, which matters to exact comparisons.
        values[filled++] = static_cast<double>(value / 100.0f);
        if (filled == 3) {
            triples.push_back({values[0], values[1], values[2]});
            filled = 0;
        }
        i = end - 1;
    }
    return triples;
}

// Tries the whole picture first and falls back to the search by regions when no text comes out.
// New triples are added behind those already in the list, and the returned number is the length of
// the whole list. The corners are replaced only when four are known, so triples can arrive with
// the corners unchanged.
int findAndReadGTQRcode(cv::Mat& image, Quad& corners, std::vector<LabTriple>& triples, bool debug, double dpiX,
                        double dpiY)
{
    Debug(debug, "findAndReadGTQRcodeImage.tif", image);
    QrReader reader;
    std::vector<cv::Point2f> found;
    std::string text = reader.DetectAndDecode(image, found);
    Quad points;
    for (const cv::Point2f& p : found) points.emplace_back(p);
    if (text.empty()) {
        // Corners whose code gave no text are dropped, so that they are not reported if the
        // fallback fails too.
        points.clear();
        findAndReturnGTQRCodeROI(image, text, points, debug, dpiX, dpiY);
    }
    for (const LabTriple& t : ParseQrTriples(text)) triples.push_back(t);
    if (points.size() == 4) corners = points;
    // The marks go into the caller's image, so they are drawn only when a marked picture will
    // really be written.
    if (debug && !DebugImageFolder().empty()) {
        for (size_t i = 0; i < points.size(); ++i) {
            const cv::Scalar colour = i == 1 ? cv::Scalar(0, 255, 0) : cv::Scalar(0, 0, 255);
            cv::circle(image, points[i], 1, colour, 1, cv::LINE_8);
            cv::circle(image, points[i], 10, colour, 1, cv::LINE_8);
        }
        Debug(debug, "findAndReadGTQRcodeImageMarked.tif", image);
    }
    return static_cast<int>(triples.size());
}

// Works on an 8-bit grey copy: first the whole picture, then the box around each square of the QR
// band. The first region whose code decodes ends the search. On false the text and the corners are
// left as they came.
bool findAndReturnGTQRCodeROI(cv::Mat& image, std::string& text, Quad& corners, bool debug, double dpiX,
                              double dpiY)
{
    if (image.empty()) return false;
    cv::Mat work;
    if (image.channels() > 1)
        cv::cvtColor(image, work, cv::COLOR_BGR2GRAY);
    else
        work = image.clone();
    if (work.depth() != CV_8U) {
        std::fputs("[WARN] Converting to CV_8U...\n", stdout);
        double lo = 0.0;
        double hi = 0.0;
        cv::minMaxLoc(work, &lo, &hi);
        // The darkest value maps to 0 and the brightest to 255: 1000 to 5000 has a range of 4000.
        // A flat picture gets a range of 1, which avoids a division by zero and makes it all 0.
        const double range = hi - lo > 0.0 ? hi - lo : 1.0;
        work.convertTo(work, CV_8U, 255.0 / range, -255.0 * lo / range);
    }

    QrReader reader;
    std::vector<cv::Point2f> found;
    if (reader.Detect(work, found)) {
        const std::string decoded = reader.Decode(work, found);
        if (!decoded.empty()) {
            text = decoded;
            corners.clear();
            for (const cv::Point2f& p : found) corners.emplace_back(p);
            return true;
        }
    }

    std::vector<Quad> candidates;
    if (image.type() == CV_8UC3)
        findSquareCandidates(SquareSettings{}, image, candidates, dpiX, dpiY, kModeQrRegion);
    for (Quad quad : candidates) {
        Outline(image, quad, cv::Scalar(255, 0, 0));
        const cv::Rect region = cv::boundingRect(quad) & cv::Rect(0, 0, work.cols, work.rows);
        if (region.empty()) continue;
        found.clear();
        // The colour crop is tried when the grey one shows no code. Both cover the same region, so
        // the corners fit the grey crop used for decoding whichever of them succeeded.
        const bool detected = reader.Detect(work(region), found) || reader.Detect(image(region), found);
        if (!detected) {
            Debug(debug, "findAndReturnGTQRCodeROI.tif", work(region));
            continue;
        }
        const std::string decoded = reader.Decode(work(region), found);
        if (decoded.empty()) continue;
        text = decoded;
        orderQuadCorners(quad);
        corners.clear();
        // The detector saw just the crop, so its corners are moved by the region's origin: (12,15)
        // in a region at (300,200) is (312,215) in the picture.
        for (const cv::Point2f& p : found) corners.push_back(cv::Point(p) + cv::Point(region.x, region.y));
        return true;
    }
    Debug(debug, "findAndReturnGTQRCodeNotFoundInputImage.tif", image);
    Debug(debug, "findAndReturnGTQRCodeNotFoundBWImage.tif", work);
    return false;
}

// Computes the patch from the code's position instead of searching for it. The corners are put in
// order first, so it does not matter with which one the list starts. The offsets run along the
// picture's axes, so a tilt of the sheet is not followed.
bool findAndReturnGTpath21FromQRCodeLocation(cv::Mat& image, const Quad& qrCorners, Quad& corners, MeanRgb& mean,
                                             bool debug, double dpiX, double dpiY)
{
    Debug(debug, "findAndReturnGTpath21FromQRCodeLocationImage.tif", image);
    if (qrCorners.size() < 4) return false;
    Quad qr(qrCorners.begin(), qrCorners.begin() + 4);
    orderQuadCorners(qr);
    // Inches from the code's top-left corner. With that corner at (100,100) and 600 dpi, the patch
    // starts at 100 + 1236 = 1336 and 100 + 190.8 = 290.8, rounded to 291, and is 90 pixels wide,
    // reaching (1426,381).
    const double x0 = qr[0].x + 2.06 * dpiX;
    const double y0 = qr[0].y + 0.318 * dpiY;
    const double side = 0.15;
    auto at = [](double x, double y) {
        return cv::Point(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    };
    const Quad patch{at(x0, y0), at(x0 + side * dpiX, y0), at(x0 + side * dpiX, y0 + side * dpiY),
                     at(x0, y0 + side * dpiY)};
    // A patch that lies even partly outside the picture is refused before the mean or the corners
    // are touched.
    for (const cv::Point& p : patch)
        if (p.x < 0 || p.y < 0 || p.x >= image.cols || p.y >= image.rows) return false;
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    const std::vector<Quad> polygons{patch};
    cv::fillPoly(mask, polygons, cv::Scalar(255));
    cv::Scalar m;
    cv::Scalar s;
    cv::meanStdDev(image, m, s, mask);
    mean.r = static_cast<float>(m[0]);
    mean.g = static_cast<float>(m[1]);
    mean.b = static_cast<float>(m[2]);
    corners = patch;
    if (debug && !DebugImageFolder().empty()) {
        Outline(image, patch, cv::Scalar(0, 128, 255));
        Debug(debug, "findAndReturnGTpath21FromQRCodeLocationImageMarked.tif", image);
    }
    return true;
}

cv::Mat readImageFile(const std::string& path)
{
    std::error_code ec;
    // With the error code this overload does not throw; a path that cannot be examined is reported
    // as not found.
    if (!std::filesystem::exists(path, ec))
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "Image file not found: " + path);
    cv::Mat image;
    try {
        // IMREAD_COLOR yields three 8-bit channels in B, G, R order whatever the file holds, the
        // one type the square search accepts.
        image = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        // Leaves the image empty, so a decoder that throws and one that returns nothing meet in
        // the same check below.
        image.release();
    }
    if (image.empty())
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "Image file exists but could not be read: " + path);
    return image;
}

namespace {

// A bounded reader of the first directory of a classic TIFF file.
class TiffTags {
public:
    // Keeps a reference to the stream, which must outlive the reader. If the size cannot be
    // determined it counts as 0, and each later read of at least one byte is refused.
    explicit TiffTags(std::ifstream& file) : m_file(file)
    {
        m_file.seekg(0, std::ios::end);
        const std::streamoff size = m_file.tellg();
        m_size = size > 0 ? static_cast<uint64_t>(size) : 0;
    }

    // The first two bytes set the byte order and have to be evaluated before the 42 and the
    // directory offset, which are stored in that order. On false the directory is left alone.
    bool Header(uint64_t& directory)
    {
        uint8_t head[8];
        if (!Read(0, head, 8)) return false;
        if (head[0] == 'I' && head[1] == 'I')
            m_big = false;
        else if (head[0] == 'M' && head[1] == 'M')
            m_big = true;
        else
            return false;
        if (U16(head + 2) != 42) return false;
        directory = U32(head + 4);
        return true;
    }

    bool Read(uint64_t offset, uint8_t* out, size_t length)
    {
        // Written as a subtraction because offset + length could wrap around. In a file of 100
        // bytes, 8 bytes at offset 96 are refused, as 8 > 4.
        if (offset > m_size || length > m_size - offset) return false;
        // An earlier short read leaves the stream in a failed state, in which the seek would have
        // no effect.
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        m_file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
        return static_cast<size_t>(m_file.gcount()) == length;
    }

    // Tag 282 is 0x011A: the bytes 01 1A in a big-endian file and 1A 01 in a little-endian one.
    uint16_t U16(const uint8_t* p) const
    {
        return m_big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
    }
    uint32_t U32(const uint8_t* p) const
    {
        // The bytes are widened to unsigned first; a byte of 0x80 or more shifted left by 24 would
        // not fit in an int.
        return m_big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                     : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }

private:
    std::ifstream& m_file;
    uint64_t m_size = 0;
    bool m_big = false;
};

// Bytes per value of a TIFF field type; one not listed counts as 1. The 64-bit result keeps the
// product with a 32-bit count from overflowing.
uint64_t TypeSize(uint16_t type)
{
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 1;
    }
}

}  // namespace

// Walks the first directory entry by entry. If a tag occurs twice the later one counts, and a tag
// that is absent leaves the caller's number in place, which is why callers set a start value.
void readImageResolution(const std::string& path, int& dpiX, int& dpiY)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("Failed to load image");
    TiffTags tiff(file);
    uint64_t directory = 0;
    uint8_t count[2];
    if (!tiff.Header(directory) || !tiff.Read(directory, count, 2) || tiff.U16(count) == 0)
        throw std::runtime_error("No metadata found.");
    const uint16_t entries = tiff.U16(count);
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t entry[12];
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 2 starts at
        // 8 + 2 + 24 = 34. A directory cut short ends the walk, and what was read until then is
        // kept.
        if (!tiff.Read(directory + 2 + 12ull * i, entry, 12)) break;
        const uint16_t tag = tiff.U16(entry);
        if (tag != 282 && tag != 283) continue;
        std::fputs("Value (rationals): ", stdout);
        int value = -1;
        const uint64_t length = TypeSize(tiff.U16(entry + 2)) * tiff.U32(entry + 4);
        uint8_t rational[8];
        // Values of up to 4 bytes sit in the entry itself; longer ones are stored elsewhere and
        // the entry holds their offset. Asking for 8 bytes keeps an inline value from being taken
        // for an offset.
        if (length >= 8 && tiff.Read(tiff.U32(entry + 8), rational, 8)) {
            const uint32_t numerator = tiff.U32(rational);
            const uint32_t denominator = tiff.U32(rational + 4);
            if (denominator != 0) {
                // The fraction is cut off: 6000000 / 10000 is 600, and 3001 / 10 is 300. A
                // quotient beyond the range of int is held at its maximum, so it cannot turn
                // negative.
                const uint32_t quotient = numerator / denominator;
                value = quotient > static_cast<uint32_t>(std::numeric_limits<int>::max())
                            ? std::numeric_limits<int>::max()
                            : static_cast<int>(quotient);
            }
        }
        std::fprintf(stdout, "%d\n", value);
        (tag == 282 ? dpiX : dpiY) = value;
    }
}

// Fails in two ways: a folder that cannot be created throws, while an image that cannot be encoded
// or written returns false. A path without a folder part goes to the current directory.
bool writeDebugImage(const std::string& path, const cv::Mat& image)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec) throw std::filesystem::filesystem_error("create_directories", folder, ec);
        }
    }
    try {
        return cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace primetune::sheet
