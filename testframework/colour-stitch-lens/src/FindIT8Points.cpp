// The points files of the chart finder: corners, fiducials and every
// patch's centre and value, as tab-separated text.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "colourstitchlens/FindIT8.h"
#include "platform/folders.h"

namespace {

// The attribute lets the compiler check the arguments against the format string, which it could
// not do for a plain variadic function.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the full length the text would have had, not what fitted. A line of 600
    // characters returns 600, and the minimum limits the copy to the 511 in the buffer; an error,
    // being negative, adds nothing.
    if (n > 0)
        out.append(line, static_cast<size_t>(std::min<int>(n, static_cast<int>(sizeof line) - 1)));
}

// The lines carry no index, so a reader tells the corners apart by their order in the arrays, 0 to
// 3.
void CornerLines(const CFindIT8& f, std::string& out)
{
    for (const IT8Point& p : f.m_ptBlackCorners)
        Append(out, "IT8Corner\t%5d\t%5d\n", p.x, p.y);
    for (const IT8Point& p : f.m_ptFiducialCorners)
        Append(out, "IT8Fidus\t%5d\t%5d\n", p.x, p.y);
}

void PatchLine(const CFindIT8& f, int row, int column, std::string& out)
{
    // The centres are indexed by row and column from 1, the values by a running number from 0 with
    // 22 to a row: row 2, column 3 is value 24 and is written as B3.
    const IT8Point& c = f.m_ptCellCenter[row][column];
    const double* v = f.m_dMeasuredRGB[(row - 1) * 22 + column - 1];
    Append(out, "IT8Measure\t%c%d\t%2d\t%2d\t%5d\t%5d\t%5.2f\t%5.2f\t%5.2f\n", 'A' + row - 1, column, row, column, c.x,
           c.y, v[0], v[1], v[2]);
}

void GrayLines(const CFindIT8& f, std::string& out)
{
    for (int n = 0; n < 24; ++n) {
        // The gray scale has its centres in row 14, counted from column 0, and its values in one
        // run from kIT8GrayFirst.
        const IT8Point& c = f.m_ptCellCenter[14][n];
        const double* v = f.m_dMeasuredRGB[kIT8GrayFirst + n];
        Append(out, "IT8GrayScale\tGS%d\t%2d\t%2d\t%5d\t%5d\t%5.2f\t%5.2f\t%5.2f\n", n, 14, n, c.x, c.y, v[0], v[1],
               v[2]);
    }
}

void Write(const char* path, const std::string& text)
{
    // A file that cannot be written is skipped; the target stays as it was.
    if (path && *path)
        plat::WriteFileAtomic(path, text);
}

}  // namespace

void CFindIT8::SaveIT8Points(const char* path) const
{
    if (!path || !*path)
        return;
    std::string out = "IT8Points\n";
    out += "\n---Name---\tx(pix)\ty(pix)\n";
    CornerLines(*this, out);
    out += "\n---Name---\tCell\tRow\tColumn\tx(pix)\ty(pix)\tRed\tGreen\tBlue\n";
    for (int column = 1; column <= 12; ++column) {
        // Leaves out columns 4, 8 and 12, so 9 columns of 12 patches, 108 lines, are written,
        // column by column.
        if (column % 4 == 0)
            continue;
        for (int row = 1; row <= 12; ++row)
            PatchLine(*this, row, column, out);
    }
    out += "\n";
    // The white and black patches are the two ends of the gray scale, steps 0 and 23; GrayLines
    // writes both again below.
    const IT8Point& white = m_ptCellCenter[14][0];
    const double* w = m_dMeasuredRGB[kIT8GrayFirst];
    Append(out, "IT8WhitePatch\t%2d\t%2d\t%5d\t%5d\t%5.2f\t%5.2f\t%5.2f\n", 14, 0, white.x, white.y, w[0], w[1], w[2]);
    const IT8Point& black = m_ptCellCenter[14][23];
    const double* b = m_dMeasuredRGB[kIT8GrayFirst + 23];
    Append(out, "IT8BlackPatch\t%2d\t%2d\t%5d\t%5d\t%5.2f\t%5.2f\t%5.2f\n", 14, 23, black.x, black.y, b[0], b[1], b[2]);
    out += "\n";
    GrayLines(*this, out);
    Write(path, out);
}

void CFindIT8::SaveIT8PointsWithRef(const char* path, const char* reference) const
{
    if (!path || !*path)
        return;
    std::string out;
    // The reference is only named in the heading; its content is not read. A null pointer leaves
    // the heading out.
    if (reference)
        out += "IT8 Reference file : " + std::string(reference) + "\n\n";
    out += "IT8Points\n";
    out += "\n---Name---\tx(pix)\ty(pix)\n";
    CornerLines(*this, out);
    out += "\n\n---Name---\tCell\tRow\tColumn\tx(pix)\ty(pix)\tRed\tGreen\tBlue\n";
    // Unlike SaveIT8Points this writes all 22 columns, 264 patch lines.
    for (int column = 1; column <= 22; ++column)
        for (int row = 1; row <= 12; ++row)
            PatchLine(*this, row, column, out);
    GrayLines(*this, out);
    Write(path, out);
}
