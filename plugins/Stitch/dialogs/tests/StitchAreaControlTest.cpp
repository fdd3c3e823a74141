// The stitch area picture control over an engine whose picture the tests
// fill: blank areas, the windows around the stitch points, the marker
// pictures, the view's bounds and the printed page.
#include <dlfcn.h>

#include "stitch/StitchAreaControl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "colourstitchlens/AutoStitch.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "controls/Printing.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "stitch_area_control_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    // A scanner wrapper without a station still reads its inquiry pages
    // through the scanner library, which the binding unloads at the end:
    // one more reference keeps it mapped for the leak check at exit.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    return *app;
}

constexpr int kResolution = 50;  // area side 100
constexpr int kCameraWidth = 150;
constexpr int kRows = 300;

// A four-camera sheet picture whose every pixel tells its place:
// (x + 3y) mod 251, so a wrong offset shows.
uint8_t Truth(int x, int y) { return static_cast<uint8_t>((x + 3 * y) % 251); }

void FillPicture(CAutoStitch& engine, int rows = kRows) {
    CPicture& p = engine.m_Pic;
    ASSERT_TRUE(p.CreateFilled(kResolution, 4 * kCameraWidth, rows, PIC_GRAY, 0, 0, 0));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 4 * kCameraWidth; ++x)
            p.m_Buffer[int64_t{y} * p.m_iWidth + x] = Truth(x, y);
    for (int i = 0; i < 4; ++i)
        p.m_BiC[i] = kCameraWidth;
}

class StitchAreaControl : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        horizontalBar = std::make_unique<QScrollBar>(Qt::Horizontal);
        verticalBar = std::make_unique<QScrollBar>(Qt::Vertical);
        // The scanner's inquiry pages as read: four cameras at 50 dpi.
        CInquiryPages& pages = engine.m_Scanner.InquiryPages();
        pages.SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
        pages.SetBuffer(PageC3, std::vector<uint8_t>(255, 0));
        pages.SetUInt8(PageC1, 3, 250);  // the pages' valid length
        pages.SetUInt8(PageC3, 3, 250);
        pages.SetUInt8(PageC1, 19, 4);
        pages.SetInt32(PageC3, 8, kResolution);
        control = std::make_unique<stitch::CSMStitchControle>();
        control->resize(100, 100);
        control->SetAutoStitch(&engine);
        control->SetScrollBars(horizontalBar.get(), verticalBar.get());
        control->CreateAreaBitmaps(QRect(10, 20, 100, 100));
        control->SetZoom(1);
    }
    // The gray of an area picture's pixel.
    static int Gray(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }
    // White with a black border and a black cross from corner to corner.
    static bool IsBlank(const QImage& image) {
        const int last = image.width() - 1;
        for (int y = 0; y <= last; ++y)
            for (int x = 0; x <= last; ++x) {
                const bool black = x == 0 || y == 0 || x == last || y == last || x == y || x == last - y;
                if (image.pixel(x, y) != (black ? 0xFF000000u : 0xFFFFFFFFu))
                    return false;
            }
        return true;
    }

    CAutoStitch engine;
    std::unique_ptr<QScrollBar> horizontalBar;
    std::unique_ptr<QScrollBar> verticalBar;
    std::unique_ptr<stitch::CSMStitchControle> control;
};

TEST_F(StitchAreaControl, BeforeAnyScanEveryAreaIsTheWhiteSquareWithTheCross) {
    EXPECT_FALSE(control->DrawStitchAreas());  // nothing scanned
    for (int area = 0; area < stitch::CSMStitchControle::kAreas; ++area) {
        for (const QImage* image : {control->PlainPicture(area), control->MarkedPicture(area)}) {
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(image->width(), 100);
            ASSERT_EQ(image->height(), 100);
            EXPECT_TRUE(IsBlank(*image));
        }
    }
    EXPECT_EQ(control->AreaPicture(7), nullptr);
    EXPECT_EQ(control->AreaPicture(-1), nullptr);
}

TEST_F(StitchAreaControl, AnAreaIsTheWindowAroundItsStitchColumnAndLineRow) {
    FillPicture(engine);
    struct Case {
        int area;
        double lineLeft, lineRight;
        int top;  // first picture row of the window
    };
    const Case cases[] = {
        {0, 120.7, 0.0, 70},  // left line row, integer part
        {1, 0.0, 90.0, 40},   // the right row when the left is missing
        {2, 0.0, 0.0, 0},     // no line row: the first rows
    };
    for (const Case& c : cases) {
        engine.m_dHorizontalLineLeft[c.area] = c.lineLeft;
        engine.m_dHorizontalLineRight[c.area] = c.lineRight;
    }
    ASSERT_TRUE(control->DrawStitchAreas());
    ASSERT_EQ(control->AreaSide(), 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        const QImage& plain = *control->PlainPicture(c.area);
        const int s = (c.area + 1) * kCameraWidth;  // SumCameraPixels(area)
        for (int y : {30, 60, 99})
            for (int x : {0, 49, 50, 99})
                EXPECT_EQ(Gray(plain, x, y), Truth(s - 50 + x, c.top + y)) << x << "," << y;
        // The marked picture is the plain one with red columns at h - 2 and h + 1.
        const QImage& marked = *control->MarkedPicture(c.area);
        EXPECT_EQ(marked.pixel(48, 60), 0xFFFF0000u);
        EXPECT_EQ(marked.pixel(51, 60), 0xFFFF0000u);
        EXPECT_EQ(qGray(marked.pixel(49, 60)), Truth(s - 1, c.top + 60));
        EXPECT_EQ(Gray(plain, 48, 60), Truth(s - 2, c.top + 60));
    }
    // Areas past camera count - 2 stay blank.
    EXPECT_TRUE(IsBlank(*control->PlainPicture(3)));
}

TEST_F(StitchAreaControl, EveryAreaCarriesItsNumberAtTheTopLeft) {
    FillPicture(engine);
    std::memset(engine.m_Pic.m_Buffer, 255, size_t(engine.m_Pic.m_iLength));
    ASSERT_TRUE(control->DrawStitchAreas());
    for (int area = 0; area < 3; ++area) {
        const QImage& plain = *control->PlainPicture(area);
        int dark = 0, darkElsewhere = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool isDark = Gray(plain, x, y) < 128;
                (y < 20 ? dark : darkElsewhere) += isDark;
            }
        EXPECT_GT(dark, 10) << area;
        EXPECT_EQ(darkElsewhere, 0) << area;
        // The marked copy shows white as gray 254, the marker red.
        EXPECT_EQ(control->MarkedPicture(area)->pixel(10, 60), qRgb(254, 254, 254));
    }
}

TEST_F(StitchAreaControl, AStitchPointAtThePictureEdgeFillsTheMissingPartWithMidGray) {
    FillPicture(engine);
    // Camera A only 20 pixels wide: area 0's window starts 30 pixels left of the picture.
    engine.m_Pic.m_BiC[0] = 20;
    // Area 2's line row near the end: the window's lower rows lie below the picture.
    engine.m_dHorizontalLineLeft[2] = 280.0;
    ASSERT_TRUE(control->DrawStitchAreas());
    const QImage& a0 = *control->PlainPicture(0);
    for (int y : {40, 60, 99}) {
        EXPECT_EQ(Gray(a0, 0, y), 0x7F);
        EXPECT_EQ(Gray(a0, 29, y), 0x7F);
        EXPECT_EQ(Gray(a0, 30, y), Truth(0, y));
    }
    const QImage& a2 = *control->PlainPicture(2);
    const int s2 = 20 + 2 * kCameraWidth;
    EXPECT_EQ(Gray(a2, 70, 69), Truth(s2 - 50 + 70, 299));
    EXPECT_EQ(Gray(a2, 70, 70), 0x7F);
    EXPECT_EQ(Gray(a2, 70, 99), 0x7F);
    // A picture that ends inside a row: the rest of that row is outside too.
    engine.m_Pic.m_iReceived = 100 * engine.m_Pic.m_iWidth + s2 - 50 + 10;
    engine.m_dHorizontalLineLeft[2] = 60.0;
    ASSERT_TRUE(control->DrawStitchAreas());
    EXPECT_EQ(Gray(*control->PlainPicture(2), 9, 90), Truth(s2 - 50 + 9, 100));
    EXPECT_EQ(Gray(*control->PlainPicture(2), 10, 90), 0x7F);
}

TEST(StitchAreaColumn, AColumnBelowZeroIsReplacedPerArea) {
    struct Case {
        int column, area, cameras, expected;
    };
    // Picture width 1000, h 50.
    const Case cases[] = {
        {-6, 0, 4, 100}, {-6, 1, 3, 900}, {-6, 1, 4, 500}, {-6, 2, 4, 900},
        {-6, 3, 4, -6},  {0, 0, 4, 0},    {250, 1, 4, 250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stitch::CSMStitchControle::StitchColumn(c.column, c.area, c.cameras, 1000, 50), c.expected)
            << c.column << " " << c.area << " " << c.cameras;
}

TEST_F(StitchAreaControl, APictureOfFewerThan100BytesIsNotDrawn) {
    FillPicture(engine);
    engine.m_Pic.m_iReceived = 99;
    EXPECT_FALSE(control->DrawStitchAreas());
    EXPECT_TRUE(IsBlank(*control->PlainPicture(0)));
    stitch::CSMStitchControle alone;
    EXPECT_FALSE(alone.DrawStitchAreas());  // no engine
}

TEST_F(StitchAreaControl, TogglingTheMarkerOnlySwitchesPictures) {
    FillPicture(engine);
    ASSERT_TRUE(control->DrawStitchAreas());
    const int draws = control->DrawCount();
    const QImage* plain = control->PlainPicture(1);
    const QImage* marked = control->MarkedPicture(1);
    const qint64 plainKey = plain->cacheKey();
    const qint64 markedKey = marked->cacheKey();
    control->SetSelectedArea(1);
    control->SetMarkerHidden(false);
    EXPECT_EQ(control->AreaPicture(1), marked);
    control->SetMarkerHidden(true);
    EXPECT_EQ(control->AreaPicture(1), plain);
    EXPECT_EQ(control->DrawCount(), draws);
    EXPECT_EQ(plain->cacheKey(), plainKey);
    EXPECT_EQ(marked->cacheKey(), markedKey);
}

TEST_F(StitchAreaControl, ZoomAndScrollKeepTheCentreInsideTheArea) {
    FillPicture(engine);
    ASSERT_TRUE(control->DrawStitchAreas());  // side 100, control 100 x 100
    control->SetZoom(2, -1, -1);
    EXPECT_EQ(control->CentreX(), 50);
    EXPECT_EQ(control->Zoom(), 2);
    const auto inside = [&] {
        const int hx = 100 / (2 * control->Zoom());
        EXPECT_GE(control->CentreX(), hx);
        EXPECT_LE(control->CentreX(), 100 - hx);
        EXPECT_GE(control->CentreY(), hx);
        EXPECT_LE(control->CentreY(), 100 - hx);
    };
    // A click at the control's top left corner (dialog coordinates 10, 20).
    control->ZoomInAt(QPoint(10, 20));
    EXPECT_EQ(control->Zoom(), 3);
    EXPECT_EQ(control->CentreX(), 25);  // 50 - 50 / 2
    inside();
    control->ZoomInAt(QPoint(10, 20));  // 25 - 50 / 3 = 9: kept at hx = 100 / 8
    EXPECT_EQ(control->Zoom(), 4);
    EXPECT_EQ(control->CentreX(), 12);
    inside();
    control->ZoomOut();
    EXPECT_EQ(control->CentreX(), 16);  // hx = 100 / 6 at zoom 3
    inside();
    control->ZoomInAt(QPoint(200, 200));  // outside the control: nothing
    EXPECT_EQ(control->Zoom(), 3);
    control->SetZoom(-9999, 0, 0);  // leaves everything
    EXPECT_EQ(control->CentreX(), 16);
    // Scroll bars: range 0-10000, page = visible / side, position = left edge / side.
    EXPECT_EQ(horizontalBar->maximum(), 10000);
    EXPECT_EQ(horizontalBar->pageStep(), 33 * 10000 / 100);
    EXPECT_EQ(horizontalBar->value(), 0);  // (16 - 100 / 6) * 10000 / 100
    for (int action : {QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderPageStepAdd,
                       QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderSingleStepAdd}) {
        control->Scroll(Qt::Horizontal, action);
        inside();
    }
    EXPECT_EQ(control->CentreX(), 100 - 16);
    control->Scroll(Qt::Vertical, QAbstractSlider::SliderMove, 5000);
    EXPECT_EQ(control->CentreY(), 50 + 33 / 2);
    inside();
    control->ZoomOut();
    control->ZoomOut();
    control->ZoomOut();
    EXPECT_EQ(control->Zoom(), 1);
    EXPECT_EQ(control->CentreX(), 50);
    inside();
    // The source of paint: the visible part at the centre; one row taller at
    // zoom 10 with the sub-pixel option.
    control->SetZoom(10, 50, 50);
    EXPECT_EQ(control->SourceRect(), QRect(45, 45, 10, 10));
    engine.m_bSubPixel = true;
    EXPECT_EQ(control->SourceRect(), QRect(45, 45, 10, 11));
}

class PdfPrinter : public qln::controls::IPrintDialogSeam {
public:
    bool Choose(QPrinter& printer, QWidget*) override {
        if (file.empty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        return true;
    }
    std::string file;
};

TEST_F(StitchAreaControl, PrintingOneAreaWritesOnePageWithTheAreaAndItsTextLines) {
    FillPicture(engine);
    engine.m_dHorizontalLineLeft[1] = 100.0;
    ASSERT_TRUE(control->DrawStitchAreas());
    control->SetSelectedArea(1);
    control->SetMarkerHidden(false);
    control->SetTextLine(0, "Auto Camera Stitch");
    control->SetTextLine(3, "BC : 12");
    control->SetTextLine(7, "Vertical 0.10");
    const QImage markedBefore = *control->MarkedPicture(1);

    // The page drawn onto an image: the area 0.8 of the page wide and centred,
    // its marker columns red, three text lines at a tenth of the width.
    QImage page(1000, 1400, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        control->DrawPrintPage(painter, page.size());
    }
    // 100 pixels wide at 8 page pixels each: 800 wide from x 100, 800 high from y 300.
    EXPECT_EQ(qGray(page.pixel(100 + 8 * 30 + 4, 300 + 8 * 30 + 4)), Truth(2 * 150 - 50 + 30, 50 + 30));
    const QRgb marker = page.pixel(100 + 8 * 48 + 4, 300 + 8 * 70 + 4);
    EXPECT_GT(qRed(marker), 200);
    EXPECT_LT(qGreen(marker), 60);
    EXPECT_EQ(page.pixel(50, 700), 0xFFFFFFFFu);  // left of the area
    int textRows = 0;
    bool inText = false;
    for (int y = 0; y < 300; ++y) {
        bool dark = false;
        for (int x = 100; x < 400 && !dark; ++x)
            dark = qGray(page.pixel(x, y)) < 128;
        if (dark && !inText)
            ++textRows;
        inText = dark;
    }
    EXPECT_EQ(textRows, 3);
    for (int x = 0; x < 99; ++x)
        EXPECT_EQ(page.pixel(x, 70), 0xFFFFFFFFu);  // lines start at a tenth of the width
    // The control's own pictures are as they were.
    EXPECT_EQ(*control->MarkedPicture(1), markedBefore);
    EXPECT_FALSE(control->Printing());

    // The printer: one document of one page, a PDF.
    PdfPrinter printer;
    qln::controls::CPrintJournal journal;
    auto* previous = qln::controls::SetPrintDialogSeam(&printer);
    qln::controls::SetPrintJournal(&journal);
    const std::string pdf =
        (std::filesystem::temp_directory_path() / ("stitch_area_" + std::to_string(::getpid()) + ".pdf")).string();
    printer.file = pdf;
    EXPECT_TRUE(control->Print());
    printer.file.clear();
    EXPECT_TRUE(control->Print());  // cancelled
    qln::controls::SetPrintJournal(nullptr);
    qln::controls::SetPrintDialogSeam(previous);
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "Printing Stitch Picture");
    EXPECT_EQ(journal.documents[0].pages, 1);
    EXPECT_TRUE(journal.documents[0].ended);
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
    std::filesystem::remove(pdf);
}

TEST_F(StitchAreaControl, ASizeChangeFreesTheAreaPictures) {
    control->show();
    control->SetReady(true);
    control->resize(120, 90);
    QApplication::processEvents();
    EXPECT_TRUE(control->PlainPicture(0)->isNull());
    control->CreateAreaBitmaps(QRect(0, 0, 120, 90));
    EXPECT_FALSE(control->PlainPicture(0)->isNull());
    control->repaint();
}

}  // namespace
