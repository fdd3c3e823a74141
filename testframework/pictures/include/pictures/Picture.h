// The picture buffer of the test suite: a scan received line after line, its
// camera layout, conversions, geometry, markings and file forms. Test code
// reads and writes the members directly, so their order and types are part of
// the interface.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "errors/QlnResult.h"

enum : int32_t {
    PIC_BW = 0,         // run-length coded black and white lines
    PIC_GRAY = 1,       // 8-bit gray
    PIC_RGB = 2,        // 8-bit R, G, B
    PIC_RGB48 = 3,      // 16-bit R, G, B in the host's byte order
    PIC_UNDEFINED = 4,  // no picture
};

class CPicture {
public:
    int32_t m_BiCSaved[8] = {};
    double m_dLineStart = 0.0;
    double m_dLineEnd = 0.0;
    double m_dLineWidth = 0.0;
    int32_t m_iLength = -1;
    int32_t m_iReceived = -1;
    uint8_t* m_Buffer = nullptr;
    int32_t m_BiC[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
    bool m_bNoCameraPixelInfo = true;
    int32_t m_iWidth = -1;
    int32_t m_iWidth3 = -1;
    int32_t m_iHeight = -1;
    int32_t m_iResolution = -1;
    int32_t m_PicData = PIC_UNDEFINED;
    char m_szText[256] = {};
    // Set by the IT8 chart finder when it turned the picture by 180 degrees.
    uint8_t m_bUpsideDown = 0;

    CPicture() = default;
    ~CPicture();
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Life cycle and buffer.
    void Free();
    // Throws const char* texts: a length of 0 or below, or no memory (a length
    // beyond the 32-bit members counts as no memory).
    uint8_t* Alloc(int64_t length);
    bool AllocForScan(double widthInches, double lengthInches, int resolution, int type);
    bool AllocBlank(int width, int lines, int resolution, int type);
    bool CreateFilled(int resolution, int width, int height, int type, int c0, int c1, int c2);
    bool CreateFilledInches(int resolution, double widthInches, double heightInches, int type, int c0, int c1,
                            int c2);
    bool Copy(const CPicture& source);
    void CopyDescription(const CPicture& source);
    bool AppendPicture(const CPicture& source);
    bool LoadRawData(FILE* file);
    void ReleaseBuffer();

    // Size and cameras.
    void CalcHeight();
    void CalcWidth();
    int PixCameras(int n) const;
    int SumCameraPixels(int n) const;
    int GetCameraAPixels() const;
    int GetCameraBPixels() const;
    int GetCameraCPixels() const;
    int GetCameraDPixels() const;
    int GetPixelsCamerasAB() const;
    int GetPixelsCamerasAToC() const;
    int GetPixelsCamerasAToD() const;
    int GetCameraPixelRange(int n, int& first, int& last) const;
    void GetCameraBorders(int* borders, int count) const;
    int GetCameraCount() const;
    void SetCameraPixels(int n, int pixels);
    int GetCameraSignalRange(int n, int& first, int& last) const;
    void HalveCameraCounts();
    void CompactHalvedCameras();
    bool IsBW() const { return m_PicData == PIC_BW; }
    bool IsGray() const { return m_PicData == PIC_GRAY; }
    bool IsRGB() const { return m_PicData == PIC_RGB; }
    double GetResolution() const { return m_iResolution; }
    double GetPixelsPerMm() const { return m_iResolution / 25.4; }
    double PixelsToMm(int pixels) const { return pixels * 25.4 / m_iResolution; }
    double PixelsToMm(double pixels) const { return pixels * 25.4 / m_iResolution; }
    double MmToPixels(double mm) const { return m_iResolution * mm / 25.4; }
    int MmToPixelsInt(double mm) const { return static_cast<int>(MmToPixels(mm)); }
    int GetBytesPerPixel() const;
    int GetBytesPerSample() const { return m_PicData == PIC_RGB48 ? 2 : 1; }

    // Type conversions.
    bool ConvertGrayToBW(uint8_t threshold);
    bool ConvertChannelToBW(int channel, uint8_t threshold);
    bool ConvertBWToGray();
    bool ConvertGrayToRGB();
    bool ExpandGrayToRGB();
    bool ExtractChannel(int channel);

    // Geometry.
    bool CropColumns(int first, int last);
    bool CopyArea(const CPicture& source, int top, int left, int right, int bottom);
    bool CopyCamera(int n, CPicture& target) const;
    void Rotate180(int cameras);
    void Rotate90();
    void Rotate270();

    // Pixel access and drawing.
    bool GetPixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) const;
    int GetPixelValue(int x, int y, int channel) const;
    bool SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b);
    void ClearPixel(int x, int y);
    void FillColumn(int column, uint8_t value);
    void MarkCameraBorder(int n, int count);
    bool DrawVerticalSegment(int column, int firstLine, int endLine, uint8_t r, uint8_t g, uint8_t b, uint8_t gray);
    bool DrawHorizontalSegment(int line, int firstColumn, int endColumn, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t gray);
    void DrawDottedRectangle(int top, int left, int right, int bottom);
    void FillRectInches(double left, double top, double width, double height, uint8_t r, uint8_t g, uint8_t b);
    void DrawChar(char c, uint8_t foreground, uint8_t background, int x, int y);
    void DrawText(const char* text, uint8_t foreground, uint8_t background, int x, int y);
    // One R, G, B factor triple per column; false when fewer than the width are given.
    bool ScaleChannels(std::span<const std::array<double, 3>> factors);

    // Files.
    void ReadPictureInfo(const std::string& file);
    void WritePictureInfo(FILE* file) const;
    bool ReadBitmapFile(const std::string& path);
    int WriteBitmapFile(const std::string& path) const;

    // TIFF storage, with the camera counts in the image description.
    QlnResult WriteTiffWithProfile(const char* path, const char* iccProfile) const;
    QlnResult WriteTiff(const char* path) const { return WriteTiffWithProfile(path, nullptr); }
    QlnResult WriteTiffInFolder(const char* folder, const char* name) const;
    QlnResult WriteTiffInProgramFolder(const char* name) const;
    QlnResult ReadTiff(const char* path);

    // Statistics; rectangles are top, left, right, bottom, inclusive. Means
    // of 48-bit pictures are on the 8-bit scale (divided by 256).
    bool GetAreaAverage(int top, int left, int right, int bottom, double& r, double& g, double& b) const;
    bool GetAreaAverage(int top, int left, int right, int bottom, double& mean) const;
    bool GetMeanValue(int top, int left, int right, int bottom, double& mean) const;
    int GetAverageGray(int x, int y, int width, int height) const;
    bool GetTrimmedAreaAverage(int top, int left, int right, int bottom, double tolerance, double& r, double& g,
                               double& b) const;
    bool GetBrightestMeansRGB(double percent, int top, int left, int right, int bottom, double& r, double& g,
                              double& b) const;
    bool GetMeanOfBrightest(double percent, int top, int left, int right, int bottom, double& mean) const;
    bool GetChannelStdDev(int top, int left, int right, int bottom, double& r, double& g, double& b) const;
    bool GetGrayStdDev(int top, int left, int right, int bottom, double& deviation) const;
    bool GetSignalToNoise(int top, int left, int right, int bottom, double& decibel) const;
    int GetPercentBelow(int level) const;
    struct ValueCount {
        uint16_t value;
        uint32_t count;  // 32-bit: a large area of one value must not wrap
    };
    using ValueHistograms = std::array<std::vector<ValueCount>, 3>;
    bool GetValueHistograms(int top, int left, int right, int bottom, ValueHistograms& lists) const;
    bool GetColumnProfile(int x, int y, int columns, int lines, std::vector<float>& profile) const;
    bool GetColumnProfileRGB(int x, int y, int columns, int lines, std::vector<float>& r, std::vector<float>& g,
                             std::vector<float>& b) const;
    bool GetBlockDifference(int size, int x1, int y1, int x2, int y2, double& difference) const;

    // Line finding. Positions are column x and line y; sub-pixel edges are
    // interpolated between the two pixels on either side of the threshold.
    // Searches whose points or neighbours would lie outside the picture or the
    // received data fail instead of reading there.
    // Threshold byte (100 when the rectangle selects nothing); white and black
    // levels -1 then.
    int GetBlackWhiteThreshold(int left, int right, int top, int bottom, double blackPercent, double whitePercent,
                               int channel, int& white, int& black) const;
    // 100 for pictures other than gray and RGB, and for bands of fewer than 10 values.
    int GetThresholdOfColumns(int firstColumn, int lastColumn, double whitePercent, double blackPercent) const;
    // One level per channel (gray: the same three times); false and 0s when
    // the rectangle selects nothing.
    bool GetChannelLevels(int left, int right, int top, int bottom, double lowFraction, double highFraction,
                          double mix, bool skipEnds, std::array<uint8_t, 3>& levels) const;
    // Width limits are used when both are above 0.
    bool FindCenterOfVerticalLine(int searchRow, int startColumn, int endColumn, uint8_t threshold, int channel,
                                  int maxWidth, int minWidth, double& centre);
    bool FindCenterOfHorizontalLine(int column, int startRow, int endRow, uint8_t threshold, int channel,
                                    double& centre);
    bool FindLineEdgesInRow(int row, int startColumn, int endColumn, int threshold, int channel, double& left,
                            double& right) const;
    bool FindBrightLineEdgesInRow(int row, int startColumn, int endColumn, int level, int channel, double& left,
                                  double& right) const;
    bool GetLineWidthInColumn(int column, int startRow, int endRow, uint8_t threshold, double& width) const;
    bool GetLineWidthInRow(int row, int startColumn, int endColumn, uint8_t threshold, double& width) const;
    // A negative line counts from the bottom.
    bool FindStitchLinePair(int camera, int line, double& first, double& second);
    bool FindHorizontalLineAtPixelColumn(int column, int startRow, int bandWidth, int threshold, bool downwards,
                                         int& row) const;
    bool FindVerticalLineAtPixelRow(int row, int startColumn, int bandHeight, int threshold, int channel,
                                    int& column) const;
    // Kinds: 0 dark rows, 1 bright rows, 2 dark columns, 3 bright columns; -1 when none.
    int FindEdgePosition(int a, int b, int c, int d, const std::array<uint8_t, 3>& levels, int kind, int count,
                         double fraction) const;
    int FindEdgeWithLevels(int a, int b, int c, int d, uint8_t level, int kind, int count, double fraction) const;
    bool FindEdgePoints(int count, int left, int right, int top, int bottom, std::vector<int>& bandTops,
                        std::vector<int>& bandEnds) const;
    bool FindFallingCrossing(int channel, int startColumn, int endColumn, int row, double level,
                             double& position) const;
    bool FindFallingCrossingBackward(int channel, int startColumn, int endColumn, int row, double level,
                                     double& position) const;
    bool FindRisingCrossing(int channel, int startColumn, int endColumn, int row, double level,
                            double& position) const;
    bool FindRisingCrossingBackward(int channel, int startColumn, int endColumn, int row, double level,
                                    double& position) const;
    bool FindLitRangeInCamera(int camera, int channel, int margin, int& first, int& last) const;
    // Byte positions in the buffer.
    bool FindProfileJumps(int jump, int distance, int start, int end, int& rise, int& fall) const;
    bool FindProfileJumpsBackward(int jump, int distance, int start, int end, bool riseFirst, int& rise,
                                  int& fall) const;
    // The window searches and line seekers mark the pixels they visit.
    int FindDarkestInWindow(int& x, int& y, int width, int height);
    int FindBrightestInWindow(int& x, int& y, int width, int height);
    bool LineSeek_FindDarkDown(int& x, int& y, uint8_t threshold);
    bool LineSeek_FindDarkUp(int& x, int& y, uint8_t threshold);
    bool LineSeek_FindDarkLeft(int& x, int& y, uint8_t threshold);
    bool LineSeek_FindDarkRight(int& x, int& y, uint8_t threshold);
    bool FollowDarkLineDown(int x, int y, int threshold, int& endX, int& endY) const;
    bool FollowDarkLineUp(int x, int y, int threshold, int& endX, int& endY) const;
    bool FollowDarkLineLeft(int x, int y, int threshold, int& endX, int& endY) const;
    bool FollowDarkLineRight(int x, int y, int threshold, int& endX, int& endY) const;
    bool FindDarkRunUpRight(int x, int y, int count, int threshold, int& hitX, int& hitY);
    bool FindDarkRunUpLeft(int x, int y, int count, int threshold, int& hitX, int& hitY);
    bool FindDarkRunDownRight(int x, int y, int count, int threshold, int& hitX, int& hitY);
    bool FindDarkRunDownLeft(int x, int y, int count, int threshold, int& hitX, int& hitY);

    // Corrections, in place; sizes, type and camera counts stay. Each returns
    // false and changes nothing when its picture or area does not qualify.
    // Segments must lie inside the received picture and span 4 * d + 1 pixels.
    bool FilterOutlierPixels(double tolerance, int distance, int x0, int y0, int columns, int lines);
    // fill -1: a dark column takes its left neighbour (line 0 becomes 0).
    bool FillDarkColumns(int level, int fill);
    // histogramLines -1: all lines.
    bool NormalizeColumns(int target, double whitePercent, double blackPercent, bool useBlack, int histogramLines);

    // Bytes of the complete picture (width * height * bytes per pixel) in 64
    // bits; 0 unless both sizes are positive.
    int64_t ImageBytes() const;
    // True for a gray, RGB or 48-bit picture whose buffer holds all its lines.
    bool HoldsPicture() const;

private:
    void Reset();
    bool Replace(uint8_t* buffer, int64_t length);
    void TurnQuarter(bool clockwise);
    bool ScaleCameraCounts(int multiply, int divide);
    bool ConvertToBW(int channel, int step, uint8_t threshold);
    bool AreaInside(int top, int left, int right, int bottom) const;
    void SetBackground(int x, int y, uint8_t value);
    bool ScanLineCentre(int fixed, int start, int end, uint8_t threshold, int channel, bool alongRow, int maxWidth,
                        int minWidth, double& centre);
    bool LineSeek(int& x, int& y, uint8_t threshold, int dx, int dy);
    bool FollowDarkLine(int x, int y, int threshold, int dx, int dy, int& endX, int& endY) const;
    bool FindDarkRun(int x, int y, int count, int threshold, int sx, int sy, int& hitX, int& hitY);
    bool FindCrossing(int channel, int startColumn, int endColumn, int row, double level, bool falling, bool backward,
                      double& position) const;
};

// The glyphs of DrawChar: five rows of three bits (bit 2 the left column) per
// character; null when the character has none.
const std::array<uint8_t, 5>* PictureGlyph(char c);

// Largest byte count a picture may hold: its lengths are 32-bit members.
inline constexpr int64_t kMaxPictureBytes = 0x7FFFFFFF;
