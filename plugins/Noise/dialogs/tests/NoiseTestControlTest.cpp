// The noise plot offscreen over a measurement made by hand: a 20-inch
// scanner (page 193 byte 28 = 24000), a picture of 2400 columns and profiles
// built for each case. Markers are counted by their drawn labels; the
// pictures at zoom 1 and 4 are compared with approved images
// (QLN_APPROVE_IMAGES=1 writes them); the print goes to a PDF.
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "../../../../testframework/controls/tests/ControlTestSupport.h"
#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "noise/NoiseTest.h"
#include "noise/NoiseTestControl.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

namespace noiseplottest {

using noise::CNoiseTestControl;
constexpr int kColumns = 2400;
constexpr int kWidthUnits = 24000;  // 20 inches
constexpr double kInches = 20.0;
constexpr int kW = 600, kH = 200;

// The program's one application, whichever test made it first.
QApplication& PlotApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *app;
    return controlstest::App();
}

std::vector<uint8_t> Flat(int level = 200)
{
    std::vector<uint8_t> p(kColumns + 10, 0);
    for (int i = 0; i < kColumns; ++i)
        p[i] = static_cast<uint8_t>(level + (i % 9) - 4);  // within +-2 %
    return p;
}

void Put(std::vector<uint8_t>& p, int from, int to, int level)
{
    for (int i = from; i < to; ++i)
        p[i] = static_cast<uint8_t>(level);
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)PlotApp();
        ASSERT_TRUE(InstallFakeScanner(&m_fake));
        m_scanner = std::make_unique<CScanner>();
        auto& pages = m_scanner->InquiryPages();
        std::vector<uint8_t> page(64, 0);
        page[3] = 60;  // the page's length after its header
        ASSERT_TRUE(pages.SetBuffer(PageC1, page));
        pages.SetInt32(PageC1, 28, kWidthUnits);
        ASSERT_EQ(pages.GetInt32(PageC1, 28, 0), kWidthUnits);
        m_test.m_pScanner = m_scanner.get();
        m_picture.m_iWidth = kColumns;
        m_picture.m_iLength = kColumns * 3 * 20;
        m_test.m_pPicture = &m_picture;
        m_parent.resize(kW + 40, kH + 40);
        m_plot = new CNoiseTestControl(&m_parent);
        m_plot->setGeometry(10, 10, kW, kH);
        m_plot->m_pScanner = m_scanner.get();
        m_plot->m_pNoiseTest = &m_test;
        m_plot->m_pScrollBar = &m_bar;
        m_plot->m_iZoom = 1;
        m_plot->UpdateRect();
    }
    void TearDown() override
    {
        m_test.m_pPicture = nullptr;
        delete m_plot;
        m_scanner.reset();
        InstallFakeScanner(nullptr);
    }
    // The profile as the measurement's red one, shown.
    void Show(const std::vector<uint8_t>& p)
    {
        m_test.m_iProfileLength = kColumns + 10;
        m_test.m_red.bytes.reset(new uint8_t[p.size()]);
        std::copy(p.begin(), p.end(), m_test.m_red.bytes.get());
        m_test.m_iSelectedColour = noise::kColourRed;
        m_plot->SetData(p.data(), kColumns);
    }
    std::vector<std::string> Labels()
    {
        m_texts.Clear();
        m_plot->Redraw();
        return m_texts.Texts();
    }
    // The application before any widget.
    struct AppFirst {
        AppFirst() { (void)PlotApp(); }
    } m_app;
    qlntest::ScriptedScanner m_fake;
    std::unique_ptr<CScanner> m_scanner;
    noise::CNoiseTest m_test;
    CPicture m_picture;
    QWidget m_parent;
    QScrollBar m_bar{Qt::Horizontal};
    CNoiseTestControl* m_plot = nullptr;
    qln::controls::CDrawRecorder m_texts;
    qln::controls::CDrawRecorder* m_old = qln::controls::SetDrawRecorder(&m_texts);
    ~PlotTest() override { qln::controls::SetDrawRecorder(m_old); }
};

std::string Cm(int index) { return std::to_string(static_cast<int>(index * kInches * 2.54 / kColumns + 0.5)); }

// Markers by case, their labels in cm at the run's extreme.
TEST_F(PlotTest, MarkersAtEveryDipAndPeakBeyondTheBand)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::pair<int, int>, int>> runs;  // [from, to) at level
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"within +-5 %", {}, {}},
        {"a dip reaching the end of the view", {{{kColumns - 50, kColumns}, 150}}, {Cm(kColumns - 50)}},
        {"two dips and a peak",
         {{{300, 320}, 120}, {{1500, 1510}, 160}, {{2000, 2020}, 240}},
         {Cm(300), Cm(1500), Cm(2000)}},
    };
    m_plot->m_iUnit = noise::kUnitCm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> p = Flat();
        for (const auto& r : c.runs)
            Put(p, r.first.first, r.first.second, r.second);
        Show(p);
        EXPECT_EQ(Labels(), c.labels);
    }
}

// The band stays at 5 % whatever the noise limit says.
TEST_F(PlotTest, TheBandIsFivePercentWhateverTheNoiseLimit)
{
    m_test.m_iNoiseLimit = 20;
    std::vector<uint8_t> p = Flat();
    Put(p, 100, 110, 186);  // 7 % below
    Show(p);
    EXPECT_EQ(Labels().size(), 1u);
}

TEST_F(PlotTest, ZoomingInAtTheLeftEdgeKeepsTheViewInsideTheProfile)
{
    Show(Flat());
    const QPoint leftEdge(m_plot->m_rect.left, m_plot->m_rect.top + kH / 2 + 50);
    int zoom = 1;
    while (m_plot->CanZoomIn()) {
        m_plot->ZoomIn(leftEdge);
        zoom *= 2;
        ASSERT_EQ(m_plot->m_iZoom, zoom);
        EXPECT_GE(m_plot->m_iCenter, kColumns / zoom / 2) << "zoom " << zoom;
        EXPECT_LE(m_plot->m_iCenter + kColumns / zoom / 2, kColumns);
    }
    // The bound: the sample count.
    EXPECT_EQ(zoom, 2048);
    const int centre = m_plot->m_iCenter;
    m_plot->ZoomIn(leftEdge);
    EXPECT_EQ(m_plot->m_iZoom, 2048);
    EXPECT_EQ(m_plot->m_iCenter, centre);
    m_plot->ZoomOut();
    EXPECT_EQ(m_plot->m_iZoom, 1024);
    m_plot->ZoomAll();
    EXPECT_EQ(m_plot->m_iZoom, 1);
    EXPECT_EQ(m_plot->m_iCenter, kColumns / 2);
}

TEST_F(PlotTest, TheUpperHalfZoomsOutWhereTheFlagIsSet)
{
    Show(Flat());
    m_plot->ZoomIn(QPoint(300, 150));
    m_plot->ZoomIn(QPoint(300, 150));
    ASSERT_EQ(m_plot->m_iZoom, 4);
    m_plot->m_bUpperHalfZoomOut = true;
    m_plot->ZoomIn(QPoint(300, kH / 2 - 1));
    EXPECT_EQ(m_plot->m_iZoom, 2);
    m_plot->ZoomIn(QPoint(300, kH / 2 + 1));
    EXPECT_EQ(m_plot->m_iZoom, 4);
}

TEST_F(PlotTest, ScrollCodesMoveWithinTheRangeAndOthersKeepThePosition)
{
    Show(Flat());
    m_plot->ZoomIn(QPoint(10 + kW / 2, 150));
    m_plot->ZoomIn(QPoint(10 + kW / 2, 150));
    ASSERT_EQ(m_plot->m_iZoom, 4);
    const int page = kColumns / 4;
    const int limit = kColumns - page + 1;
    ASSERT_EQ(m_bar.maximum(), limit);
    ASSERT_EQ(m_bar.pageStep(), page);
    struct Case {
        int code, from, to;
    };
    const Case cases[] = {
        {noise::kLineLeft, 500, 500 - page / 10}, {noise::kLineLeft, 10, 0},
        {noise::kLineRight, 500, 500 + page / 10}, {noise::kLineRight, limit, limit},
        {noise::kPageLeft, 900, 300}, {noise::kPageRight, limit - 10, limit},
        {noise::kLeft, 700, 0}, {noise::kRight, 0, limit},
        {-1, 700, 700}, {8, 700, 700}, {1000, 700, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.from);
        m_bar.setValue(c.from);
        m_plot->OnScroll(c.code, &m_bar);
        EXPECT_EQ(m_bar.value(), c.to);
        EXPECT_EQ(m_plot->m_iCenter, c.to + kColumns / 2 / 4);
    }
}

TEST_F(PlotTest, TheCursorRunsFromZeroToTheScannerWidthInEveryUnit)
{
    Show(Flat());
    const auto& r = m_plot->m_rect;
    const double su = kInches / noise::kInchPerSU;
    struct Case {
        int unit;
        double width;
    };
    for (const Case& c : {Case{noise::kUnitSU, su}, Case{noise::kUnitInch, kInches}, Case{noise::kUnitCm, kInches * 2.54}}) {
        SCOPED_TRACE(c.unit);
        m_plot->m_iUnit = c.unit;
        const double column = c.width / kW;
        EXPECT_NEAR(m_plot->GetCursorPosition(r.left + 1, r.top + 5), 0.0, column + 1e-9);
        EXPECT_NEAR(m_plot->GetCursorPosition(r.right - 1, r.top + 5), c.width, 2 * column + 1e-9);
        EXPECT_EQ(m_plot->GetCursorPosition(r.left, r.top + 5), 0.0);  // on the border: outside
        EXPECT_EQ(m_plot->GetCursorPosition(r.right + 5, r.top + 5), 0.0);
    }
}

// Widths and lengths of 0 or 1: the text, no division, nothing read past the copy.
TEST_F(PlotTest, EmptyOrTinyProfilesAndNoPictureWidth)
{
    std::vector<uint8_t> one = {150};
    m_plot->SetData(one.data(), 0);
    EXPECT_EQ(m_plot->m_iLength, 0);
    m_plot->SetData(nullptr, 10);
    EXPECT_EQ(m_plot->m_iLength, 0);
    // One sample (the copy is all that may be read: no measurement profile).
    m_plot->SetData(one.data(), 1);
    EXPECT_EQ(m_plot->m_iLength, 1);
    EXPECT_FALSE(m_plot->CanZoomIn());
    m_plot->ZoomIn(QPoint(100, 150));
    EXPECT_EQ(m_plot->m_iZoom, 1);
    (void)Labels();
    // No picture width.
    m_picture.m_iWidth = 0;
    m_texts.Clear();
    QImage image(kW, kH, QImage::Format_RGB32);
    QPainter dc(&image);
    std::vector<uint8_t> p = Flat();
    Show(p);
    m_picture.m_iWidth = 0;
    EXPECT_FALSE(m_plot->DrawProfile(&dc, kW, kH, p.data(), kColumns));
    ASSERT_NE(m_texts.Find(noise::kNoNoiseTestText), nullptr);
    m_picture.m_iWidth = kColumns;
    m_texts.Clear();
    EXPECT_TRUE(m_plot->DrawProfile(&dc, kW, kH, p.data(), kColumns));
    EXPECT_EQ(m_texts.Find(noise::kNoNoiseTestText), nullptr);
    EXPECT_FALSE(m_plot->DrawProfile(&dc, 0, kH, p.data(), kColumns));
    EXPECT_FALSE(m_plot->DrawProfile(&dc, kW, kH, p.data(), 0));
    ASSERT_NE(m_texts.Find(noise::kNoNoiseTestText), nullptr);
    m_picture.m_iWidth = 0;
    EXPECT_EQ(m_plot->GetCursorPosition(m_plot->m_rect.left + 50, m_plot->m_rect.top + 5), 0.0);
    // Without a measurement.
    m_plot->m_pNoiseTest = nullptr;
    m_texts.Clear();
    EXPECT_FALSE(m_plot->DrawProfile(&dc, kW, kH, p.data(), kColumns));
    EXPECT_NE(m_texts.Find(noise::kNoNoiseTestText), nullptr);
}

void ExpectApproved(const QImage* picture, const std::string& name)
{
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(NOISE_APPROVED_DIR) + "/" + name + ".png");
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    EXPECT_EQ(shown, approved.convertToFormat(QImage::Format_RGB32)) << name;
}

std::vector<uint8_t> TwoDipsAndAPeak()
{
    std::vector<uint8_t> p = Flat();
    Put(p, 300, 340, 120);
    Put(p, 1250, 1262, 150);
    Put(p, 1900, 1930, 245);
    return p;
}

TEST_F(PlotTest, PicturesAtZoomOneAndFour)
{
    m_plot->m_iUnit = noise::kUnitCm;
    Show(TwoDipsAndAPeak());
    ExpectApproved(m_plot->MemoryPicture(), "plot_zoom1");
    // Black above the maximum, gray to the minimum, white below: a column of
    // the flat part.
    const QImage& img = *m_plot->MemoryPicture();
    EXPECT_EQ(img.pixelColor(kW / 2 + 3, 2), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(kW / 2 + 3, kH - 3), QColor(255, 255, 255));
    m_plot->ZoomIn(QPoint(10 + kW / 2, 150));
    m_plot->ZoomIn(QPoint(10 + kW / 2, 150));
    ASSERT_EQ(m_plot->m_iZoom, 4);
    const std::vector<std::string> labels = Labels();
    EXPECT_EQ(labels, std::vector<std::string>{Cm(1250)}) << "only the middle dip is in view";
    ExpectApproved(m_plot->MemoryPicture(), "plot_zoom4");
}

// The PDF's page objects (not the page tree).
int PdfPages(const std::string& bytes)
{
    static const std::regex page("/Type\\s*/Page[^s]");
    return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
}

// Non-white runs taller than `minRows` down a page column.
int Panels(const QImage& page, int x, int minRows)
{
    int runs = 0, run = 0;
    for (int y = 0; y < page.height(); ++y) {
        if (page.pixelColor(x, y) != QColor(255, 255, 255)) {
            ++run;
        } else {
            if (run >= minRows)
                ++runs;
            run = 0;
        }
    }
    return runs + (run >= minRows ? 1 : 0);
}

TEST_F(PlotTest, ThePrintIsOnePageWithThePanelsAndTheHeader)
{
    const std::string pdf =
        (std::filesystem::temp_directory_path() / ("noise_plot_" + std::to_string(::getpid()) + ".pdf")).string();
    controlstest::PdfPrintDialog dialog(pdf);
    controlstest::Recording rec(&dialog);
    qln::controls::SetDrawRecorder(&rec.texts);
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "black and white");
        Show(TwoDipsAndAPeak());
        m_test.m_green.bytes.reset(new uint8_t[kColumns + 10]());
        std::copy(m_test.m_red.bytes.get(), m_test.m_red.bytes.get() + kColumns, m_test.m_green.bytes.get());
        m_test.m_blue.bytes.reset(new uint8_t[kColumns + 10]());
        std::copy(m_test.m_red.bytes.get(), m_test.m_red.bytes.get() + kColumns, m_test.m_blue.bytes.get());
        m_plot->m_bColorScanner = colour;
        if (!colour)
            m_test.m_iSelectedColour = noise::kColourGreen;
        const int selected = m_test.m_iSelectedColour;
        m_plot->m_strHeader[0] = "Noise Test";
        m_plot->m_strHeader[1] = "Scanner Name:   Emulated";
        m_plot->m_strHeader[2] = "Date:           Thu, Dec 31  2026";
        m_plot->m_strHeader[3] = "Limit:          7";
        rec.texts.Clear();
        rec.journal.documents.clear();
        m_plot->Print();
        ASSERT_EQ(rec.journal.documents.size(), 1u);
        EXPECT_EQ(rec.journal.documents[0].name, noise::kPrintDocumentName);
        EXPECT_EQ(rec.journal.documents[0].pages, 1);
        EXPECT_TRUE(rec.journal.documents[0].ended);
        EXPECT_EQ(m_test.m_iSelectedColour, selected) << "the selection is restored";
        std::ifstream in(pdf, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
        EXPECT_EQ(PdfPages(bytes), 1);
        for (const char* line : {"Noise Test", "Scanner Name:   Emulated", "Date:           Thu, Dec 31  2026",
                                 "Limit:          7"}) {
            const auto* t = rec.texts.Find(line);
            ASSERT_NE(t, nullptr) << line;
            EXPECT_TRUE(t->onPrinter);
        }
        const std::vector<std::string> titles = colour ? std::vector<std::string>{"Red", "Green", "Blue"}
                                                       : std::vector<std::string>{"Gray"};
        for (const std::string& title : titles)
            EXPECT_NE(rec.texts.Find(title), nullptr) << title;
        if (!colour)
            EXPECT_EQ(rec.texts.Find("Red"), nullptr);
        // The page as the printer got it, drawn onto an image of its size.
        const int H = 612, V = 792;
        QImage page(H, V, QImage::Format_RGB32);
        page.fill(Qt::white);
        rec.texts.Clear();
        {
            QPainter p(&page);
            m_plot->PrintPage(p, H, V);
        }
        EXPECT_EQ(Panels(page, H / 2 + H * 3 / 10, 10), colour ? 3 : 1);
        // The header's first line at a tenth of the width, a twentieth down.
        const auto* first = rec.texts.Find("Noise Test");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->x, H / 10);
        EXPECT_EQ(first->y, V / 20);
    }
    std::filesystem::remove(pdf);
}

TEST_F(PlotTest, ACancelledPrinterDialogPrintsNothing)
{
    controlstest::PdfPrintDialog dialog("", false);
    controlstest::Recording rec(&dialog);
    Show(Flat());
    m_plot->Print();
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_TRUE(rec.journal.documents.empty());
}

}  // namespace noiseplottest
