// The page surface: the picture names, the background, the page's life
// through resizes, the marker pictures, the screw symbol and the title box.
#include <QResizeEvent>

#include <set>

#include "../../pages/tests/PagesTestSupport.h"
#include "ControlRig.h"

namespace controltest {
namespace {

using pagestest::BmpBytes;
using pagestest::Picture;
using pagestest::Rgb;

// The rig with the page surface's own operations in place of its stand-ins.
class CSurfaceRig : public CRigControle {
public:
    // The qualified calls skip the overrides of CRigControle and run the control's own code.
    // Without the class name in front, each of these functions would call itself without end.
    QPainter* PageDC() override { return CCameraAdjustmentControle::PageDC(); }
    void DropPageBitmap() override { CCameraAdjustmentControle::DropPageBitmap(); }
    void DrawMarkers() override { CCameraAdjustmentControle::DrawMarkers(); }
    void RedrawPage() override { CCameraAdjustmentControle::RedrawPage(); }
    void DrawButtons() override { CCameraAdjustmentControle::DrawButtons(); }
};

// Builds one surface rig per test on the scanner, scan and worker that ControlTest holds. The
// picture files are named and read from the Lensguide folder under m_program, which starts without
// pictures, so a test writes just the ones it needs and the rest count as missing.
class PageSurfaceTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // The memory of pictures already reported lies outside the rig. Left over from an earlier
        // test it would swallow a message that Reports is meant to count.
        qln::lensguide::ResetPictureReports();
        // The folder must exist before pictures are loaded: without it the control takes its files
        // from the package's data folder.
        fs::create_directories(m_program / "Lensguide");
        m_worker.m_bAtacChecked.store(true);  // no scanner behind: the set is the test's
        SetWidthInches(36);                   // nor its inquiry page
        m_surface = std::make_unique<CSurfaceRig>();
        // The rig gets plain pointers to members of the fixture and does not own them, so these
        // must outlive it.
        m_surface->m_ptrContScan = &m_scan;
        m_surface->m_ptrCameraAdjustment_Thread = &m_worker;
    }
    void TearDown() override
    {
        // The rig goes first, while the scan and the worker it points to are still as the test
        // left them.
        m_surface.reset();
        ControlTest::TearDown();
    }
    // Writes or replaces a picture in the program's folder. The stream is a temporary that closes
    // at the end of the statement, so the file is complete when the function returns and can be
    // loaded at once.
    void WritePicture(const std::string& name, const Picture& p)
    {
        const auto bytes = BmpBytes(p);
        std::ofstream(m_program / "Lensguide" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The scanner width of the inquiry page (bytes 28-31, 1/1200 inch, big-endian).
    void SetWidthInches(int inches)
    {
        // 64 bytes are the 4 header bytes plus the 60 announced in byte 3; the two numbers have to
        // change together.
        std::vector<uint8_t> page(64, 0);
        page[3] = 60;  // the valid length after the header
        // For 36 inches the value is 43200, or 0xA8C0, so bytes 28 to 31 become 00 00 A8 C0. The
        // loop takes the highest byte first, with shifts of 24, 16, 8 and 0.
        const uint32_t v = static_cast<uint32_t>(inches * 1200);
        for (int i = 0; i < 4; ++i)
            page[28 + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
        m_scanner.InquiryPages().SetBuffer(PageC1, page);
    }
    // Counts the prompts that contain the text, a prompt with two hits counting once. The count
    // runs over the whole test and does not restart between steps, so later expectations include
    // the earlier messages.
    int Reports(const std::string& text) const
    {
        int n = 0;
        for (const auto& p : m_prompt.Asked())
            n += p.text.find(text) != std::string::npos;
        return n;
    }
    QRgb PageAt(int x, int y) const { return m_surface->m_PageImage.pixel(x, y); }
    std::unique_ptr<CSurfaceRig> m_surface;
};

TEST_F(PageSurfaceTest, PatternNameFollowsWidthAndCameraCount)
{
    // Two pairs have a name of their own: 42 inches with two cameras and 36 inches with one. The
    // other rows go by the camera count alone, which is why both counts appear again with the
    // other width. The files need not exist, as only the chosen name is compared.
    struct Case {
        int inches, cameras;
        const char* file;
    } cases[] = {
        {42, 2, "AdjustmentPattern_C2_W42.bmp"},  {36, 1, "AdjustmentPattern_36_C2_Slim.bmp"},
        {42, 3, "AdjustmentPattern_C3.bmp"},      {36, 2, "AdjustmentPattern_C2.bmp"},
        {42, 1, "AdjustmentPattern_C1.bmp"},      {60, 4, "AdjustmentPattern_C4.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetWidthInches(c.inches);
        // Stops the test if the inquiry page did not reach the scanner; the names below would
        // otherwise be judged against the wrong width.
        ASSERT_EQ(m_scanner.GetScannerWidthInches(), c.inches);
        m_scanner.m_cameras = c.cameras;
        // The name is chosen while the pictures are loaded, so width and camera count must be set
        // before this call.
        m_surface->LoadPictures();
        EXPECT_EQ(GetFileNamePart(m_surface->PictureFile("pattern")), c.file);
    }
}

TEST_F(PageSurfaceTest, CameraPicturesOfThePlainAndTheAtacSet)
{
    m_surface->LoadPictures();
    EXPECT_EQ(m_surface->PictureFile("background"), (m_program / "Lensguide" / "NeutralScreen.bmp").string());
    EXPECT_EQ(GetFileNamePart(m_surface->GetCameraPicture('A')->FileName()), "CameraBackPlateFixingScrews.bmp");
    EXPECT_EQ(GetFileNamePart(m_surface->GetCameraPicture('F')->FileName()), "CameraFront_Pix_2.bmp");
    // The plain set ends at F. H lies past the last letter of both sets and @ is the character
    // just before A, so the two probe the ends of the letter range.
    EXPECT_EQ(m_surface->GetCameraPicture('G'), nullptr);
    EXPECT_EQ(m_surface->GetCameraPicture('H'), nullptr);
    EXPECT_EQ(m_surface->GetCameraPicture('@'), nullptr);

    // The set is read from the worker on loading; changing the number alone leaves the old
    // pictures in place until LoadPictures runs again.
    m_worker.m_iPictureSet = 1;
    m_surface->LoadPictures();
    // F is left out here because it keeps the plain set's file in this set too, as checked after
    // the loop.
    for (char letter : std::string("ABCDEG")) {
        SCOPED_TRACE(letter);
        ASSERT_NE(m_surface->GetCameraPicture(letter), nullptr);
        EXPECT_EQ(GetFileNamePart(m_surface->GetCameraPicture(letter)->FileName()),
                  std::string("3418K207__") + letter + ".bmp");
    }
    EXPECT_EQ(GetFileNamePart(m_surface->GetCameraPicture('F')->FileName()), "CameraFront_Pix_2.bmp");
    EXPECT_EQ(GetFileNamePart(m_surface->PictureFile("cameraKey")), "3418K207__Key.bmp");
    // The default marker positions, first and last.
    EXPECT_EQ(m_surface->m_MarkerPositions[0], CCameraAdjustmentControle::PackPoint(190, 266));
    EXPECT_EQ(m_surface->m_MarkerPositions[10], CCameraAdjustmentControle::PackPoint(485, 271));
    // There are eleven defaults, at index 0 to 10. The entry after them is 0, which unpacks to a
    // point with zero coordinates and so draws no marker.
    EXPECT_EQ(m_surface->m_MarkerPositions[11], 0);
}

TEST_F(PageSurfaceTest, BackgroundSetsThePageSizeAndAMissingOneIsToldOnce)
{
    // No background file has been written yet, so the page is still made, with the 800 x 800 it
    // falls back to.
    m_surface->CreatePageBitmap();
    ASSERT_NE(m_surface->PageDC(), nullptr);
    EXPECT_EQ(m_surface->GetPageWidth(), 800);  // kept: no background
    EXPECT_EQ(m_surface->GetPageHeight(), 800);
    // The second attempt finds the same file missing and must stay silent: the count remains 1.
    m_surface->CreatePageBitmap();
    EXPECT_EQ(Reports("Couldn't open file:...\n"), 1);

    // A file the reader refuses (too short) counts as missing.
    std::ofstream(m_program / "Lensguide" / "NeutralScreen.bmp", std::ios::binary) << "BM short";
    qln::lensguide::ResetPictureReports();
    // Both memories are cleared, the shared one of reported pictures and this control's own gate,
    // so that the refused file is tried and reported afresh. That makes the second message.
    m_surface->m_BackgroundGate = {};
    m_surface->CreatePageBitmap();
    EXPECT_EQ(m_surface->GetPageWidth(), 800);
    EXPECT_EQ(Reports("Couldn't open file:...\n"), 2);

    WritePicture("NeutralScreen.bmp", Picture(64, 48, Rgb{10, 20, 30}));
    // A new file under the same name is picked up once the gate is reset. The shared reports stay
    // as they are, since a readable picture has nothing to report and the count has to remain 2.
    m_surface->m_BackgroundGate = {};
    m_surface->CreatePageBitmap();
    EXPECT_EQ(m_surface->GetPageWidth(), 64);
    EXPECT_EQ(m_surface->GetPageHeight(), 48);
    EXPECT_EQ(m_surface->m_PageImage.size(), QSize(64, 48));
    EXPECT_EQ(Reports("Couldn't open file:...\n"), 2);
}

TEST_F(PageSurfaceTest, ResizeToTheStoredSizeKeepsThePageAnotherDropsItUntilTheNextPaint)
{
    m_surface->resize(300, 200);
    // Has to follow the resize: it stores the 300 x 200 against which OnSizeChanged compares
    // below.
    m_surface->StorePlacement();
    m_surface->CreatePageBitmap();
    m_surface->m_bPageReady = true;
    ASSERT_NE(m_surface->PageDC(), nullptr);
    // The same size as stored, so the page and its painter survive. A window system may repeat a
    // size without a real change, and the page would otherwise be composed again for nothing.
    m_surface->OnSizeChanged(300, 200);
    EXPECT_NE(m_surface->PageDC(), nullptr);
    // A size other than the stored one drops the page, and from here PageDC and PageImage both
    // return null.
    m_surface->OnSizeChanged(0, 0);
    EXPECT_EQ(m_surface->PageDC(), nullptr);
    EXPECT_EQ(m_surface->PageImage(), nullptr);
    // Painting without a page draws nothing; the paint event makes it again.
    QImage window(100, 100, QImage::Format_RGB32);
    window.fill(Qt::green);
    {
        // The inner block ends this painter before render paints into the same image, because Qt
        // allows one active painter per paint device.
        QPainter dc(&window);
        m_surface->PaintPage(&dc);
    }
    EXPECT_EQ(window.pixel(1, 1), QColor(Qt::green).rgb());
    // render goes through the paint event, whereas PaintPage above was called directly. That is
    // the way by which the dropped page is made again.
    m_surface->render(&window);
    EXPECT_NE(m_surface->PageDC(), nullptr);
}

TEST_F(PageSurfaceTest, MarkerWithAZeroCoordinateDrawsNothing)
{
    Picture circle(9, 9, Rgb{255, 255, 255});
    for (int i = 0; i < 9; ++i)
        circle.At(i, 4) = circle.At(4, i) = Rgb{200, 0, 0};
    circle.At(0, 0) = Rgb{0, 255, 0};  // the sprite's key: its first stored pixel is row 8
    WritePicture("RedCircle_38.bmp", circle);
    m_surface->LoadPictures();
    qln::lensguide::CDibBuffer page(800, 600, 128);
    // The page size is set by hand because this test makes no page bitmap; it has to agree with
    // the 800 x 600 buffer the markers are drawn into.
    m_surface->m_iPageWidth = 800, m_surface->m_iPageHeight = 600;
    // A copy with its own bytes, against which the whole buffer is compared afterwards.
    const qln::lensguide::CDibBuffer before = page;
    // One point has a zero y and the other a zero x, so a check of just one coordinate would let
    // one of them draw.
    for (auto p : {CCameraAdjustmentControle::PackPoint(120, 0), CCameraAdjustmentControle::PackPoint(0, 300)}) {
        m_surface->DrawCircle38At(page.Bits(), p);
        m_surface->DrawLargeCircleAt(page.Bits(), p);
        // The second point is a placed one, so it is the zero in the first that has to stop the
        // pointer.
        m_surface->DrawPointerAt(page.Bits(), p, CCameraAdjustmentControle::PackPoint(10, 10));
    }
    EXPECT_TRUE(std::equal(page.Bits(), page.Bits() + page.Size(), before.Bits()));
    // The counter-check: the same circle with both coordinates set does change the buffer. Without
    // it the comparison above would also pass if the sprite had failed to load.
    m_surface->DrawCircle38At(page.Bits(), CCameraAdjustmentControle::PackPoint(120, 300));
    EXPECT_FALSE(std::equal(page.Bits(), page.Bits() + page.Size(), before.Bits()));
}

TEST_F(PageSurfaceTest, ScrewSymbolOutlinesAndHatch)
{
    QImage page(200, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter dc(&page);
        m_surface->DrawScrewSymbol(&dc, 100, 100, 5, 2);
    }
    const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0);
    // The corners of both rings (c = 5): ring f one pixel further out.
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        // Traced for this line: ring 0 passes through (90, 95) and ring 1 through (89, 95). The
        // five points lie on different sides, so a ring moved in one direction only is noticed as
        // well.
        EXPECT_EQ(page.pixel(100 - 10 - f, 95), black);
        EXPECT_EQ(page.pixel(95, 90 - f), black);
        EXPECT_EQ(page.pixel(100, 95 - f), black);
        EXPECT_EQ(page.pixel(110 + f, 105), black);
        EXPECT_EQ(page.pixel(105 + f, 100), black);
    }
    // On the column x = 100 the rings lie at y = 95 and y = 94, so another one would show at y =
    // 93.
    EXPECT_EQ(page.pixel(100, 93), qRgb(255, 255, 255));  // no third ring
    // The hatch's first strokes from both corners.
    EXPECT_EQ(page.pixel(91, 95), red);
    EXPECT_EQ(page.pixel(92, 96), red);
    EXPECT_EQ(page.pixel(91, 105), red);
    EXPECT_EQ(page.pixel(92, 104), red);
}

TEST_F(PageSurfaceTest, TitleBoxAfterTheWorkerStoppedChangesNothingASecondCallReplacesThePatch)
{
    m_surface->CreatePageBitmap();
    // With the worker stopped the call returns before it saves a patch or starts to blink, so
    // there is nothing to restore later.
    m_worker.m_bStop = true;
    m_surface->ShowTitleBoxText(400, 100, "Title");
    EXPECT_FALSE(m_surface->m_bBlinking);
    EXPECT_EQ(m_surface->m_pBlinkBackground, nullptr);

    m_worker.m_bStop = false;
    m_surface->m_Step = 7;
    m_surface->ShowTitleBoxText(400, 100, "Title");
    ASSERT_NE(m_surface->m_pBlinkBackground, nullptr);
    // Kept for its address alone: the next title replaces the patch, after which this pointer must
    // not be followed.
    const CScreenPatch* first = m_surface->m_pBlinkBackground.get();
    EXPECT_TRUE(m_surface->m_bBlinking);
    // The step in force when the title was shown is remembered; the blink timer compares it with
    // the current step to know when to end.
    EXPECT_EQ(m_surface->m_BlinkStep, 7);
    EXPECT_EQ(m_surface->m_TitleBanner.Text(), "Title");
    // The patch is centred on the given point: with a height of 28 it starts at y = 100 - 14 = 86.
    EXPECT_EQ(m_surface->m_pBlinkBackground->y, 86);
    EXPECT_EQ(m_surface->m_pBlinkBackground->cy, 28);
    // The width depends on the text and the font at hand, so the test derives x from it instead of
    // expecting a fixed number.
    const int w = m_surface->m_pBlinkBackground->cx;
    EXPECT_EQ(m_surface->m_pBlinkBackground->x, 400 - w / 2);
    m_surface->ShowTitleBoxText(400, 100, "A much longer title");
    EXPECT_NE(m_surface->m_pBlinkBackground.get(), first);
    EXPECT_GT(m_surface->m_pBlinkBackground->cx, w);
}

// A page of 800 x 600 with a background of one colour and fixture pictures
// of one colour each, so a pixel tells what was drawn.
class PageCompositionTest : public PageSurfaceTest {
protected:
    void SetUp() override
    {
        PageSurfaceTest::SetUp();
        WritePicture("NeutralScreen.bmp", Picture(800, 600, Rgb{20, 40, 60}));
        Picture circle(9, 9, Rgb{0, 255, 0});  // the sprite's key colour (its first stored pixel)
        // Fills the inner 7 x 7 pixels and leaves a rim one pixel wide in the key colour, so the
        // rim is see-through and the centre is solid.
        for (int y = 1; y < 8; ++y)
            for (int x = 1; x < 8; ++x)
                circle.At(x, y) = Rgb{200, 0, 0};
        WritePicture("RedCircle_38.bmp", circle);
        Picture two(20, 10, Rgb{255, 255, 255});  // white: the multiplied picture's see-through
        // A grey core of 16 x 6 inside a white rim two pixels wide. Multiplying by white leaves
        // the page unchanged, so just the core can be seen on it.
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 18; ++x)
                two.At(x, y) = Rgb{90, 90, 90};
        WritePicture("2CameraScanner.bmp", two);
        m_surface->m_btnNext.SetFileName((m_program / "Lensguide" / "Button.bmp").string());
    }
    // Returns the colour without the top byte. qRgb sets that byte to 255, so a value compared
    // with this one must be masked in the same way or the two can never be equal.
    QRgb At(int x, int y) const { return m_surface->m_PageImage.pixel(x, y) & 0xffffff; }
    // Draws the page of one step into the existing image. CreatePageBitmap must have run before,
    // since the pixels are then read from m_PageImage.
    void Compose(int step)
    {
        m_surface->m_Step = step;
        m_surface->RedrawPage();
    }
};

TEST_F(PageCompositionTest, PlainColourWithoutTheBackgroundSettingThePictureWithIt)
{
    m_surface->m_Settings.ShowBackground = false;
    m_surface->CreatePageBitmap();
    ASSERT_EQ(m_surface->m_PageImage.size(), QSize(800, 600));
    const QRgb plain = qRgb(169, 186, 226) & 0xffffff;
    // The steps are taken from far apart in the wizard, and the two points from the left corner
    // and the right edge, to show that the plain colour fills the page whatever is composed on it.
    for (int step : {2, 4, 12, 40, 51, 63}) {
        SCOPED_TRACE(step);
        Compose(step);
        EXPECT_EQ(At(5, 5), plain);
        EXPECT_EQ(At(790, 300), plain);
    }
    // The setting is read at each redraw, so switching it needs no new page bitmap.
    m_surface->m_Settings.ShowBackground = true;
    Compose(4);
    EXPECT_EQ(At(5, 5), qRgb(20, 40, 60) & 0xffffff);
}

TEST_F(PageCompositionTest, StepFourShowsTheSixCirclesAtTheDefaultMarkerPositions)
{
    m_surface->CreatePageBitmap();
    Compose(4);
    // Only the centre of a circle is checked, which is solid red in the fixture's picture. The
    // second pair, (485, 271), is the default marker position at index 10.
    for (auto [x, y] : {std::pair{415, 313}, {485, 271}, {476, 349}, {441, 387}, {542, 410}, {598, 307}}) {
        SCOPED_TRACE(x);
        EXPECT_NE(At(x, y), qRgb(169, 186, 226) & 0xffffff);
    }
    // Beyond the circles and the missing camera picture: the plain colour.
    EXPECT_EQ(At(415, 330), qRgb(169, 186, 226) & 0xffffff);
}

TEST_F(PageCompositionTest, ABackgroundOfAnotherSizeIsRefusedForThePlainColour)
{
    m_surface->m_Settings.ShowBackground = true;
    m_surface->CreatePageBitmap();
    m_surface->m_Background->width = 400;  // the picture changed since the page was made
    // The pixel data shrinks along with the width, to 400 x 600 x 3 = 720000 bytes. The picture is
    // thus consistent in itself and only its difference from the 800 x 600 page can cause the
    // refusal.
    m_surface->m_Background->rgb.resize(400 * 600 * 3);
    Compose(12);
    EXPECT_EQ(At(5, 5), qRgb(169, 186, 226) & 0xffffff);
    EXPECT_NE(LogText().find("background's size differs"), std::string::npos);
}

TEST_F(PageCompositionTest, TheTwoCameraPictureOnlyOnATwoCameraScanner)
{
    for (int cameras : {1, 2, 3, 4}) {
        SCOPED_TRACE(cameras);
        m_scanner.m_cameras = cameras;
        m_surface->CreatePageBitmap();
        for (int step : {13, 16, 17}) {
            if (cameras != 2 && step != 13)
                continue;  // one step shows the absence
            Compose(step);
            // Compares two truth values: the pixel must be plain exactly when the camera count is
            // not two. With two cameras the point falls on the grey core of the picture.
            EXPECT_EQ(At(228, 241) == (qRgb(169, 186, 226) & 0xffffff), cameras != 2);
        }
    }
}

TEST_F(PageCompositionTest, ButtonsAtTheirPlacesBackNeverOnStepOneCamerasAAndBLeftOutWithTwoCameras)
{
    m_surface->CreatePageBitmap();
    // The order must match expectX: Next, Back, then the cameras A to D. The index also decides
    // the expected height below.
    CButtonControle* all[] = {&m_surface->m_btnNext, &m_surface->m_btnBack, &m_surface->m_btnCameraA,
                              &m_surface->m_btnCameraB, &m_surface->m_btnCameraC, &m_surface->m_btnCameraD};
    struct Case {
        int cameras, step;
        int expectX[6];  // -1: not drawn
    } cases[] = {
        {2, 1, {727, -1, -1, -1, 232 + 3 * 182, 232 + 4 * 182}},
        {2, 5, {727, 627, -1, -1, 232 + 3 * 182, 232 + 4 * 182}},
        {3, 5, {727, 627, 232 + 137, 232 + 2 * 137, 232 + 3 * 137, 232 + 4 * 137}},
        {1, 5, {727, 627, 232 + 274, 232 + 2 * 274, 232 + 3 * 274, 232 + 4 * 274}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameras * 100 + c.step);
        m_scanner.m_cameras = c.cameras;
        m_surface->m_Step = c.step;
        for (CButtonControle* b : all) {
            // All buttons start visible and with -1 as their centre. One that still has -1 after
            // drawing was left out by DrawButtons itself, and no position from the previous case
            // can be mistaken for a new one.
            b->m_bVisible = 1;
            b->m_iCentreX = -1;
        }
        m_surface->DrawButtons();
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(all[i]->m_iCentreX, c.expectX[i]) << i;
            if (c.expectX[i] >= 0)
                EXPECT_EQ(all[i]->m_iCentreY, i < 2 ? 578 : 257) << i;
        }
    }
}

TEST_F(PageCompositionTest, BlinkDrawsUntilTheStepChangesAndReturnsAtOnceWhenEnteredAgain)
{
    m_surface->CreatePageBitmap();
    m_surface->m_Step = 20;
    m_surface->ShowTitleBoxText(400, 100, "Title");
    ASSERT_TRUE(m_surface->m_bBlinking);
    const int phase = m_surface->m_TitleBanner.m_iPhase;
    // Two ticks in the same step: the banner's phase moves on while the remembered step stays 20.
    m_surface->OnBlinkTimer();
    m_surface->OnBlinkTimer();
    EXPECT_NE(m_surface->m_TitleBanner.m_iPhase, phase);
    EXPECT_EQ(m_surface->m_BlinkStep, 20);

    // Entered again while it pumps: nothing happens.
    CCameraAdjustmentControle::s_bBlinkBusy = true;
    // The changed step would end the blinking on a normal tick. That it goes on shows that the
    // busy flag is tested before the step.
    m_surface->m_Step = 21;
    m_surface->OnBlinkTimer();
    EXPECT_EQ(m_surface->m_BlinkStep, 20);
    EXPECT_TRUE(m_surface->m_bBlinking);
    // The flag is static and outlives this rig, so it has to be cleared by hand, or the tick below
    // and those of later tests would return at once.
    CCameraAdjustmentControle::s_bBlinkBusy = false;

    // The first free tick sees step 21 against the remembered 20 and ends the blinking, which sets
    // the remembered step to 0.
    m_surface->OnBlinkTimer();
    EXPECT_EQ(m_surface->m_BlinkStep, 0);
    EXPECT_FALSE(m_surface->m_bBlinking);
}

// An overlay whose point n sits at (100 + 40 n, 300), point 9 unplaced.
class COverlayRig : public CSurfaceRig {
public:
    // Returns true for index 9 as well, so it is the zero x, and not a failed lookup, that must
    // keep its circle off the page. Index 3, for example, lands at (220, 300) and index 12 at
    // (580, 300).
    bool OverlayMarkerPoint(int index, QPoint* point) override
    {
        asked.push_back(index);
        *point = index == 9 ? QPoint(0, 300) : QPoint(100 + 40 * index, 300);
        return true;
    }
    std::vector<int> asked;
};

TEST_F(PageCompositionTest, AtacStepFourDrawsTheCirclesAtTheOverlayPointsAndNothingForAnUnplacedOne)
{
    // A second rig beside m_surface that shares its scan and worker; the pictures written by the
    // fixture serve both.
    auto rig = std::make_unique<COverlayRig>();
    rig->m_ptrContScan = &m_scan;
    rig->m_ptrCameraAdjustment_Thread = &m_worker;
    m_worker.m_iPictureSet = 1;
    rig->CreatePageBitmap();
    rig->m_Step = 4;
    // Forgets what was asked while the page was made, so that the list holds the questions of this
    // one redraw.
    rig->asked.clear();
    rig->RedrawPage();
    // Compares the order too: the points are asked for in the order of the circles, with 12 before
    // 11.
    EXPECT_EQ(rig->asked, (std::vector<int>{3, 4, 5, 9, 12, 11}));
    const QRgb plain = qRgb(169, 186, 226) & 0xffffff;
    for (int index : {3, 4, 5, 12, 11}) {
        SCOPED_TRACE(index);
        EXPECT_NE(rig->m_PageImage.pixel(100 + 40 * index, 300) & 0xffffff, plain);
    }
    // Index 9 would be at x = 460 by the formula of the other points; nothing may appear there.
    EXPECT_EQ(rig->m_PageImage.pixel(100 + 40 * 9, 300) & 0xffffff, plain);
    // No built-in picture: the default marker positions stay plain.
    EXPECT_EQ(rig->m_PageImage.pixel(415, 313) & 0xffffff, plain);
}

TEST_F(PageCompositionTest, QuickOverviewMarksEveryEntryByItsStateAndTicksTheMeasuredCameras)
{
    m_scanner.m_cameras = 3;
    m_surface->CreatePageBitmap();
    m_surface->m_iWizardMode = 1;
    m_surface->m_nQuickEntries = 4;
    // One entry per state: 1 is marked green, 2 red, 3 yellow, and 0 gets none of the three
    // colours.
    const int states[4] = {1, 2, 3, 0};
    std::copy(std::begin(states), std::end(states), m_surface->m_QuickEntryState);
    const bool measured[3] = {true, false, true};
    std::copy(std::begin(measured), std::end(measured), m_surface->m_bQuickCameraMeasured);
    Compose(74);
    ASSERT_EQ(m_surface->m_nQuickEntryAreas, 4);
    ASSERT_EQ(m_surface->m_nCameraAreas, 3);
    // Tells whether a pixel of exactly this colour occurs in the rectangle, both edges included.
    // Searching a small area keeps the test independent of the exact shape of the mark.
    auto has = [&](int x0, int y0, int x1, int y1, QRgb colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if ((m_surface->m_PageImage.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                    return true;
        return false;
    };
    const QRgb green = qRgb(0, 255, 0), yellow = qRgb(255, 255, 0), red = qRgb(255, 0, 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The rectangles are filled in by the redraw, so they are valid only after Compose. The
        // marks are searched around x = 187, five pixels below the middle of the entry.
        const CLtrbRect& r = m_surface->m_rcQuickEntry[i];
        const int y = (r.top + r.bottom) / 2 + 5;
        EXPECT_EQ(has(187 - 15, y - 15, 187 + 15, y + 15, green), states[i] == 1);
        EXPECT_EQ(has(187 - 15, y - 15, 187 + 15, y + 15, red), states[i] == 2);
        EXPECT_EQ(has(187 - 15, y - 15, 187 + 15, y + 15, yellow), states[i] == 3);
    }
    for (int k = 0; k < 3; ++k) {
        // The tick is looked for 15 pixels left of the area's right edge, at a height of 579. The
        // second camera is not measured and must show no green there.
        const int x = m_surface->m_rcCameraArea[k].right - 15;
        EXPECT_EQ(has(x - 12, 579 - 12, x + 12, 579 + 12, green), measured[k]) << k;
    }
}

TEST_F(PageCompositionTest, OverviewLeavesOutCameraColumnsAndEntriesItHasNoRoomFor)
{
    m_surface->CreatePageBitmap();
    m_surface->m_iWizardMode = 1;
    struct Case {
        int cameras, entries, columns, rows;
    } cases[] = {{0, 5, 0, 5}, {5, 5, 0, 5}, {2, 0, 2, 0}, {4, -3, 4, 0}, {1, 10, 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameras * 100 + c.entries);
        m_scanner.m_cameras = c.cameras;
        m_surface->m_nQuickEntries = c.entries;
        Compose(74);
        EXPECT_EQ(m_surface->m_nCameraAreas, c.columns);
        EXPECT_EQ(m_surface->m_nQuickEntryAreas, c.rows);
    }
}

#ifdef LENSGUIDE_PICTURE_DIR
// The generated picture set in the program folder.
class PictureSetTest : public PageSurfaceTest {
protected:
    void SetUp() override
    {
        PageSurfaceTest::SetUp();
        // Runs after the base has made the folder. Files of the same name are overwritten, so the
        // copied set wins over anything already there.
        fs::copy(LENSGUIDE_PICTURE_DIR, m_program / "Lensguide", fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    }
};

TEST_F(PictureSetTest, EveryNamedFileExistsPassesTheReaderAndHasItsKey)
{
    // The sprites carry their see-through colour as a key, so the white corner demanded of the
    // multiplied pictures below does not apply to them.
    const std::set<std::string> sprites = {"sprite1", "sprite2", "barPointer", "circle38", "turnCW", "turnCCW",
                                           "leverHorizontal", "leverVertical", "dummyArrow"};
    // Every file of both sets and of every camera count, each read once.
    std::map<std::string, std::string> named;
    for (int set : {0, 1}) {
        m_worker.m_iPictureSet = set;
        for (int cameras : {1, 2, 3, 4}) {
            m_scanner.m_cameras = cameras;
            m_surface->LoadPictures();
            for (const auto& [member, path] : m_surface->m_PictureFiles)
                named[path] = member;
        }
    }
    for (const auto& [path, member] : named) {
        SCOPED_TRACE(path);
        auto bmp = qln::lensguide::ReadBmp24(path);
        ASSERT_TRUE(bmp.has_value());
        if (member == "background") {
            EXPECT_EQ(bmp->width, 800);
            EXPECT_EQ(bmp->height, 600);
        } else if (member == "button") {
            // One pixel with a first colour byte of 255 is enough here; the position within the
            // picture does not matter.
            bool seeThrough = false;
            for (std::size_t i = 0; i < bmp->rgb.size(); i += 3)
                seeThrough |= bmp->rgb[i] == 255;
            EXPECT_TRUE(seeThrough);
        } else if (sprites.count(member) == 0 && member.rfind("soft", 0) != 0 && member != "textFrame" &&
                   member != "numberField" && member != "brightCorner") {
            // Multiplied pictures: white leaves the page as it is.
            const uint8_t* p = bmp->Pixel(0, 0);
            // The bitwise and of the three bytes is 255 only if all of them are 255, that is, if
            // the corner pixel is pure white.
            EXPECT_EQ(p[0] & p[1] & p[2], 255) << member;
        }
    }
    const QImage icon = LoadWizardIcon();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.pixel(16, 16) & 0xffffff, qRgb(40, 60, 110) & 0xffffff);  // the lens
    EXPECT_EQ(icon.pixel(3, 3) & 0xffffff, qRgb(60, 90, 160) & 0xffffff);    // the frame
}

TEST_F(PictureSetTest, EveryStepComposesWithoutAMissingFile)
{
    // Switched on so that the background file is needed and checked along with the pictures of the
    // steps.
    m_surface->m_Settings.ShowBackground = true;
    m_surface->CreatePageBitmap();
    for (int step = 1; step <= 74; ++step) {
        m_surface->m_Step = step;
        m_surface->RedrawPage();
    }
    // A missing picture is reported through the prompt, so each message left there becomes a
    // failure that carries its own text.
    for (const auto& p : m_prompt.Asked())
        ADD_FAILURE() << p.text;
}
// Both overlay files: every step's photograph exists in its set, and every
// item of the photograph lands on it and on the page.
TEST_F(PictureSetTest, EveryOverlayPositionLandsOnItsPhotograph)
{
    for (int set : {0, 1}) {
        const std::string file = set == 1 ? "CAMERA_3418K207.ini" : "CAMERA_5093J_INS_07.ini";
        SCOPED_TRACE(file);
        m_worker.m_iPictureSet = set;
        m_surface->LoadPictures();
        std::ifstream in(m_program / "Lensguide" / file);
        ASSERT_TRUE(in);
        std::map<std::string, std::map<std::string, std::string>> ini;
        std::string section;
        for (std::string line; std::getline(in, line);) {
            // The files may have Windows line ends. Where getline leaves the carriage return, a
            // section line would not end in its bracket and the name cut out below would be wrong.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // More than two characters means that there is a name between the brackets. Lines that
            // are neither a section nor contain an equals sign are passed over.
            if (line.size() > 2 && line.front() == '[')
                section = line.substr(1, line.size() - 2);
            else if (auto eq = line.find('='); eq != std::string::npos)
                ini[section][line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Reads a value such as "120,-35" into a pair. EXPECT is used because ASSERT contains a
        // bare return, which does not compile in a lambda that returns a value; on a bad value the
        // test goes on with zeros.
        auto point = [](const std::string& v) {
            int x = 0, y = 0;
            EXPECT_EQ(std::sscanf(v.c_str(), "%d,%d", &x, &y), 2) << v;
            return std::pair{x, y};
        };
        int steps = 0;
        std::map<char, std::pair<int, int>> sizes;
        for (const auto& [name, keys] : ini) {
            // Only the sections of steps name a photograph; the others, such as the item lists
            // CameraPic_ plus letter, are skipped here and looked up from the step.
            if (!keys.count("CameraPic"))
                continue;
            ++steps;
            SCOPED_TRACE(name);
            const char letter = keys.at("CameraPic")[0];
            CBlend* photo = m_surface->GetCameraPicture(letter);
            ASSERT_NE(photo, nullptr);
            // Many steps can share a photograph, so its size is read from the file once per
            // letter.
            if (!sizes.count(letter)) {
                auto read = qln::lensguide::ReadBmp24(photo->FileName());
                ASSERT_TRUE(read.has_value());
                sizes[letter] = {read->width, read->height};
            }
            const std::pair<int, int> size = sizes[letter];
            const auto* bmp = &size;
            const auto [cx, cy] = point(keys.at("CameraCenter"));
            // The index operator would add an empty section for an unknown letter. That does not
            // disturb the running loop, since inserting into a std::map keeps its iterators valid,
            // and the size check that follows then fails.
            const auto& items = ini[std::string("CameraPic_") + letter];
            ASSERT_GE(items.size(), 21u);
            for (const auto& [key, value] : items) {
                // Item positions are offsets from the photograph's centre. With a centre of (500,
                // 300) an offset of (-40, 25) would land at (460, 325) on the page.
                const auto [dx, dy] = point(value);
                // An offset below half the size stays on the photograph. Zero in either coordinate
                // is refused, because a zero coordinate stands for an unplaced item.
                EXPECT_TRUE(dx != 0 && dy != 0 && std::abs(dx) < bmp->first / 2 && std::abs(dy) < bmp->second / 2)
                    << key << " " << value;
                EXPECT_TRUE(cx + dx > 0 && cx + dx < 800 && cy + dy > 0 && cy + dy < 600) << key;
            }
        }
        // Guards against a file that was parsed into almost nothing, in which case the loop above
        // would pass without checking much.
        EXPECT_GE(steps, 30);
    }
}
#endif

// The rig with the control's own overlay points (the picture overlays of
// the step's photograph).
class COwnOverlayRig : public CSurfaceRig {
public:
    bool OverlayMarkerPoint(int index, QPoint* point) override
    {
        return CCameraAdjustmentControle::OverlayMarkerPoint(index, point);
    }
};

TEST_F(PictureSetTest, AtacPageDrawsTheOverlaysPhotographAndItsRedLine)
{
    auto rig = std::make_unique<COwnOverlayRig>();
    rig->m_ptrContScan = &m_scan;
    rig->m_ptrCameraAdjustment_Thread = &m_worker;
    m_worker.m_iPictureSet = 1;
    // The set must be chosen twice, on the worker for the pictures and on the overlays for the
    // positions; with only one of them changed, photograph and items would come from different
    // sets.
    rig->m_PictureOverlays.SelectPictureSet(1);
    rig->m_iWizardMode = 0;
    rig->CreatePageBitmap();
    rig->m_Step = 7;
    rig->RedrawPage();
    CPictureOverlays& o = rig->m_PictureOverlays;
    // The step was set on the rig alone, so this shows that the redraw passes it on to the
    // overlays. The positions read below belong to that step.
    ASSERT_EQ(o.m_iStep, 7);
    ASSERT_EQ(o.GetCameraLetter(), 'B');
    const CPackedPosition start = o.ItemPosition(18, 1), dot = o.ItemPosition(18, 2);
    ASSERT_TRUE(start.IsPlaced() && dot.IsPlaced());
    const QRgb red = qRgb(255, 0, 0) & 0xffffff;
    const QImage& page = rig->m_PageImage;
    // The disc sits on the dot, the line runs to the start.
    EXPECT_EQ(page.pixel(dot.x + 4, dot.y) & 0xffffff, red);
    // The middle of the line between the two items, away from what is drawn at either end.
    EXPECT_EQ(page.pixel((start.x + dot.x) / 2, (start.y + dot.y) / 2) & 0xffffff, red);
    // The photograph at its centre, not the built-in pointers of step 7.
    const QRgb plain = qRgb(169, 186, 226) & 0xffffff;
    const CPackedPosition centre = o.StepCenter();
    EXPECT_NE(page.pixel(centre.x + 30, centre.y + 30) & 0xffffff, plain);
    EXPECT_NE(page.pixel(607, 202) & 0xffffff, red);
    for (const auto& p : m_prompt.Asked())
        ADD_FAILURE() << p.text;
}

TEST_F(PictureSetTest, StepTextsAndTheDebugListReachThePage)
{
    m_surface->m_iWizardMode = 0;
    m_surface->CreatePageBitmap();
    const QRgb plain = qRgb(169, 186, 226) & 0xffffff;
    // Counts the pixels in the rectangle that pass the test, right and bottom edge excluded.
    // Counting with a threshold keeps the checks independent of the exact glyphs.
    auto changed = [&](int x0, int y0, int x1, int y1, auto&& test) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += test(m_surface->m_PageImage.pixel(x, y) & 0xffffff);
        return n;
    };
    auto notPlain = [&](QRgb c) { return c != plain; };
    // Accepts a range of greens, since smoothed text blends its edges with the page colour and few
    // pixels may have the pure one.
    auto green = [](QRgb c) { return qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100; };
    m_surface->m_Step = 2;
    m_surface->RedrawPage();
    // The title of the page above the shadow lines.
    EXPECT_GT(changed(230, 5, 780, 40, notPlain), 50);
    // The drawer was handed the page's layout.
    EXPECT_EQ(m_surface->m_PageText.m_Layout.quickList.bottom, m_surface->m_Layout.quickList.bottom);
    EXPECT_EQ(m_surface->m_PageText.m_Layout.mainAreaLeft, 217);

    // The debug view lists the photograph's items, the chosen one in green.
    m_worker.m_iPictureSet = 1;
    m_surface->m_PictureOverlays.SelectPictureSet(1);
    m_surface->m_bDebugView = true;
    m_surface->m_Step = 4;
    // Chosen after the set and before the redraw, because the list is coloured while it is drawn.
    m_surface->m_PictureOverlays.m_iItem = 3;
    m_surface->RedrawPage();
    EXPECT_GT(changed(20, 20, 110, 34, notPlain), 20);  // "Toggle Camera Pic"
    EXPECT_EQ(changed(20, 20, 110, 34, green), 0);
    // The list's first row starts at y = 20 and item 3 at y = 65, which fits rows of 15 pixels: 20
    // + 3 x 15.
    EXPECT_GT(changed(20, 65, 110, 79, green), 5);       // item 3, chosen
    EXPECT_GT(changed(120, 65, 230, 79, green), 5);      // its coordinates
    EXPECT_EQ(m_surface->m_PageText.m_Layout.debugView, true);
}

TEST_F(PageSurfaceTest, PicturesComeFromThePackagesDataFolderWithoutAFolderBesideTheProgram)
{
    // Removes the folder that the fixture made, so that the search has to go on to share/Lensguide
    // under the root.
    fs::remove_all(m_program / "Lensguide");
    const fs::path data = fs::path(m_root.path()) / "share" / "Lensguide";
    fs::create_directories(data);
    m_surface->LoadPictures();
    EXPECT_EQ(m_surface->PictureFile("background"), (data / "NeutralScreen.bmp").string());
    EXPECT_EQ(m_surface->PictureFile("cameraF"), (data / "CameraFront_Pix_2.bmp").string());
    // The overlays take their file from the same folder as the pictures, although they are built
    // here as a separate object.
    CPictureOverlays overlays(m_surface.get());
    EXPECT_EQ(overlays.InstalledPath(), (data / "CAMERA_5093J_INS_07.ini").string());
    // With the folder beside the program, that one.
    fs::create_directories(m_program / "Lensguide");
    // The folder made again is empty. Its existence alone decides the choice, not whether the
    // background file is in it, and the choice is made anew on each load.
    m_surface->LoadPictures();
    EXPECT_EQ(m_surface->PictureFile("background"), (m_program / "Lensguide" / "NeutralScreen.bmp").string());
}

TEST_F(PictureSetTest, QuickLightProfileMarksTheScansColourAndTheBoxesThatAreOn)
{
    m_surface->m_iWizardMode = 1;
    m_surface->CreatePageBitmap();
    const auto& blue = m_surface->m_ColorSelector.options[2].box;
    // A point inside the box's mark: half the box height plus 9 from the left edge, and half the
    // height down.
    const QPoint blueMark(blue.x + blue.height / 2 + 9, blue.y + blue.height / 2);
    const CSelectorBox& sheet = m_surface->m_QuickSheetBox;
    const QPoint sheetMark(sheet.x + sheet.height / 2 + 9, sheet.y + sheet.height / 2);
    // Sets colour and quick sheet, redraws and returns the two marks' pixels. Both inputs change
    // between the two calls below, and each mark is compared only with itself.
    auto compose = [&](int colour, bool quickSheet) {
        m_scan.m_eColor = colour;
        m_surface->m_Settings.UseQuickSheet = quickSheet;
        m_surface->m_Step = CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
        m_surface->RedrawPage();
        return std::pair{m_surface->m_PageImage.pixel(blueMark), m_surface->m_PageImage.pixel(sheetMark)};
    };
    const auto [blueOff, sheetOff] = compose(0, false);
    const auto [blueOn, sheetOn] = compose(2, true);
    EXPECT_NE(blueOff, blueOn);
    EXPECT_NE(sheetOff, sheetOn);
    EXPECT_TRUE(m_surface->m_ColorSelector.shown && m_surface->m_QuickSheetBox.shown);
    // On another quick page the boxes take no clicks.
    m_surface->m_Step = 66;
    // The shown flags follow the page drawn last, so the redraw is needed before they are read.
    m_surface->RedrawPage();
    EXPECT_FALSE(m_surface->m_ColorSelector.shown || m_surface->m_QuickSheetBox.shown);
}

TEST(PageConversion, TheCopyLandsInThePageAsTheDisplayConversionShowsIt)
{
    controltest::App();
    // Rows of a 24-bit DIB are padded to a multiple of four bytes. These widths need 1, 2 or 3
    // bytes of padding: 3 pixels take 9 bytes plus 3, 6 take 18 plus 2, 801 take 2403 plus 1. A
    // copy that ignored the padding would slip from the second row on.
    for (int w : {1, 3, 5, 6, 7, 9, 801}) {
        SCOPED_TRACE(w);
        qln::lensguide::CDibBuffer dib(w, 3);
        // Neighbouring bytes differ by 7 modulo 256, so swapped colour channels or a shift by one
        // byte change the picture. The padding is filled as well and must not show up in it.
        for (std::size_t i = 0; i < dib.Size(); ++i)
            dib.Bits()[i] = static_cast<uint8_t>(i * 7 + 1);
        // Left unfilled on purpose of the comparison: the copy has to write every pixel for the
        // two images to be equal.
        QImage page(w, 3, QImage::Format_RGB32);
        ASSERT_TRUE(WriteDibIntoPage(dib, page));
        const QImage expected = qln::lensguide::DibToImage(dib).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(page, expected);
    }
    QImage other(4, 4, QImage::Format_RGB32), small(2, 2, QImage::Format_RGB888);
    other.fill(Qt::green);
    const QImage before = other;
    // Three refusals: a width that differs from the page's, a page of equal size but with another
    // pixel format, and an empty buffer.
    EXPECT_FALSE(WriteDibIntoPage(qln::lensguide::CDibBuffer(5, 4), other));
    EXPECT_FALSE(WriteDibIntoPage(qln::lensguide::CDibBuffer(2, 2), small));
    EXPECT_FALSE(WriteDibIntoPage(qln::lensguide::CDibBuffer(), other));
    // A refused copy must return before it writes anything, so the green page is unchanged.
    EXPECT_EQ(other, before);
}

}  // namespace
}  // namespace controltest
