/*
 * Shows a list of texts from the host and has the operator mark each one OK or Failed.
 * CDraw_CheckUserConfirm paints the lines and holds the selections, which mouse clicks change; the
 * dialog reads them when Exit is pressed and refuses to close while a counted line is unanswered.
 * The answers reach the host's record during painting, the overall result in OnExit.
 * UserConfirmLineCount gives painting and judging the same number of lines. The test item takes
 * its outcome from the host's result code, so the body it runs simply returns 0.
 */
#include "checkbench/checks/CheckUserConfirm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

#include "Sharedstate/RunFlags.h"
#include "checkbench/plugin/RunPattern.h"
#include "controls/BasicTestControl.h"
#include "controls/SymbolPainter.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

using qln::worker::DrawColourToQColor;
using qln::worker::kDrawBlack;

constexpr char kTitle[] = "70. Check User Confirm";
constexpr char kSelectAll[] = "You must select results!";
constexpr DrawColour kGreen = 0x00FF00;
constexpr DrawColour kGrey = 0x7F7F7F;
constexpr DrawColour kRed = 0x0000FF;
constexpr int kFontHeight = 20;

// Packs red into the low byte, green into the second and blue into the third, so a colour of 255,
// 255, 0 becomes 0x00FFFF.
DrawColour ToDrawColour(const QColor& c)
{
    return static_cast<DrawColour>(c.red()) | (static_cast<DrawColour>(c.green()) << 8) |
           (static_cast<DrawColour>(c.blue()) << 16);
}

int FontHeightOf(const CDrawSurface& surface) { return surface.fontHeight > 0 ? surface.fontHeight : kFontHeight; }

void Line(QPainter& p, DrawColour colour, int x1, int y1, int x2, int y2)
{
    p.setPen(DrawColourToQColor(colour));
    qln::worker::LineWithoutEnd(p, x1, y1, x2, y2);
}

// Text of one line height, its top at y, starting at or centred on x.
void Text(QPainter& p, DrawColour colour, int x, int y, int height, const std::string& text, bool centred)
{
    p.setPen(DrawColourToQColor(colour));
    constexpr int kWide = 4096;
    // Room below the line for the glyphs' descent.
    const int tall = 2 * height;
    // The area is much wider than the text, so that x alone decides the placement: a centred text
    // at x = 110 gets an area from -1938 to 2158, whose middle is 110.
    const QRect area = centred ? QRect(x - kWide / 2, y, kWide, tall) : QRect(x, y, kWide, tall);
    p.drawText(area, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop, QString::fromStdString(text));
}

}  // namespace

// Without settings there are no lines. The host's count is limited to 0 up to kLines, because
// callers use it to index the selections and the texts: a count of -1 gives 0, and one above
// kLines gives kLines.
int UserConfirmLineCount(const UserConfirmJob& job)
{
    if (job.settings == nullptr) return 0;
    return std::clamp<int>(job.settings->TextCount, 0, CDraw_CheckUserConfirm::kLines);
}

SystemColours CurrentSystemColours()
{
    const QPalette palette = QApplication::palette();
    // The values are assigned by position, so their order has to match the order of the members in
    // SystemColours.
    return {ToDrawColour(palette.color(QPalette::Button)),
            ToDrawColour(palette.color(QPalette::Light)),
            ToDrawColour(palette.color(QPalette::Dark)),
            ToDrawColour(palette.color(QPalette::Shadow)),
            ToDrawColour(palette.color(QPalette::Midlight)),
            ToDrawColour(palette.color(QPalette::WindowText)),
            ToDrawColour(palette.color(QPalette::Disabled, QPalette::WindowText))};
}

// Draws a raised button, or a sunken one when pressed is set, in the colours of the current
// palette. Only the edges and the text are drawn, so the caller fills the face beforehand. A null
// text draws the frame alone, and a surface without a painter draws nothing.
void DrawButtonFrame(CDrawSurface& surface, int x1, int y1, int x2, int y2, const char* text, bool pressed,
                     bool enabled)
{
    if (surface.painter == nullptr) return;
    QPainter& p = *surface.painter;
    const SystemColours sys = CurrentSystemColours();
    const DrawColour textColour = enabled ? sys.windowText : sys.grayText;
    // The outer edges, then the inner ones a pixel inside; the rectangle's
    // right and bottom are outside it, as a window rectangle's are.
    const int r = x2 - 1;
    const int b = y2 - 1;
    const DrawColour outerTopLeft = pressed ? kDrawBlack : sys.highlight;
    const DrawColour outerBottomRight = pressed ? kDrawBlack : sys.darkShadow;
    const DrawColour innerTopLeft = pressed ? sys.shadow : sys.light;
    // Each line leaves out its end point and the next one starts there, so the corners are
    // covered. For a box from 10, 10 to 110, 40 the outer edges lie at x = 10 and 109 and y = 10
    // and 39. The bottom line runs to x1 - 1 so that the pixel at x1 is still drawn.
    Line(p, outerTopLeft, x1, b, x1, y1);
    Line(p, outerTopLeft, x1, y1, r, y1);
    Line(p, outerBottomRight, r, y1, r, b);
    Line(p, outerBottomRight, r, b, x1 - 1, b);
    Line(p, innerTopLeft, x1 + 1, b - 1, x1 + 1, y1 + 1);
    Line(p, innerTopLeft, x1 + 1, y1 + 1, r - 1, y1 + 1);
    Line(p, sys.shadow, r - 1, y1 + 1, r - 1, b - 1);
    Line(p, sys.shadow, r - 1, b - 1, x1, b - 1);
    if (text != nullptr) {
        const int h = FontHeightOf(surface);
        // Half the font height above the middle puts the line in the centre: a box from 10 to 40
        // with a height of 20 starts the text at 15.
        Text(p, textColour, (x1 + x2) / 2, (y1 + y2) / 2 - h / 2, h, text, true);
    }
    p.setPen(DrawColourToQColor(sys.windowText));
}

// ---------------------------------------------------------------------------

CDraw_CheckUserConfirm::CDraw_CheckUserConfirm(const UserConfirmJob& job) : m_job(job)
{
    // Each line starts unanswered, which is what lets OnExit tell an open line from a judged one.
    m_iSelection.fill(kNone);
}

CDraw_CheckUserConfirm::~CDraw_CheckUserConfirm() = default;

void CDraw_CheckUserConfirm::Draw(CDrawSurface& surface)
{
    m_pSurface = &surface;
    if (surface.painter == nullptr) return;
    if (!m_pSymbolHost) m_pSymbolHost = std::make_unique<qln::controls::CBasicTestControl>();
    qln::controls::CSymbolPainter symbols(m_pSymbolHost.get());
    QPainter& p = *surface.painter;
    const SystemColours sys = CurrentSystemColours();
    p.setPen(DrawColourToQColor(sys.buttonFace));
    p.setBrush(DrawColourToQColor(sys.buttonFace));
    // With a one-pixel pen, drawRect covers one pixel more than the given size. One less in each
    // direction fills the surface exactly, and max keeps an empty surface from giving a negative
    // size.
    p.drawRect(0, 0, std::max(surface.width - 1, 0), std::max(surface.height - 1, 0));
    // Without this, shapes drawn later would be filled with the face colour.
    p.setBrush(Qt::NoBrush);
    surface.SetFont(kFontHeight, "Microsoft Sans Serif");
    const int fh = FontHeightOf(surface);
    p.setBackground(DrawColourToQColor(sys.buttonFace));

    const int lines = UserConfirmLineCount(m_job);
    for (int k = 0; k < lines; ++k) {
        const int32_t selection = m_iSelection[static_cast<std::size_t>(k)];
        const Box ok = OkBox(k);
        const Box failed = FailedBox(k);
        const int y = (ok.top + ok.bottom) / 2 - fh / 2;
        Text(p, sys.windowText, kTextX, y, fh, m_job.settings->Texts[static_cast<std::size_t>(k)], false);

        DrawButtonFrame(surface, ok.left, ok.top, ok.right, ok.bottom, nullptr, selection == kOk, true);
        // The tick is green for OK and grey while the line is open. When Failed is chosen it takes
        // the face colour, which hides it against the background; the cross below mirrors this.
        const DrawColour tick = selection == kOk ? kGreen : selection == kNone ? kGrey : sys.buttonFace;
        symbols.DrawTickSymbol(&p, ok.left + 25, (ok.top + ok.bottom) / 2 + 3, 4, 2, tick);
        Text(p, selection == kFailed ? sys.grayText : sys.windowText, ok.left + 70, y, fh, "OK", true);

        DrawButtonFrame(surface, failed.left, failed.top, failed.right, failed.bottom, nullptr, selection == kFailed,
                        true);
        const DrawColour cross = selection == kFailed ? kRed : selection == kNone ? kGrey : sys.buttonFace;
        symbols.DrawCrossSymbol(&p, failed.left + 25, (failed.top + failed.bottom) / 2 + 3, 4, 2, cross);
        Text(p, selection == kOk ? sys.grayText : sys.windowText, failed.left + 70, y, fh, "Failed", true);

        // The host's answers are copied while painting. A click therefore reaches the record with
        // the repaint that ReDraw asks for, and an open line is stored as kNone.
        if (m_job.results != nullptr) m_job.results->m_iAnswer[k] = selection;
    }
    if (!m_strMessage.empty()) {
        symbols.DrawCrossSymbol(&p, 20, surface.height - 20, 4, 2, kRed);
        Text(p, sys.windowText, 60, surface.height - fh / 2 - 23, fh, m_strMessage, false);
    }
    p.setPen(DrawColourToQColor(kDrawBlack));
}

// A click outside the boxes changes nothing. An answer can be switched between OK and Failed, but
// a click does not return a line to unanswered.
void CDraw_CheckUserConfirm::OnLButtonUp(uint32_t, int x, int y)
{
    // Boxes of lines past the count answer too; only counted lines are drawn
    // and judged.
    for (int k = 0; k < kLines; ++k) {
        auto& selection = m_iSelection[static_cast<std::size_t>(k)];
        if (OkBox(k).Contains(x, y)) {
            selection = kOk;
            ReDraw();
        } else if (FailedBox(k).Contains(x, y)) {
            selection = kFailed;
            ReDraw();
        }
    }
}

// ---------------------------------------------------------------------------

CCheckUserConfirm_Dialog::CCheckUserConfirm_Dialog(const UserConfirmJob& job, QWidget* parent)
    : QDialog(parent), m_job(job)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Dialog");
    m_pExit = new QPushButton("E&xit", this);
    m_pExit->setObjectName(QString::number(kExitId));
    m_pExit->setAutoDefault(false);
    m_pControl = new CDrawControle(this);
    m_pControl->setObjectName(QString::number(kControlId));
    m_pControl->setFixedSize(641, 661);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pControl);
    layout->addLayout(buttons);
    connect(m_pExit, &QPushButton::clicked, this, [this] { OnExit(); });
}

// The control is a child widget and is deleted after m_pItem, so it must drop its pointer to the
// item here.
CCheckUserConfirm_Dialog::~CCheckUserConfirm_Dialog() { m_pControl->SetDrawItem(nullptr); }

int CCheckUserConfirm_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCheckUserConfirm_Dialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    // Created once and kept, so the selections are still there if the dialog is opened again.
    if (!m_pItem) m_pItem = std::make_unique<CDraw_CheckUserConfirm>(m_job);
    ensurePolished();
    m_pControl->SetDrawItem(m_pItem.get());
    m_pControl->InitControl();
}

void CCheckUserConfirm_Dialog::OnExit()
{
    if (!m_pExit->isEnabled()) return;
    // Starts from 0 at each attempt, because an earlier attempt may have stored a failure before
    // it stopped at an open line and the operator can change that answer since.
    if (m_job.results != nullptr) m_job.results->m_iResult = 0;
    const int lines = UserConfirmLineCount(m_job);
    // One Failed line is enough to set the error, and a later OK does not clear it. With the
    // answers Failed and then none, the error is stored, the message appears and the dialog stays
    // open. With no lines at all it closes at once with the result 0.
    for (int k = 0; k < lines && m_pItem; ++k) {
        const int32_t selection = m_pItem->m_iSelection[static_cast<std::size_t>(k)];
        if (selection == CDraw_CheckUserConfirm::kFailed && m_job.results != nullptr)
            m_job.results->m_iResult = static_cast<int32_t>(ToQlnResult(kUserConfirmFailedError));
        if (selection == CDraw_CheckUserConfirm::kNone) {
            m_pItem->m_strMessage = kSelectAll;
            m_pControl->Redraw();
            return;
        }
    }
    // The code passed here carries no verdict, since Run ignores what DoModal returns.
    QDialog::done(QDialog::Rejected);
}

// ---------------------------------------------------------------------------

std::string* CCheckUserConfirm_Test::GetName() { return new std::string(kTitle); }

QlnResult CCheckUserConfirm_Test::Run(int scannerHandle)
{
    UserConfirmJob job;
    job.settings = static_cast<const UserConfirmParamRecord*>(m_pHostObject);
    job.results = static_cast<CResults_CheckUserConfirm*>(m_pHostData);
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = true;
    run.replaceableWrapper = true;
    run.result = ItemResult::FromHostCode;
    // Points into the host's own record, which OnExit writes to, so the value is there after the
    // dialog has closed. Without a record there is no code to point to.
    run.hostResultCode = job.results != nullptr ? &job.results->m_iResult : nullptr;
    // The job is captured by value, but it only holds pointers, so the dialog still works on the
    // host's settings and results.
    return RunCheckbenchItem(scannerHandle, run, [job](std::unique_ptr<CScanner>&) -> QlnResult {
        CCheckUserConfirm_Dialog dialog(job);
        dialog.DoModal();
        return 0;
    });
}

std::unique_ptr<BaseTestItem> MakeCheckUserConfirmItem()
{
    // If memory is short, the result is an empty pointer and not an exception, so the caller has
    // to test it.
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCheckUserConfirm_Test);
}

}  // namespace qln::checkbench
