// Fuzz target: a picture loaded from a TIFF file of any claimed size, then the
// picture operations on it (statistics, line finding, corrections,
// conversions, geometry, drawing) and a store of the result. The input is 16
// bytes of parameters (positions, sizes, levels of the operations) followed
// by the file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_scratch.h"
#include "pictures/Picture.h"
#include "pictures/PictureTiff.h"

namespace {

// Inputs shorter than this are skipped, and the TIFF file begins right after these bytes.
constexpr size_t kParameterBytes = 16;

// Parameters taken in turn from the block; positions reach a little past the
// picture on every side.
class Parameters {
public:
    // Keeps the pointer without copying, so the input must outlive the object. The size is capped
    // at 16, so parameters never come from the file part even when the whole input is passed.
    Parameters(const uint8_t* data, size_t size) : m_data(data), m_size(std::min(size, kParameterBytes)) {}

    // Starts over when the block is used up: with 16 bytes the 17th call gives the first byte
    // again. The operations need far more values than 16, so later ones repeat earlier bytes. An
    // empty block gives 0, which also avoids a remainder by zero.
    int Byte() { return m_size == 0 ? 0 : m_data[m_at++ % m_size]; }
    int Word() { return Byte() << 8 | Byte(); }
    // For an extent of 100 the result runs from -2 to 101, so two positions before and two after
    // the valid range are reached. An extent of 0 or less gives -2 to 1.
    int Within(int extent) { return extent <= 0 ? Byte() % 4 - 2 : Word() % (extent + 4) - 2; }
    // From 0 to 1 with both ends possible, so the callers' factors of 50 and 100 reach their full
    // percentage.
    double Fraction() { return Byte() / 255.0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Every byte the picture says it received must be readable.
void TouchReceived(const CPicture& pic)
{
    // A picture without a buffer or without received bytes is a valid outcome of a refused load or
    // operation.
    if (!pic.m_Buffer || pic.m_iReceived <= 0)
        return;
    // Compared before the loop, so a count larger than the buffer stops the run even in a build
    // where the reads would go unnoticed.
    if (pic.m_iReceived > pic.m_iLength)
        __builtin_trap();
    unsigned sum = 0;
    for (int32_t i = 0; i < pic.m_iReceived; ++i)
        sum += pic.m_Buffer[i];
    (void)sum;
}

// Results are ignored; a crash, a sanitizer report or a trap is what counts. The corners are drawn
// independently, so right may lie before left and bottom above top, and each function has to cope
// with that.
void Statistics(CPicture& pic, Parameters& p)
{
    const int w = pic.m_iWidth, h = pic.m_iHeight;
    const int top = p.Within(h), left = p.Within(w), right = p.Within(w), bottom = p.Within(h);
    double r = 0, g = 0, b = 0, mean = 0;
    pic.GetAreaAverage(top, left, right, bottom, r, g, b);
    pic.GetAreaAverage(top, left, right, bottom, mean);
    pic.GetMeanValue(top, left, right, bottom, mean);
    pic.GetAverageGray(left, top, p.Within(w), p.Within(h));
    pic.GetTrimmedAreaAverage(top, left, right, bottom, p.Fraction() * 100, r, g, b);
    pic.GetBrightestMeansRGB(p.Fraction() * 100, top, left, right, bottom, r, g, b);
    pic.GetMeanOfBrightest(p.Fraction() * 100, top, left, right, bottom, mean);
    pic.GetChannelStdDev(top, left, right, bottom, r, g, b);
    pic.GetGrayStdDev(top, left, right, bottom, mean);
    pic.GetSignalToNoise(top, left, right, bottom, mean);
    pic.GetPercentBelow(p.Byte());
    CPicture::ValueHistograms lists;
    pic.GetValueHistograms(top, left, right, bottom, lists);
    std::vector<float> profile, pr, pg, pb;
    pic.GetColumnProfile(left, top, p.Within(w), p.Within(h), profile);
    pic.GetColumnProfileRGB(left, top, p.Within(w), p.Within(h), pr, pg, pb);
    pic.GetBlockDifference(p.Byte() % 16, left, top, right, bottom, mean);
    uint8_t cr, cg, cb;
    pic.GetPixel(left, top, cr, cg, cb);
    // The channel runs from 0 to 3, one past the three of an RGB picture.
    pic.GetPixelValue(right, bottom, p.Byte() % 4);
}

void LineFinding(CPicture& pic, Parameters& p)
{
    const int w = pic.m_iWidth, h = pic.m_iHeight;
    const int x = p.Within(w), y = p.Within(h), x2 = p.Within(w), y2 = p.Within(h);
    // Again 0 to 3, so that the searches also meet a channel number no picture has.
    const int channel = p.Byte() % 4;
    const uint8_t threshold = static_cast<uint8_t>(p.Byte());
    int white = 0, black = 0;
    pic.GetBlackWhiteThreshold(x, x2, y, y2, p.Fraction() * 50, p.Fraction() * 50, channel, white, black);
    pic.GetThresholdOfColumns(x, x2, p.Fraction() * 50, p.Fraction() * 50);
    std::array<uint8_t, 3> levels{};
    pic.GetChannelLevels(x, x2, y, y2, p.Fraction(), p.Fraction(), p.Fraction(), p.Byte() & 1, levels);
    double centre = 0, left = 0, right = 0, width = 0, first = 0, second = 0, position = 0;
    pic.FindCenterOfVerticalLine(y, x, x2, threshold, channel, p.Byte(), p.Byte(), centre);
    pic.FindCenterOfHorizontalLine(x, y, y2, threshold, channel, centre);
    pic.FindLineEdgesInRow(y, x, x2, threshold, channel, left, right);
    pic.FindBrightLineEdgesInRow(y, x, x2, threshold, channel, left, right);
    pic.GetLineWidthInColumn(x, y, y2, threshold, width);
    pic.GetLineWidthInRow(y, x, x2, threshold, width);
    // The camera runs from -1 to 8, one beyond each end of the eight counts, and the offset takes
    // either sign.
    pic.FindStitchLinePair(p.Byte() % 10 - 1, p.Within(h) * (p.Byte() & 1 ? -1 : 1), first, second);
    int row = 0, column = 0;
    pic.FindHorizontalLineAtPixelColumn(x, y, p.Byte(), threshold, p.Byte() & 1, row);
    pic.FindVerticalLineAtPixelRow(y, x, p.Byte(), threshold, channel, column);
    pic.FindEdgePosition(x, y, x2, y2, levels, p.Byte() % 5, p.Byte(), p.Fraction());
    pic.FindEdgeWithLevels(x, y, x2, y2, threshold, p.Byte() % 5, p.Byte(), p.Fraction());
    std::vector<int> bandTops, bandEnds;
    pic.FindEdgePoints(p.Byte() % 16, x, x2, y, y2, bandTops, bandEnds);
    pic.FindFallingCrossing(channel, x, x2, y, threshold, position);
    pic.FindFallingCrossingBackward(channel, x, x2, y, threshold, position);
    pic.FindRisingCrossing(channel, x, x2, y, threshold, position);
    pic.FindRisingCrossingBackward(channel, x, x2, y, threshold, position);
    int firstLit = 0, lastLit = 0, rise = 0, fall = 0;
    pic.FindLitRangeInCamera(p.Byte() % 10 - 1, channel, p.Byte(), firstLit, lastLit);
    pic.FindProfileJumps(p.Byte(), p.Byte(), p.Word(), p.Word(), rise, fall);
    pic.FindProfileJumpsBackward(p.Byte(), p.Byte(), p.Word(), p.Word(), p.Byte() & 1, rise, fall);
    // Each window or seek call gets wx and wy set to the same start again, so it does not depend
    // on where the search before it ended.
    int wx = x, wy = y;
    pic.FindDarkestInWindow(wx, wy, p.Byte(), p.Byte());
    wx = x, wy = y;
    pic.FindBrightestInWindow(wx, wy, p.Byte(), p.Byte());
    wx = x, wy = y;
    pic.LineSeek_FindDarkDown(wx, wy, threshold);
    wx = x, wy = y;
    pic.LineSeek_FindDarkRight(wx, wy, threshold);
    int endX = 0, endY = 0;
    pic.FollowDarkLineDown(x, y, threshold, endX, endY);
    pic.FollowDarkLineLeft(x, y, threshold, endX, endY);
    pic.FindDarkRunUpRight(x, y, p.Byte(), threshold, endX, endY);
    pic.FindDarkRunDownLeft(x, y, p.Byte(), threshold, endX, endY);
}

// From here on the pixels change, so the searches before have seen them as loaded.
void Corrections(CPicture& pic, Parameters& p)
{
    const int w = pic.m_iWidth, h = pic.m_iHeight;
    pic.FilterOutlierPixels(p.Fraction() * 50, p.Byte() % 8, p.Within(w), p.Within(h), p.Within(w), p.Within(h));
    pic.FillDarkColumns(p.Byte(), p.Byte() % 3 - 1);
    pic.NormalizeColumns(p.Byte(), p.Fraction() * 50, p.Fraction() * 50, p.Byte() & 1, p.Within(h));
}

void Geometry(CPicture& pic, Parameters& p)
{
    const int w = pic.m_iWidth, h = pic.m_iHeight;
    CPicture area;
    // The two copies are taken before the picture itself is turned or cropped, while w and h still
    // describe it. Each goes into a picture of its own, which is checked separately.
    area.CopyArea(pic, p.Within(h), p.Within(w), p.Within(w), p.Within(h));
    TouchReceived(area);
    CPicture camera;
    pic.CopyCamera(p.Byte() % 10 - 1, camera);
    TouchReceived(camera);
    // One operation per input: a quarter turn exchanges width and height, and w and h would no
    // longer fit a second one.
    switch (p.Byte() % 4) {
    case 0: pic.Rotate90(); break;
    case 1: pic.Rotate270(); break;
    case 2: pic.Rotate180(p.Byte() % 9); break;
    default: pic.CropColumns(p.Within(w), p.Within(w)); break;
    }
    TouchReceived(pic);
}

void Conversions(CPicture& pic, Parameters& p)
{
    switch (p.Byte() % 5) {
    case 0: pic.ConvertGrayToRGB(); break;
    case 1: pic.ExpandGrayToRGB(); break;
    case 2: pic.ExtractChannel(p.Byte() % 4); break;
    case 3: pic.ConvertGrayToBW(static_cast<uint8_t>(p.Byte())); break;
    default: pic.ConvertChannelToBW(p.Byte() % 4, static_cast<uint8_t>(p.Byte())); break;
    }
    TouchReceived(pic);
    // Packed bits come from the two BW conversions above or from a bilevel file that the chosen
    // conversion left as it was. Both are unpacked here, which also tests the way back.
    if (pic.IsBW()) {
        pic.ConvertBWToGray();
        TouchReceived(pic);
    }
}

void Drawing(CPicture& pic, Parameters& p)
{
    // Read again from the picture, since Geometry may have exchanged or reduced the sizes.
    const int w = pic.m_iWidth, h = pic.m_iHeight;
    const int x = p.Within(w), y = p.Within(h);
    pic.SetPixel(x, y, 1, 2, 3);
    pic.ClearPixel(p.Within(w), p.Within(h));
    pic.FillColumn(p.Within(w), static_cast<uint8_t>(p.Byte()));
    pic.DrawVerticalSegment(x, y, p.Within(h), 10, 20, 30, 40);
    pic.DrawHorizontalSegment(y, x, p.Within(w), 10, 20, 30, 40);
    pic.DrawDottedRectangle(y, x, p.Within(w), p.Within(h));
    pic.DrawText("0:9%", 0, 255, x, y);
    // Camera numbers run from -1 to 8 here as well, so a missing camera at either end is asked
    // for.
    pic.MarkCameraBorder(p.Byte() % 10 - 1, p.Byte() % 4);
    pic.FillRectInches(p.Fraction(), p.Fraction(), p.Fraction(), p.Fraction(), 5, 6, 7);
}

}  // namespace

// 1 048 576 pixels. Width times height is computed in 64 bits before the comparison, so a large
// claimed size cannot wrap around and pass.
constexpr int64_t kMostPixelsWorked = 1 << 20;
// 16 384 columns; at 256 table entries each that is about 4.2 million entries for a column
// correction.
constexpr int64_t kMostColumnsWorked = 1 << 14;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kParameterBytes)
        return 0;
    const std::string path = plat::testing::FuzzScratch::File("picture.tif");
    // With exactly 16 bytes of input the file is empty, which the load must refuse like any other
    // bad file.
    plat::testing::FuzzScratch::WriteFile(path, data + kParameterBytes, size - kParameterBytes);
    Parameters p(data, size);
    CPicture pic;
    // Whatever the file claims, the picture is the lines it delivered.
    pic.ReadTiff(path.c_str());
    // Filled in by PictureTiffLayout. An RGB picture 10 pixels wide has 30 bytes per line, so 5
    // lines must have received 150. A failed load is held to this too, and a type without a layout
    // skips the check.
    int kind = 0;
    int64_t bytesPerLine = 0;
    if (pic.m_Buffer && pic.m_iHeight > 0 && PictureTiffLayout(pic.m_PicData, pic.m_iWidth, kind, bytesPerLine) &&
        pic.m_iHeight * bytesPerLine != pic.m_iReceived)
        __builtin_trap();
    // Comes before the size limit, so the bytes of large pictures are read as well.
    TouchReceived(pic);
    // A few kilobytes of LZW can unpack into a picture of many megabytes, and
    // the operations' work grows with it: beyond a few megapixels a run only
    // measures the instrumented loops, so the operations see the pictures
    // that fit and the load above sees all.
    // The column corrections also work 256 table entries per column, so the
    // width has a bound of its own.
    if (static_cast<int64_t>(pic.m_iWidth) * pic.m_iHeight > kMostPixelsWorked || pic.m_iWidth > kMostColumnsWorked ||
        pic.m_iHeight > kMostPixelsWorked || pic.m_iLength > 4 * kMostPixelsWorked)
        return 0;
    // The calls share one picture and one parameter sequence: each works on what the one before
    // left and goes on from its place in p. Changing the order changes what a stored input
    // exercises.
    Statistics(pic, p);
    LineFinding(pic, p);
    Corrections(pic, p);
    Geometry(pic, p);
    Conversions(pic, p);
    Drawing(pic, p);
    TouchReceived(pic);
    // Stores the result under another name than the input, and only below 1 MiB, to keep a run
    // short. The result code is ignored, since the picture may by now be one the writer refuses.
    if (pic.m_iReceived > 0 && pic.m_iReceived < (1 << 20))
        pic.WriteTiff(plat::testing::FuzzScratch::File("again.tif").c_str());
    return 0;
}
