// Writes the wizard's picture set into a folder: every file the page names,
// as an uncompressed 24-bit bitmap with the colour key its drawing item
// reads (the first stored pixel for the sprites, white for the multiplied
// pictures, a red component of 255 for the button's see-through pixels).
// The pictures are drawn here from simple shapes; the output depends on
// nothing but this program, so every build writes the same bytes.
//
// usage: lensguide_pictures <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{220, 20, 20}, kGrey{128, 128, 128},
    kDark{70, 70, 80}, kSpriteKey{0, 255, 0};

// Pixels are kept row by row with the top row first; the shapes paint over one another in call
// order, and only Write turns the rows round for the file.
class Canvas {
public:
    Canvas(int w, int h, Rgb fill) : m_w(w), m_h(h), m_px(static_cast<std::size_t>(w) * h, fill) {}
    int W() const { return m_w; }
    int H() const { return m_h; }
    // Points outside the canvas are dropped, so the shapes below may reach over an edge without a
    // check of their own.
    void Set(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < m_w && y < m_h)
            m_px[static_cast<std::size_t>(y) * m_w + x] = c;
    }
    // Both corners belong to the rectangle: rows 0 to 1 are two rows. With x1 below x0 or y1 below
    // y0 nothing is drawn.
    void Rect(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Set(x, y, c);
    }
    void Disc(int cx, int cy, double r, Rgb c)
    {
        // The box is one pixel wider than the truncated radius on each side, so a fractional
        // radius loses nothing. For r = 2.5 it runs from cy - 3 to cy + 3, and the distance test
        // then picks the pixels.
        for (int y = cy - static_cast<int>(r) - 1; y <= cy + r + 1; ++y)
            for (int x = cx - static_cast<int>(r) - 1; x <= cx + r + 1; ++x)
                if (std::hypot(x - cx, y - cy) <= r)
                    Set(x, y, c);
    }
    // An elliptic ring of the given thickness.
    void Ring(int cx, int cy, double rx, double ry, double thick, Rgb c)
    {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) {
                // Dividing by the radii maps the ellipse to a unit circle, so d is 1 on the outer
                // edge whatever the two radii are.
                const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
                // The thickness is measured on the smaller radius. In the 60 x 30 ellipse the
                // radii are 29 and 14 and the thickness 2, so the inner edge is at 1 - 2/14 =
                // 0.857: 2 pixels at the top, but about 4 at the sides.
                if (d <= 1.0 && d >= 1.0 - thick / std::min(rx, ry))
                    Set(x, y, c);
            }
    }
    void Line(int x0, int y0, int x1, int y1, int thick, Rgb c)
    {
        // One step per pixel of the longer axis leaves no gaps between the discs. The 1 keeps the
        // divisions below valid when both ends are the same point.
        const int n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
        // Both ends are drawn, so a line reaches past its end points by the disc's radius. A
        // thickness of 2 gives radius 1 and therefore covers three pixels across.
        for (int i = 0; i <= n; ++i)
            Disc(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n, thick / 2.0, c);
    }
    // Bottom-up rows, blue-green-red, padded to 4 bytes.
    bool Write(const std::string& path) const
    {
        // Each stored row is rounded up to a multiple of 4 bytes: 15 pixels take 45 bytes and are
        // stored in 48.
        const int stride = (m_w * 3 + 3) / 4 * 4;
        const uint32_t size = 54 + static_cast<uint32_t>(stride * m_h);
        std::vector<uint8_t> b(size, 0);
        // Shifting writes the low byte first on any host. The 15 x 15 arrow has 54 + 48 * 15 = 774
        // bytes, stored as 6, 3, 0, 0.
        auto put32 = [&](std::size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        // The buffer starts as zeros, so only the header fields with another value are set. The
        // height is written as a positive number, which tells a reader that the rows run
        // bottom-up.
        b[0] = 'B', b[1] = 'M';
        put32(2, size);
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(m_w));
        put32(22, static_cast<uint32_t>(m_h));
        b[26] = 1, b[28] = 24;
        put32(34, static_cast<uint32_t>(stride * m_h));
        for (int y = 0; y < m_h; ++y) {
            // The top row goes last: in a picture 15 rows high, y = 0 becomes stored row 14. The
            // first stored pixel is thus the bottom-left one of the picture.
            uint8_t* row = b.data() + 54 + static_cast<std::size_t>(m_h - 1 - y) * stride;
            for (int x = 0; x < m_w; ++x) {
                const Rgb c = m_px[static_cast<std::size_t>(y) * m_w + x];
                // The bytes after the last pixel of a row are not touched and stay zero, which
                // keeps the output the same from run to run.
                row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r;
            }
        }
        // If the file can't be opened the stream is already in a failed state, the write does
        // nothing and the result is false. Folders are not created.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return static_cast<bool>(out);
    }

private:
    int m_w, m_h;
    std::vector<Rgb> m_px;
};

// A camera seen from one side: the housing, the lens, four fixing screws, a
// lever and the focus motor; `variant` moves the parts so each view differs.
Canvas Camera(int variant)
{
    Canvas c(240, 200, kWhite);
    // The shift pairs repeat after six variants, so 0 to 5 give six different layouts; variant 5,
    // for example, shifts by 12 and 6.
    const int dx = (variant % 3) * 6, dy = (variant % 2) * 6;
    c.Rect(30 + dx, 40 + dy, 200 + dx, 160 + dy, kGrey);                 // housing
    c.Disc(115 + dx, 100 + dy, 34, kDark);                               // lens
    c.Disc(115 + dx, 100 + dy, 20, Rgb{40, 60, 110});
    for (auto [sx, sy] : {std::pair{45, 55}, {185, 55}, {45, 145}, {185, 145}}) {
        c.Disc(sx + dx, sy + dy, 7, Rgb{180, 180, 185});                 // screws
        c.Line(sx + dx - 4, sy + dy, sx + dx + 4, sy + dy, 2, kBlack);
    }
    // The right end stays at 230 while the left one moves, so the lever gets shorter instead of
    // leaving the canvas. The motor's lower edge is held at 190 in the same way.
    c.Rect(200 + dx, 90 + dy, 230, 100 + dy, Rgb{150, 110, 60});         // lever
    c.Rect(60 + dx, 165 + dy, 100 + dx, 190, Rgb{90, 90, 100});          // motor
    return c;
}

Canvas Circle(int w, int h)
{
    Canvas c(w, h, kWhite);
    // The radii stop one pixel short of the half size so that the ring stays on the canvas. The
    // thickness grows with the smaller side but is at least 2: 130 gives 10, 48 gives 4 and 30
    // gives 2.
    c.Ring(w / 2, h / 2, w / 2.0 - 1, h / 2.0 - 1, std::max(2, std::min(w, h) / 12), kRed);
    return c;
}

// The same ring as in Circle, but on the key colour and with a fixed thickness, for a picture
// drawn as a sprite instead of multiplied.
Canvas SpriteCircle(int d)
{
    Canvas c(d, d, kSpriteKey);
    c.Ring(d / 2, d / 2, d / 2.0 - 1, d / 2.0 - 1, 3, kRed);
    return c;
}

Canvas TurnArrow(bool clockwise)
{
    Canvas c(60, 60, kSpriteKey);
    for (int a = 20; a < 300; ++a) {
        // Rows grow downwards, so a rising angle turns clockwise on the page. 360 - a runs through
        // the same arc mirrored top to bottom, which reverses the turn.
        const double t = (clockwise ? a : 360 - a) * M_PI / 180;
        c.Disc(30 + static_cast<int>(22 * std::cos(t)), 30 + static_cast<int>(22 * std::sin(t)), 2.5, kRed);
    }
    const int tipX = clockwise ? 48 : 12;
    c.Line(tipX, 10, tipX, 26, 4, kRed);
    return c;
}

Canvas Pattern(int cameras, int width)
{
    Canvas c(width, 150, kWhite);
    c.Rect(2, 2, width - 3, 147, Rgb{245, 245, 245});
    for (int k = 0; k < cameras; ++k) {
        // The width less 20 is shared among the cameras, multiplying before dividing so that
        // rounding doesn't add up. For two cameras at width 200 the blocks run from 10 to 94 and
        // from 100 to 184; the 6 taken off separates them.
        const int x0 = 10 + k * (width - 20) / cameras, x1 = 10 + (k + 1) * (width - 20) / cameras - 6;
        // Bars are 3 pixels wide with 3 white ones between them; the block from 10 to 94 holds 14,
        // the last starting at 88.
        for (int x = x0; x < x1; x += 6)
            c.Rect(x, 20, x + 2, 130, kBlack);
    }
    return c;
}

Canvas Digit(int n)
{
    Canvas c(20, 30, kWhite);
    // The number is shown as a count of bars, not as a figure. Three bars fill columns 4 to 16 of
    // the 20; a fourth would start at 19 and be cut off.
    for (int i = 0; i < n; ++i)
        c.Rect(4 + i * 5, 5, 6 + i * 5, 25, kBlack);
    return c;
}

// The edge is two pixels wide and painted over the fill, corners included, so the first stored
// pixel has the edge colour.
Canvas Frame(int w, int h, Rgb fill, Rgb edge)
{
    Canvas c(w, h, fill);
    c.Rect(0, 0, w - 1, 1, edge);
    c.Rect(0, h - 2, w - 1, h - 1, edge);
    c.Rect(0, 0, 1, h - 1, edge);
    c.Rect(w - 2, 0, w - 1, h - 1, edge);
    return c;
}

Canvas Mascot(bool done)
{
    Canvas c(120, 180, kWhite);
    c.Line(60, 10, 25, 80, 3, Rgb{60, 40, 140});
    c.Line(60, 10, 95, 80, 3, Rgb{60, 40, 140});
    c.Rect(25, 80, 95, 86, Rgb{60, 40, 140});  // hat
    c.Disc(60, 105, 18, Rgb{240, 200, 170});   // face
    c.Rect(35, 125, 85, 175, Rgb{60, 40, 140});
    if (done)
        c.Line(95, 130, 112, 95, 4, Rgb{200, 160, 40});  // raised wand
    return c;
}

Canvas Letter(char l)
{
    Canvas c(24, 30, kWhite);
    c.Line(4, 27, 12, 3, 3, kBlack);
    c.Line(12, 3, 20, 27, 3, kBlack);
    // The letters share one peaked shape and differ by the marks above it: none for A, three for
    // D, the last on columns 14 to 16. The marks use rows 0 and 1, just clear of the peak's
    // stroke.
    for (int i = 0; i < l - 'A'; ++i)
        c.Rect(2 + 6 * i, 0, 4 + 6 * i, 1, kBlack);
    return c;
}

Canvas Lever(int w, int h)
{
    Canvas c(w, h, kSpriteKey);
    // The two-pixel margin leaves the key colour in the bottom-left corner, the pixel that is
    // stored first.
    c.Rect(2, 2, w - 3, h - 3, Rgb{150, 110, 60});
    return c;
}

}  // namespace

// The exit code is 2 for wrong arguments, 1 if a file failed and 0 otherwise. The folder must
// already exist.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = true;
    // Write stands before the && so that it runs even after an earlier failure; the other way
    // round, the first failed file would stop all later ones from being written.
    auto out = [&](const std::string& name, const Canvas& c) { ok = c.Write(dir + name) && ok; };

    Canvas screen(800, 600, Rgb{169, 186, 226});
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if ((x + y) % 97 == 0)
                screen.Set(x, y, Rgb{160, 178, 220});
    out("NeutralScreen.bmp", screen);

    Canvas button(40, 30, Rgb{60, 90, 160});  // the middle column (20) is stretched
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}})
        button.Set(x, y, Rgb{255, 0, 255});  // see-through: red 255
    button.Rect(2, 2, 37, 4, Rgb{120, 150, 210});
    out("Button.bmp", button);

    Canvas redArrow(15, 15, kSpriteKey);
    for (int i = 0; i < 8; ++i)
        redArrow.Rect(7 - i, i * 2, 7 + i, i * 2 + 1, kRed);
    out("Red Arrow.bmp", redArrow);
    Canvas dbl(40, 60, kSpriteKey);
    dbl.Line(20, 5, 20, 55, 4, kRed);
    dbl.Line(8, 17, 20, 5, 4, kRed);
    dbl.Line(32, 17, 20, 5, 4, kRed);
    dbl.Line(8, 43, 20, 55, 4, kRed);
    dbl.Line(32, 43, 20, 55, 4, kRed);
    out("Arrow_Red_Double_Bottom.bmp", dbl);
    out("Lever.bmp", Lever(60, 14));
    out("Lever_Horizontal.bmp", Lever(80, 16));
    out("Lever_Vertical.bmp", Lever(16, 80));

    const char* plain[] = {"CameraBackPlateFixingScrews.bmp", "CameraPic_b.bmp", "CameraFromSide.bmp",
                           "CameraPic_d.bmp", "CameraPic_e.bmp", "CameraFront_Pix_2.bmp"};
    // The bound must match the list above; the index also picks the variant, so a name's place in
    // the list decides its picture.
    for (int i = 0; i < 6; ++i)
        out(plain[i], Camera(i));
    // A is variant 1, so its file has the same content as CameraPic_b.bmp, the second name of the
    // list above.
    for (char l : std::string("ABCDEG"))
        out(std::string("3418K207__") + l + ".bmp", Camera(l - 'A' + 1));
    Canvas key(40, 40, kWhite);
    key.Rect(4, 16, 30, 22, Rgb{200, 170, 40});
    key.Disc(30, 19, 8, Rgb{200, 170, 40});
    out("3418K207__Key.bmp", key);

    out("PembrockTheWizard.bmp", Mascot(false));
    out("PembrockTheWizard_Done.bmp", Mascot(true));
    out("TurnArrow_CW.bmp", TurnArrow(true));
    out("TurnArrow_CCW.bmp", TurnArrow(false));
    out("SoftRectWithShadow_2.bmp", Frame(30, 30, Rgb{235, 235, 240}, Rgb{150, 150, 160}));
    out("SoftRectWithShadow.bmp", Frame(30, 30, Rgb{230, 232, 240}, Rgb{140, 140, 150}));
    out("DoTextFrame.bmp", Frame(30, 30, Rgb{250, 250, 235}, Rgb{120, 120, 100}));
    out("NumberField.bmp", Frame(30, 30, Rgb{240, 240, 240}, Rgb{100, 100, 110}));
    out("BrightCorner.bmp", Frame(30, 30, Rgb{250, 250, 250}, Rgb{200, 200, 200}));

    for (int n = 1; n <= 4; ++n)
        out("AdjustmentPattern_C" + std::to_string(n) + ".bmp", Pattern(n, 200));
    out("AdjustmentPattern_C2_W42.bmp", Pattern(2, 240));
    out("AdjustmentPattern_36_C2_Slim.bmp", Pattern(2, 160));
    out("One_Camera_OAP.bmp", Pattern(1, 200));
    out("FocusPattern.bmp", Pattern(3, 110));
    Canvas sheet(110, 80, kWhite);
    sheet.Rect(4, 4, 105, 75, Rgb{240, 240, 240});
    out("CalibrationSheet.bmp", sheet);
    Canvas insert(160, 40, kWhite);
    insert.Line(10, 20, 150, 20, 3, kBlack);
    insert.Line(130, 8, 150, 20, 3, kBlack);
    out("InsertFocusSheet.bmp", insert);
    for (int n = 1; n <= 3; ++n)
        out(std::to_string(n) + ".bmp", Digit(n));
    Canvas two(340, 200, kWhite);
    two.Rect(10, 60, 330, 140, kGrey);
    two.Disc(110, 100, 25, kDark);
    two.Disc(230, 100, 25, kDark);
    out("2CameraScanner.bmp", two);
    Canvas fok(60, 40, kWhite), fbad(60, 40, kWhite);
    // Both pictures have a bar every 4 pixels. The good one has black bars 2 wide; the bad one has
    // grey bars 3 wide, which leaves a single white column and little contrast.
    for (int x = 5; x < 55; x += 4) {
        fok.Rect(x, 5, x + 1, 35, kBlack);
        fbad.Rect(x, 5, x + 2, 35, kGrey);
    }
    out("Focus_OK.bmp", fok);
    out("Focus_bad.bmp", fbad);
    out("RedElipse_60_30.bmp", Circle(60, 30));
    out("RedCircle_38.bmp", SpriteCircle(38));
    out("RedCirkel_30.bmp", Circle(30, 30));
    out("RedCirkel.bmp", Circle(48, 48));
    out("RedCirkel_130.bmp", Circle(130, 130));
    Canvas screw(50, 50, kWhite);
    screw.Disc(25, 25, 20, Rgb{180, 180, 185});
    screw.Line(12, 25, 38, 25, 4, kBlack);
    out("ScanWidthScrew.bmp", screw);
    for (char l : std::string("ABCD"))
        out(std::string(1, l) + ".bmp", Letter(l));
    Canvas dummy(20, 20, kSpriteKey);
    dummy.Line(10, 2, 10, 18, 3, kRed);
    out("DummyArrow.bmp", dummy);

    Canvas icon(32, 32, kWhite);  // the dialog's icon (770): a lens in a frame
    icon.Rect(2, 2, 29, 29, Rgb{60, 90, 160});
    icon.Disc(16, 16, 9, kWhite);
    icon.Disc(16, 16, 5, Rgb{40, 60, 110});
    out("Icon770.bmp", icon);

    // The status pictures of the lamp test's LED profile (32 x 32, white
    // as the first pixel: the see-through colour).
    Canvas tick(32, 32, kWhite), cross(32, 32, kWhite), glass(32, 32, kWhite);
    tick.Line(6, 17, 13, 25, 4, Rgb{20, 160, 40});
    tick.Line(13, 25, 26, 7, 4, Rgb{20, 160, 40});
    cross.Line(7, 7, 25, 25, 4, kRed);
    cross.Line(25, 7, 7, 25, 4, kRed);
    glass.Rect(8, 3, 23, 5, kGrey);
    glass.Rect(8, 26, 23, 28, kGrey);
    for (int y = 6; y < 26; ++y) {
        // The half width shrinks towards row 16 and grows again: 8 at row 6, 1 at row 16 and 7 at
        // row 25. Row 6 therefore covers columns 8 to 23 and row 16 only 15 and 16.
        const int half = 1 + std::abs(y - 16) * 7 / 10;
        glass.Rect(16 - half, y, 15 + half, y, Rgb{150, 150, 155});
    }
    out("OK.bmp", tick);
    out("Failed.bmp", cross);
    out("Running.bmp", glass);

    // The message comes once, after every file has been tried, and names the folder only.
    if (!ok)
        std::fprintf(stderr, "lensguide_pictures: a file could not be written in %s\n", dir.c_str());
    return ok ? 0 : 1;
}
