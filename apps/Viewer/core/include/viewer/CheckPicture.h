// The camera adjustment check picture: run-length coded black-and-white rows
// (the first gives the width), 256 rows high, after a "[G3 Light Profile]"
// header or the 48-byte legacy header; the picture with its grid and the
// magnification arithmetic of its view.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CPicture;

namespace qln::viewer {

inline constexpr int kCheckPictureHeight = 256;
inline constexpr int kCheckScaleAll = 1000;
inline constexpr char kNoG3LengthText[] = "No Length in new G3 Header";
inline constexpr char kNoBitmapMemoryText[] = "Not enough memory for bitmap.";
// Width x 256 beyond this is refused as a picture that cannot be had.
inline constexpr long long kMaxCheckPicturePixels = 256LL << 20;

struct CheckFile {
    std::vector<uint8_t> data;  // the run-length coded rows
    int width = 0;              // the run lengths of the first row
    size_t rowsStart = 0;       // the row after the first
};

enum class CheckLoadStatus { Loaded, NotOpened, NoLength };

// Reads a check file from its bytes: after a "[G3 Light Profile]" header
// (its "Length=" gives the data, cut to the bytes present), or everything
// after the 48-byte legacy header.
CheckLoadStatus ParseCheckFile(std::span<const uint8_t> bytes, CheckFile& out);
CheckLoadStatus LoadCheckFile(const std::string& path, CheckFile& out);

// The picture (PIC_GRAY, 0 black, 255 white): white with a black outline,
// the rows after the first, and the 17 grid rows 14, 29, ..., 254 inverted.
// False when it cannot be had (width 0 or too large).
bool BuildCheckPicture(const CheckFile& file, CPicture& picture);

// The magnification and centre of the view.
class CheckView {
public:
    void Reset(int pictureWidth, int viewWidth);
    void SetViewWidth(int viewWidth) { m_viewWidth = viewWidth; }
    int Scale() const { return m_scale; }
    int Centre() const { return m_centre; }
    void SetCentre(int centre) { m_centre = centre; }
    void SetScale(int scale) { m_scale = scale; }
    int ViewWidth() const { return m_viewWidth; }
    int PictureWidth() const { return m_width; }
    // Screen pixels per picture column (scale 1000 counts as 1).
    double Magnification() const;
    // Picture columns the view covers, and half of them (whole numbers).
    int Columns() const;
    int HalfView() const;

    void ZoomAll();
    void LeftClick(int px);
    void RightClick(int px);
    void ClampCentre();
    // code: -1/+1 a line, -2/+2 a page; thumb tracking to a position.
    void ScrollBy(int code);
    void ScrollTo(int thumb);
    // "Showing All" or "Scaling : n".
    std::string ScaleText() const;
    // Scroll bar: range 0 to width, page and position.
    int ScrollPage() const;
    int ScrollPosition() const;
    // The first picture column the view shows.
    int FirstColumn() const;

private:
    int m_width = 0;
    int m_viewWidth = 0;
    int m_scale = kCheckScaleAll;
    int m_centre = 0;
};

}  // namespace qln::viewer
