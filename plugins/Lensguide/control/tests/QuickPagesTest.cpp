// The quick pages (step 74) drawn offscreen with the build's picture set, as
// the person sees them: the page after a switch of the quick entry while the
// entry left was still drawing holds nothing of it, and the gauges show
// their reading, "--" before there is one. Pixels are compared with the
// page composed afresh for the same entry, never with stored pictures.
#include <QTimer>

#include <functional>

#include "ControlRig.h"
#include "StepPagesRig.h"

namespace {

using namespace controltest;

class QuickPagesTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        fs::create_directories(m_program / "Lensguide");
        fs::copy(LENSGUIDE_PICTURE_DIR, m_program / "Lensguide",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        m_control.reset();
        auto rig = std::make_unique<CScreenRig>();
        m_rig = rig.get();
        m_control = std::move(rig);
        m_control->m_ptrContScan = &m_scan;
        m_control->m_ptrCameraAdjustment_Thread = &m_worker;
        m_worker.m_bAtacChecked.store(true);
        m_scanner.m_cameras = 3;
        m_worker.m_bRunning.store(true);
        m_rig->m_Settings.ShowBackground = true;
        m_rig->CreatePageBitmap();
        m_rig->m_iWizardMode = 1;
        m_rig->m_bSkipQuickEmptyOnce = false;
        m_rig->m_Step = CAC_WIZARD_STEP_QUICK_EMPTY;
    }
    void TearDown() override
    {
        m_worker.m_bStop.store(true);
        m_worker.m_bRunning.store(false);
        OnPace() = nullptr;
        ControlTest::TearDown();
    }
    // Enters the quick entry with the worker's answers from `answer` (the
    // n-th request's; -1 stops the worker) and lets what it queued run.
    void Enter(int entry, std::function<int(int request, int n)> answer)
    {
        m_worker.m_bStop.store(false);
        m_worker.m_iRequest.store(0);
        m_n = 0;
        OnPace() = [this, answer](int) {
            const int request = m_worker.m_iRequest.load();
            if (request == 0)
                return;
            const int a = answer(request, m_n++);
            if (a < 0) {
                m_worker.m_bStop.store(true);
                return;
            }
            for (auto& answerOf : m_worker.m_iAnswer)
                answerOf.store(a);
            m_worker.m_iRequest.store(0);
        };
        m_rig->m_iQuickEntry = entry;
        m_rig->EnterStep(true);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        m_worker.m_bStop.store(true);
    }
    QPoint EntryCentre(int entry) const
    {
        const CLtrbRect& r = m_rig->m_rcQuickEntry[entry];
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The pixels of `a` and `b` that differ inside `area`.
    static int Differing(const QImage& a, const QImage& b, const QRect& area)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
        return n;
    }
    const TextCall* LastTextAt(int x, int y) const
    {
        const TextCall* last = nullptr;
        for (const TextCall& t : m_rig->texts)
            if (t.x == x && t.y == y)
                last = &t;
        return last;
    }

    CScreenRig* m_rig = nullptr;
    int m_n = 0;
};

// The tilt entry shows the substitute readings (its value box, its bar and
// reading); the person clicks the MTF entry while a pass still draws. The
// page then shown is the MTF page as composed afresh: no value, bar or
// diagram of the tilt page is left on it.
TEST_F(QuickPagesTest, AfterASwitchOfTheQuickEntryNothingOfTheEntryLeftStays)
{
    const int c = m_worker.GetCamera();
    m_worker.m_dValue3[c].store(894.1);
    m_rig->m_iQuickEntry = 3;
    m_rig->ShowStep();
    (void)EntryCentre(4);
    bool clicked = false;
    Enter(3, [&](int request, int n) {
        if (request != 12)
            return -1;  // the MTF entry's first request: the run ends
        if (n == 3) {
            // Delivered by the pass's own pumping, after its reading came.
            QTimer::singleShot(0, m_rig, [&] {
                clicked = true;
                m_rig->OnLButtonDown(EntryCentre(4));
            });
        }
        return n < 8 ? static_cast<int>(KESTRO_ANSWER_FALLBACK_ONLY) : -1;
    });
    ASSERT_TRUE(clicked);
    ASSERT_EQ(m_rig->m_iQuickEntry, 4);
    EXPECT_TRUE(m_rig->HasText("894.10  ") || m_rig->HasText("894.10"));
    const QImage shown = m_rig->m_PageImage.copy();
    m_rig->ShowStep();
    const QImage fresh = m_rig->m_PageImage.copy();
    // The light profile boxes show the worker's live profile; everything
    // else is the page's.
    const QRect upper(0, 0, 800, 348), lower(0, 540, 800, 60);
    EXPECT_EQ(Differing(shown, fresh, upper), 0);
    EXPECT_EQ(Differing(shown, fresh, lower), 0);
    // The tilt page's value box held the reading; the MTF page has none there.
    const QRect valueBox(655, 480, 71, 26);
    EXPECT_EQ(Differing(shown, fresh, valueBox), 0);
}

// The focus gauges and the tilt bar: "--" above each gauge's right end until
// the worker gives a reading, then the reading in place of it.
TEST_F(QuickPagesTest, TheGaugesShowTheirReadingOrDashes)
{
    const int c = m_worker.GetCamera();
    struct Case {
        int entry;
        int answer;
        std::function<void()> reading;
        std::vector<QPoint> at;  // where each shown gauge's reading goes
        const char* text;
    };
    const Case cases[] = {
        {4, KESTRO_ANSWER_FOCUS_VALUES,
         [&] {
             m_worker.m_dValue1[c].store(0.5);
             m_worker.m_dValue2[c].store(0.85);
         },
         {{265 + 489 - 1 - 80, 190 - 70 - 18}, {265 + 489 - 1 - 80, 190 + 70 - 18}},
         "0.50"},
        {3, KESTRO_ANSWER_MEASURED_QUICK,
         [&] {
             m_worker.m_dValue1[c].store(3.25);
             m_worker.m_dValue2[c].store(2.75);
         },
         {{767 - 80, 515 - 18}},
         "0.50"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entry);
        m_rig->texts.clear();
        m_rig->m_iQuickEntry = k.entry;
        m_rig->ShowStep();
        const QImage before = m_rig->m_PageImage.copy();
        for (const QPoint& p : k.at) {
            const TextCall* t = LastTextAt(p.x(), p.y());
            ASSERT_NE(t, nullptr) << p.x() << "," << p.y();
            EXPECT_EQ(t->text, "--");
            EXPECT_FALSE(t->transparent);
        }
        Enter(k.entry, [&](int, int n) {
            if (n == 0)
                k.reading();
            return n < 1 ? k.answer : -1;
        });
        for (const QPoint& p : k.at) {
            const TextCall* t = LastTextAt(p.x(), p.y());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->text, k.text);
            // The number replaced the dashes on the page.
            EXPECT_GT(Differing(before, m_rig->m_PageImage, QRect(p.x(), p.y(), 80, 18)), 0);
        }
    }
}

// The quick menu's ticks say "measured": none before a reading, none for an
// entry or a camera only chosen; the focus entry's reading of the current
// camera ticks that entry and that camera's tab, and nothing else.
TEST_F(QuickPagesTest, TicksMarkOnlyTheMeasuredEntryAndCamera)
{
    m_rig->ShowStep();
    const int c = m_worker.GetCamera();
    ASSERT_GE(m_rig->m_nQuickEntryAreas, 5);
    ASSERT_EQ(m_rig->m_nCameraAreas, 3);
    const QRgb green = qRgb(0, 255, 0);
    auto greenIn = [&](const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += (m_rig->m_PageImage.pixel(x, y) & 0xffffff) == (green & 0xffffff);
        return n;
    };
    auto entryTick = [&](int i) {
        const CLtrbRect& r = m_rig->m_rcQuickEntry[i];
        const int y = (r.top + r.bottom) / 2 + 5;
        return QRect(187 - 12, y - 12, 25, 25);
    };
    auto cameraTick = [&](int k) { return QRect(m_rig->m_rcCameraArea[k].right - 15 - 12, 579 - 12, 25, 25); };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(greenIn(entryTick(i)), 0) << "entry " << i;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(greenIn(cameraTick(k)), 0) << "camera " << k;
    // Chosen and entered, but the worker stopped before a reading: no tick.
    Enter(2, [](int, int) { return -1; });
    EXPECT_EQ(m_rig->m_QuickEntryState[2], 0);
    EXPECT_EQ(greenIn(entryTick(2)), 0);
    Enter(4, [&](int, int n) {
        if (n == 0) {
            m_worker.m_dValue1[c].store(0.5);
            m_worker.m_dValue2[c].store(0.85);
        }
        return n < 1 ? static_cast<int>(KESTRO_ANSWER_FOCUS_VALUES) : -1;
    });
    EXPECT_EQ(m_rig->m_QuickEntryState[4], 1);
    EXPECT_GT(greenIn(entryTick(4)), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(greenIn(entryTick(i)), 0) << "entry " << i;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(greenIn(cameraTick(k)) > 0, k == c) << "camera " << k;
    // The marks stay on the page composed afresh.
    m_rig->ShowStep();
    EXPECT_GT(greenIn(entryTick(4)), 0);
    EXPECT_GT(greenIn(cameraTick(c)), 0);
}

}  // namespace
