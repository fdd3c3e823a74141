/*
 * Works out which texts belong to a wizard step and draws them on the page. PageTextOps (whole
 * page) and PartTextOps (one status line) are tables that turn a step number and a snapshot of
 * conditions into a list of TextOps, without touching a painter. CCAW_PageText::Run then plays
 * such a list in order, loading strings by id and drawing them through DrawTextBox and
 * DrawTextRect. Two members carry over between calls: m_strText, which a status op may load, keep
 * or clear, and m_rcMeasured, which places the elapsed text. The order in which parts are
 * requested therefore matters.
 */
#include "lensguide/PageTexts.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/DrawingHelpers.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/StepMachine.h"
#include "lensguide/WizardSteps.h"
#include "operator/OperatorPrompt.h"
#include "scanner/ContScan.h"

namespace lensguide {

using qln::controls::GdiRect;

namespace {

// Font sizes the drawer resolves from its members.
constexpr int kFontBody = -1;    // m_iBodyFont
// The two negative values cannot be real pixel heights. Run swaps them for the member sizes;
// DrawTextBox does no such swap, so they must not be passed to it directly.
constexpr int kFontStatus = -2;  // m_iStatusFont
// Compared with std::string::size(), so the limit counts bytes and not characters. Each id of a
// paragraph is tested on its own, not the joined text.
constexpr int kBodyWarnLength = 220;

// ------------------------------------------------ the table's notation

TextOp Label(int id, int top, int left, int right, int font = 20, int align = 0)
{
    // The unused id slots are set to 0, which Run skips together with their separators. The
    // vertical extent is left out here; DrawTextBox derives it as ten font heights below top.
    TextOp op;
    op.ids = {id, 0, 0};
    op.top = top;
    op.left = left;
    op.right = right;
    op.font = font;
    op.align = align;
    return op;
}
// The op records which suffix is wanted, not its text. Run appends the member's current value when
// drawing, so the tables need no access to the drawer.
TextOp Suffixed(int id, TextOp::Suffix suffix, const char* sep, int top, int left, int right)
{
    TextOp op = Label(id, top, left, right);
    op.suffix = suffix;
    op.suffixSep = sep;
    return op;
}
// T n
TextOp Title(int id) { return Label(id, 5, 226, 785, 38); }
// B n (at + dy)
TextOp Body(int id, int dy = 0)
{
    TextOp op = Label(id, 85 + dy, 250, 768, kFontBody);
    op.warnLength = true;
    return op;
}
// B2 n+m
TextOp Body2(int id1, int id2)
{
    TextOp op = Label(id1, 85, 250, 779, kFontBody);
    op.ids[1] = id2;
    // Run puts sep[i - 1] in front of ids[i], so the line break comes before the second text and a
    // third one would follow the second directly.
    op.sep = {"\r\n", ""};
    op.warnLength = true;
    return op;
}
// DrawBody3: id1, CR LF, id2 and id3 joined.
TextOp Body3(int id1, int id2, int id3)
{
    TextOp op = Label(id1, 85, 250, 768, kFontBody);
    op.ids = {id1, id2, id3};
    op.sep = {"\r\n", ""};
    op.warnLength = true;
    return op;
}
// The coordinates come as left, top, right, bottom here, while Label takes top, left, right. A
// bottom other than 0 makes Run draw into this exact rectangle instead of the ten-line box.
TextOp InRect(int id, int left, int top, int right, int bottom, int font)
{
    TextOp op = Label(id, top, left, right, font);
    op.bottom = bottom;
    return op;
}
TextOp Kind(TextOp::Kind kind)
{
    TextOp op;
    op.kind = kind;
    return op;
}
// A status line by the rule: m_strText loaded from id (> 0), kept (0) or
// emptied (-1), drawn at line n of the step's status box.
TextOp StatusLine(int id, int n)
{
    // Leaving top at 0 is what tells Run to compute the place from line n and the step.
    TextOp op = Kind(TextOp::Status);
    op.ids[0] = id;
    op.value = n;
    op.font = kFontStatus;
    return op;
}
// A status text at its own place (top not 0).
TextOp StatusAt(int id, int top, int left, int right, int font)
{
    // The line number is unused here, because a top other than 0 makes Run take the coordinates
    // given in the op.
    TextOp op = StatusLine(id, 0);
    op.top = top;
    op.left = left;
    op.right = right;
    op.font = font;
    return op;
}
// Stand in for a string id in a status op. kCurrent keeps whatever m_strText holds from an earlier
// draw or from its last writer; kEmpty clears it, and later kCurrent lines then show nothing until
// it is filled again.
constexpr int kCurrent = 0;
constexpr int kEmpty = -1;

TextOp SectionTitle(const StepTextConditions& c) { return Title(c.cameras == 1 ? 6297 : 6296); }
// Text 6295 is for exactly two cameras; one camera and more than two share 6224. The shift of 336
// puts the paragraph at 85 + 336 = 421.
TextOp CameraHint(const StepTextConditions& c) { return Body(c.cameras == 2 ? 6295 : 6224, 336); }
void LeverLabels(TextOps& ops)
{
    ops.push_back(Label(6264, 501, 532, 732, 12));
    ops.push_back(Label(6265, 492, 387, 587, 12));
    ops.push_back(Label(6266, 532, 265, 465, 12));
}
// The optical pattern paragraph of the quick steps 71 and 72 (and step 49).
TextOp PatternParagraph(const StepTextConditions& c) { return Body2(c.atac ? 6442 : 6284, 6399); }

// The status texts of the focus pattern steps 14, 43 and 44.
TextOps FocusStatus(int step, int part, const StepTextConditions& c)
{
    // Step 44 has a three-part paragraph above its status lines, so they start lower. Parts 1 to 3
    // sit at 312, 337 and 362 on steps 14 and 43, and at 391, 416 and 441 on step 44.
    const int first = step == 44 ? 391 : 312;
    TextOps ops;
    switch (part) {
    case 1:
        ops.push_back(StatusAt(c.atac ? 6420 : 6226, first, 273, 746, 20));
        break;
    case 2:
        // With an ATAC scanner parts 2 to 4 yield an empty list, so asking for them draws nothing
        // and leaves m_strText as part 1 set it.
        if (!c.atac)
            ops.push_back(StatusAt(6227, first + 25, 273, 746, 20));
        break;
    case 3:
        if (!c.atac) {
            TextOp op = StatusAt(6239, first + 50, 273, 746, 20);
            // Measuring records where this text ends. Part 4 starts 5 pixels to the right of that
            // point, so part 3 has to be drawn before it with no other measured text in between.
            op.measure = true;
            ops.push_back(op);
        }
        break;
    case 4:
        if (!c.atac) {
            TextOp op = Kind(TextOp::Elapsed);
            op.top = first + 50;
            op.right = 746;
            op.font = 20;
            op.transparent = false;
            ops.push_back(op);
        }
        break;
    default:
        break;
    }
    return ops;
}

// The parts of the quick steps: 1 empties the current text, the others
// draw it, at (85, 250, 779).
TextOps QuickParts(int part)
{
    // The first part clears m_strText and draws the empty result; later parts show what has been
    // put into m_strText since.
    return {StatusAt(part == 1 ? kEmpty : kCurrent, 85, 250, 779, kFontStatus)};
}

// Steps that have no separate status lines: a request for any part of them gives the full page
// list again. A step listed here never reaches the switch in PartTextOps, so a case added there
// for it would have no effect.
bool PageAgain(int step)
{
    return (step >= 1 && step <= 10) || step == 16 || (step >= 22 && step <= 25) || (step >= 39 && step <= 42) ||
           (step >= 46 && step <= 48) || step == 50 || (step >= 53 && step <= 59);
}

}  // namespace

// ---------------------------------------------------------------- geometry

int StatusLineTop(int step, int n, int statusTop)
{
    // On these steps the sign of n selects a variant of the part, not a place: with statusTop 0,
    // part -2 of step 18 lands on the same line as part 2, at 225 + 50 = 275. Elsewhere a negative
    // n moves above the base, -1 giving 200.
    if (step == 11 || step == 18 || step == 38)
        n = std::abs(n);
    const int base = (step == 12 || step == 13) ? 175 : 225;
    return base + statusTop + 25 * n;
}

// Rows count from 1: row 1 is at 126, row 3 at 246 and row 7 at 486.
int StepListRowTop(int n) { return 126 + 60 * (n - 1); }

// Lowers the height pixel by pixel until the widest single word fits. Words matter because a line
// can break at blanks but not inside a word. A text without words keeps its height, and at height
// 10 the search stops even if a word is still too wide.
int FittingFontHeight(const std::string& text, int width, int fontHeight)
{
    constexpr int kLeast = 10;
    const QStringList words =
        QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    auto fits = [&](int height) {
        // The font must be made the same way as in DrawTextRect; with another face, weight or
        // style strategy the widths measured here would not match the drawn text.
        QFont font = qln::controls::MakeFont(height, "Verdana", 600);
        font.setStyleStrategy(QFont::PreferAntialias);
        const QFontMetrics metrics(font);
        for (const QString& word : words)
            if (metrics.horizontalAdvance(word) > width)
                return false;
        return true;
    };
    int height = fontHeight;
    while (height > kLeast && !fits(height))
        --height;
    return height;
}

int StepListStringId(int n)
{
    // The ids do not rise with the rows: row 4 has 6211 and row 5 has 6210. A table is needed, and
    // its order must follow the numbers DrawStepList prints. A row outside 1 to 7 gives 0.
    static constexpr int kIds[] = {6208, 6297, 6209, 6211, 6210, 6212, 6213};
    return n >= 1 && n <= 7 ? kIds[n - 1] : 0;
}

int QuickEntryTop(const CTextRect& quickList, int mainAreaLeft, int i)
{
    // The gap between entries equals the gap between the list and the main area. With a list from
    // 100 to 640, right edge 200, main area at 210 and five entries, gap is 10 and h is (640 - 40
    // - 100) / 5 = 100, so entry 2 has its text at 100 + 220 + 9 = 329.
    const int gap = mainAreaLeft - quickList.right;
    const int h = (quickList.bottom - gap * 4 - quickList.top) / kQuickEntries;
    return quickList.top + (gap + h) * i + 9;
}

// ---------------------------------------------------------------- dispatch

bool IsTextStep(int step) { return step >= 1 && step <= 74; }

// Builds the full page for a step; the order in the list is the drawing order. The result depends
// on the arguments alone, so it can be examined without a painter, for example with StringIdsOf. A
// step without texts gives an empty list, not an error.
TextOps PageTextOps(int step, const StepTextConditions& c)
{
    const int W = c.pageWidth;
    const TextOp S = Kind(TextOp::StepList);
    const TextOp Q = Kind(TextOp::QuickList);
    using Sx = TextOp;
    TextOps o;
    switch (step) {
    case 1: {
        // The welcome page is laid out symmetrically from the page width: at 800 pixels the texts
        // run from 64 to 736 and are centred in that span.
        TextOp welcome = Label(6202, 32, 64, W - 64, 52, 1);
        welcome.ids[1] = 6203;
        welcome.sep = {"\r\n", ""};
        o = {welcome, Label(6204, 192, 64, W - 64, 32, 1)};
        break;
    }
    case 2:
        o = {Title(6214), Body(6220), Suffixed(6221, Sx::PatternSuffix, "", 197, 306, 726),
             Suffixed(6222, Sx::FocusPatternSuffix, "", 315, 306, 726),
             Suffixed(6223, Sx::SheetName, "\r\n", 467, 306, 726), S};
        break;
    case 3:
        o = {Title(6385), Body(6386), Label(6388, 235, 250, 779, 25), Label(6387, 465, 250, 779, 25), S};
        break;
    case 4:
        o = {Title(6373), Body(6371), Label(6372, 465, 250, 779, 25), S};
        break;
    case 5:
        o = {Title(6382), Body(6383), S};
        break;
    case 6:
        o = {Title(6296), Body(6349), Label(6354, 508, 240, 768, 25), Label(6353, 206, 542, 779), S};
        break;
    case 7:
        if (c.atac)
            o = {Title(6296), Body2(6426, 6244), S, Label(6358, 447, 267, 800)};
        else
            o = {Title(6296),
                 Body2(6350, 6244),
                 S,
                 Label(6358, 447, 267, 800),
                 Label(6357, 189, 611, 800),
                 Label(6353, 206, 249, 779),
                 Label(6359, 289, 250, 779)};
        break;
    case 8:
        if (c.atac)
            o = {Title(6296), Body2(6424, 6244), S, Label(6422, 499, 250, 779), Label(6423, 200, 626, 779),
                 Label(6361, 240, 250, 340)};
        else
            o = {Title(6296), Body2(6351, 6244), S, Label(6360, 207, 625, 779), Label(6361, 207, 250, 779)};
        break;
    case 9:
        if (c.atac)
            o = {Title(6296), Body2(6425, 6244), S, Label(6422, 499, 250, 779), Label(6423, 200, 626, 779)};
        else
            o = {Title(6296), Body2(6352, 6244), S, Label(6357, 189, 611, 800)};
        break;
    case 10:
        o = {Title(6296), Body2(6362, 6244), S, Label(6358, 447, 267, 800)};
        break;
    case 11:
    case 38:
        o = {SectionTitle(c), Body2(c.atac ? 6443 : 6333, 6244), S,
             Suffixed(6221, Sx::PatternSuffix, "", 425, 306, 726)};
        break;
    case 12:
        o = {SectionTitle(c), Body(6298), S};
        break;
    case 13:
        o = {SectionTitle(c), Body(6329), S, CameraHint(c), Label(6381, 508, 250, 779)};
        break;
    case 14:
    case 43:
    case 44:
        o.push_back(Title(step == 14 ? 6296 : 6211));
        if (step == 44)
            o.push_back(Body3(6277, 6232, 6308));
        else
            o.push_back(Body2(c.atac ? 6234 : 6232, c.atac ? 6438 : 6308));
        o.push_back(S);
        // The first status line belongs to the page itself. Drawing it also loads m_strText, so
        // the status text is already set when the first separate part is requested.
        for (const TextOp& op : FocusStatus(step, 1, c))
            o.push_back(op);
        break;
    case 15:
    case 45:
        o = {Title(step == 15 ? 6296 : 6211), Body(6237), S,
             Suffixed(6222, Sx::FocusPatternSuffix, "", 280, 306, 726), Label(6269, 418, 240, 583, 25)};
        break;
    case 16:
        // Step 16 serves both modes: wizard mode 1 shows the quick list, other modes show the step
        // list.
        o = {Title(6215), CameraHint(c), c.wizardMode == 1 ? Q : S};
        break;
    case 17:
        o = {Title(6215), S};
        break;
    case 18:
        o = {Title(6216), Body(c.atac ? 6437 : 6225), S, Suffixed(6221, Sx::PatternSuffix, "", 425, 306, 726)};
        break;
    case 19:
        o = {Title(6327), Body(6312), S, Label(6307, 430, 245, 445)};
        break;
    case 20:
        o = {Title(6327), Body(6313), S, Label(6320, 459, 640, 779), Label(6319, 360, 640, 779),
             Label(6318, 515, 250, 779)};
        break;
    case 21:
        o = {Title(6327), Body(6314), S};
        break;
    case 22:
        o = {Title(6327), Body(6365), S};
        break;
    case 23:
        o = {Title(6327), Body2(6248, 6244), S};
        break;
    case 24:
        o = {Title(6327), Body2(6363, 6244), S};
        break;
    case 25:
        o = {Title(6327), Body2(6364, 6244), S};
        break;
    case 26:
        o = {Title(6327), Body(6315), S};
        break;
    case 27:
        o = {Title(6327), Body(6428), S, Label(6422, 499, 250, 779), Label(6429, 200, 250, 450)};
        break;
    case 28:
        o = {Title(6327), Body(6431), S, Label(6422, 499, 250, 779), Label(6430, 200, 250, 450)};
        break;
    case 29:
        if (c.atac)
            o = {Title(6327), S, Body(6432), Label(6430, 232, 591, 778)};
        else
            o = {Title(6327), S, Body(6316), Label(6322, 232, 591, 778), Label(6323, 448, 240, 768, 25)};
        break;
    case 30:
        if (c.atac)
            o = {Title(6327), S, Body(6433), Label(6430, 232, 591, 778)};
        else
            o = {Title(6327), S, Body(6317), Label(6322, 307, 591, 778)};
        break;
    case 31:
        if (c.atac)
            o = {Title(6327), S, Body(6434), Label(6430, 232, 591, 778)};
        else
            o = {Title(6327), S, Body2(6338, 6244), Label(6322, 217, 591, 778)};
        break;
    case 32:
        if (c.atac)
            o = {Title(6327), S, Body(6435), Label(6430, 232, 591, 778)};
        else
            o = {Title(6327), S, Body2(6321, 6244), Label(6322, 232, 591, 778)};
        break;
    case 33:
        o = {Title(6327), S, Body2(6436, 6244), Label(6422, 499, 250, 779), Label(6429, 200, 250, 450)};
        break;
    case 34:
        o = {Title(6327), Body(6324), S};
        break;
    case 35:
        o = {Title(6347), Body(6335), Label(6367, 418, 240, 483, 25), S};
        break;
    case 36:
        o = {Title(6347), Body2(6336, 6244), S, Label(6368, 314, 240, 470)};
        break;
    case 37:
        o = {Title(6347), Body2(6337, 6244), S};
        break;
    case 39:
        o = {Title(6216), Body2(6302, 6244), Label(6307, 430, 245, 445), S};
        break;
    case 40:
        o = {Title(6216), Body2(6303, 6244), Label(6320, 389, 670, 779), S};
        break;
    case 41: {
        TextOp paragraph = Label(6304, 85, 250, 768, 25);
        paragraph.ids[1] = 6244;
        paragraph.sep = {"    ", ""};
        o = {Title(6216), paragraph};
        LeverLabels(o);
        o.push_back(S);
        break;
    }
    case 42:
        o = {Title(6216), Body2(6305, 6244), S};
        break;
    case 46:
        o = {Title(6211), Body(6238), S, Label(6288, 453, 576, 779, 20, 1)};
        break;
    case 47:
        o = {Title(6211), Body2(6243, 6244), S};
        break;
    case 48:
        o = {Title(6211), Body2(6309, 6244), S};
        break;
    case 49:
        o = {Title(6217), PatternParagraph(c), S, Suffixed(6221, Sx::PatternSuffix, "", 402, 306, 726)};
        break;
    case 50:
        o = {Title(6217), Body2(6248, 6244), S};
        break;
    case 51:
        o = {Title(6217), Body(6249), S, Label(6292, 241, 520, 720, 12, 1), Label(6293, 533, 520, 720, 12, 1)};
        break;
    case 52:
        o = {Title(6217), Body2(6370, 6244), S, Label(6287, 486, 404, 604, 20, 1)};
        break;
    case 53:
        o = {Title(6217), Body2(6250, 6244), S};
        break;
    case 54:
        o = {Title(6218), Body2(6251, 6244), S, Label(6307, 430, 245, 445)};
        break;
    case 55:
    case 56:
        o = {Title(6218), Body(step == 55 ? 6252 : 6286)};
        LeverLabels(o);
        o.push_back(S);
        break;
    case 57:
        o = {Title(6219), Body2(6256, 6253), Label(6255, 430, 520, 774, 25), S};
        break;
    case 58:
        o = {Title(6219), Body2(6267, 6253), Label(6255, 450, 460, 774, 25), InRect(6268, 550, 235, 777, 485, 25),
             S};
        break;
    case 59:
        o.push_back(Title(6373));
        // The screw hint page has one layout and takes its paragraph from the hint kind. A kind
        // outside 0 to 4 leaves the title, the bottom line and the step list without a paragraph.
        switch (c.screwHintKind) {
        case 0:
            o.push_back(Body(6371));
            break;
        case 1:
            o.push_back(Body(6374));
            break;
        case 2:
            o.push_back(Body(6375));
            o.push_back(Label(6380, 249, 250, 445));
            break;
        case 3:
            o.push_back(Body(6376));
            o.push_back(Label(6379, 195, 599, 779));
            break;
        case 4:
            o.push_back(Body(6248));
            break;
        default:
            break;
        }
        o.push_back(Label(6378, 510, 250, 779, 25));
        o.push_back(S);
        break;
    case 60:
        o = {S};
        break;
    case 61:
        o = {Title(6340), Body(6339), S};
        break;
    case 62: {
        // Chosen by the camera selected in the continuous scan, not by the step machine's current
        // camera. Camera 0 and any value outside 1 to 3 take 6343, which is also the text when
        // there is no scan, provided the default is not one of those three.
        const int id = c.contScanCamera == 1 ? 6344 : c.contScanCamera == 2 ? 6345 : c.contScanCamera == 3 ? 6346 : 6343;
        o = {Title(6342), Body(id), S};
        break;
    }
    case 63:
        o = {Title(6356), S};
        break;
    case 64:
        o = {Title(6416), Label(6417, 66, 36, W - 36, kFontBody), Label(6418, 191, 36, W - 36, kFontBody),
             Label(6419, 216, 36, W - 36, kFontBody)};
        break;
    case 65:
        o = {Title(6400), Q, Kind(TextOp::LightProfileLabels)};
        break;
    case 66:
        o = {Title(6392), Q};
        break;
    case 67:
        o = {Title(6391), Kind(TextOp::ScanWidthLabels), Q};
        break;
    case 68:
        o = {Title(6393), Q};
        break;
    case 69:
        // The quick sheet setting takes precedence over the scanner type: with it on, steps 69, 71
        // and 72 show 6414 whether or not the scanner is an ATAC.
        o = {Title(6392), Q, c.useQuickSheet ? Body(6414) : Body2(c.atac ? 6444 : 6394, 6395)};
        break;
    case 70:
        o = {Title(6392), Q, Body2(6398, 6397)};
        break;
    case 71:
        o = {Title(6391), Q, c.useQuickSheet ? Body(6414) : PatternParagraph(c)};
        break;
    case 72:
        o = {Title(6393), Q, c.useQuickSheet ? Body(6414) : PatternParagraph(c)};
        break;
    case 74:
        o = {Title(6236), Q};
        break;
    default:  // 73 and the steps without texts
        break;
    }
    return o;
}

// Gives the texts to add for one part of a page that is already drawn. Part 0 stands for the whole
// page. Steps outside 1 to 74 give an empty list; the caller reports them beforehand.
TextOps PartTextOps(int step, int part, const StepTextConditions& c)
{
    if (!IsTextStep(step))
        return {};
    if (part == 0 || PageAgain(step))
        return PageTextOps(step, c);
    const TextOp S = Kind(TextOp::StepList);
    TextOps o;
    switch (step) {
    case 11:
    case 38:
        // The text depends on the size of the part, whatever its sign, and StatusLineTop drops the
        // sign for these steps too. With an ATAC scanner parts 2 and 3 clear m_strText, so a later
        // part shows nothing unless new text has been set.
        switch (std::abs(part)) {
        case 1:
            o = {StatusLine(c.atac ? 6420 : 6260, part)};
            break;
        case 2:
            o = {StatusLine(c.atac ? kEmpty : 6334, part)};
            break;
        case 3:
            o = {StatusLine(c.atac ? kEmpty : 6244, part)};
            break;
        default:
            o = {StatusLine(kCurrent, part)};
            break;
        }
        break;
    case 12:
        // Parts 1 to 3 load their own text and so replace m_strText; other parts repeat the
        // current text at their line.
        o = {StatusLine(part == 1 ? 6226 : part == 2 ? 6227 : part == 3 ? 6229 : kCurrent, part)};
        break;
    case 13:
        o = {StatusLine(kCurrent, part)};
        break;
    case 14:
    case 43:
    case 44:
        o = FocusStatus(step, part, c);
        break;
    case 15:
    case 45:
        // The ids and the places both follow from the part: part 1 is 6240 at 166, part 2 is 6241
        // at 191 and part 3 is 6242 at 216.
        if (part >= 1 && part <= 3)
            o = {StatusAt(6239 + part, 141 + 25 * part, 273, 746, 20)};
        break;
    case 17:
        if (part == 1)
            o = {CameraHint(c)};
        else if (part == 2)
            o = {Label(6348, 85, 250, 779, 25), Label(6253, 475 - 2 * c.statusFont, 250, 779, 25)};
        break;
    case 18:
        // Here the sign does count: part -2 draws the same status line as part 2 and adds text
        // 6328 in a box below it. Using the absolute value in this switch would lose that box.
        switch (part) {
        case 1:
            o = {StatusLine(6260, part)};
            break;
        case 2:
            o = {StatusLine(6245, part)};
            break;
        case -2:
            o = {StatusLine(6245, part), InRect(6328, 277, 325, 677, 475, 15)};
            break;
        case 3:
            o = {StatusLine(6257, part)};
            break;
        case 4:
            o = {StatusLine(6228, part)};
            break;
        case 5:
            o = {StatusLine(6229, part)};
            break;
        default:
            o = {StatusLine(kCurrent, part)};
            break;
        }
        break;
    case 19: {
        // The line number is stored before the text is drawn, so m_iLastLine tells the last status
        // line requested since DrawStepText reset it to 0.
        TextOp last = Kind(TextOp::SetLastLine);
        last.value = part;
        o = {last, StatusLine(part == 1 ? kEmpty : kCurrent, part)};
        break;
    }
    case 49:
        if (part >= 1 && part <= 3) {
            static constexpr int kIds[] = {6260, 6245, 6246};
            // Places follow the part in steps of 25: 237, 262 and 287. Other parts of this step
            // draw nothing.
            o = {StatusAt(kIds[part - 1], 212 + 25 * part, 273, 746, 20)};
        }
        break;
    case 51:
        if (part == 1)
            o = {Body2(6249, 6285)};
        else if (part == 2)
            o = {Label(6287, 486, 314, 514, 20, 1)};
        break;
    case 52:
    case 73:
        break;
    case 60:
        o = {S};
        break;
    case 61:
    case 62:
        o = {StatusAt(part == 1 ? 6341 : kCurrent, 157, 456, 773, kFontStatus), S};
        break;
    case 63:
        o = {StatusAt(kCurrent, 157, 456, 773, kFontStatus), S};
        break;
    default:
        if (step >= 64 && step <= 74)
            o = QuickParts(part);
        else  // 20, 21 and 26 .. 37: the current text at the line
            o = {StatusLine(kCurrent, part)};
        break;
    }
    return o;
}

// Lists the ids in drawing order and keeps duplicates. The markers 0 and -1 are left out, and so
// are texts that the list and label ops look up for themselves while drawing.
std::vector<int> StringIdsOf(const TextOps& ops)
{
    std::vector<int> ids;
    for (const TextOp& op : ops) {
        if (op.kind != TextOp::Text && op.kind != TextOp::Status)
            continue;
        for (int id : op.ids)
            if (id > 0)
                ids.push_back(id);
    }
    return ids;
}

const char* PatternKindName(int kind)
{
    // The position in this table is the pattern kind, so entries must not be reordered, and a new
    // one also needs the upper bound of 10 raised. Kinds outside the table, such as the -1
    // DrawDebugHeader uses for no data, give an empty name.
    static constexpr const char* kNames[] = {
        "CACD_PATTERN_Z4_W40_C2", "CACD_PATTERN_Z4_W40_C3", "CACD_PATTERN_Z4_W42_C2",     "CACD_PATTERN_Z4_W42_C3",
        "CACD_PATTERN_Z4_W25_C1", "CACD_PATTERN_Z4_W36_C1", "CACD_PATTERN_Z4_W36_C2",     "CACD_PATTERN_Z4_W54_C4",
        "CACD_PATTERN_V3_W36_C3", "CACD_PATTERN_V3_FLATBED_C1", "CACD_PATTERN_V6_W42_C4",
    };
    return kind >= 0 && kind <= 10 ? kNames[kind] : "";
}

// The pattern name is left out on steps 1 to 5 and 11 to 17; DrawDebugHeader still shows the step
// name there.
bool DebugHeaderShowsPattern(int step) { return !((step >= 1 && step <= 5) || (step >= 11 && step <= 17)); }

// ---------------------------------------------------------------- drawer

namespace {

// A text of the string table; an id the table lacks gives an empty text and
// a log line.
std::string Text(int id)
{
    bool found = false;
    // The found flag is needed because a string stored as empty and a missing id would otherwise
    // look the same.
    std::string s = LoadPluginString(id, &found);
    if (!found) {
        char line[64];
        std::snprintf(line, sizeof line, "No text for string id %d", id);
        Log_Msg(line);
    }
    return s;
}

}  // namespace

CCAW_PageText::CCAW_PageText(CCameraAdjustmentStepMachine* owner) : m_pControle(owner) {}

// Takes a fresh snapshot for each draw, so one list is built from a single reading of the worker's
// atomic ATAC flag even if the flag changes meanwhile. Without an owner, worker or scan the fields
// concerned keep their defaults.
StepTextConditions CCAW_PageText::Conditions() const
{
    StepTextConditions c;
    c.pageWidth = m_iPageWidth;
    c.statusFont = m_iStatusFont;
    if (!m_pControle)
        return c;
    if (m_pControle->m_ptrCameraAdjustment_Thread)
        c.atac = m_pControle->m_ptrCameraAdjustment_Thread->m_bAtacScanner.load();
    c.cameras = m_pControle->CameraCount();
    c.useQuickSheet = m_pControle->m_Settings.UseQuickSheet;
    c.wizardMode = m_pControle->m_iWizardMode;
    c.screwHintKind = m_pControle->m_iScrewHintKind;
    if (m_pControle->m_ptrContScan)
        c.contScanCamera = m_pControle->m_ptrContScan->m_iSelectedCamera;
    return c;
}

void CCAW_PageText::DrawTextRect(const CTextRect& rect, const std::string& text, int align, int fontHeight,
                                 QPainter* dc, bool transparent, bool measure, bool noDraw)
{
    // Without a painter nothing is measured either, so m_rcMeasured keeps its earlier value.
    if (!dc)
        return;
    QFont font = qln::controls::MakeFont(fontHeight, "Verdana", 600);
    font.setStyleStrategy(QFont::PreferAntialias);
    const QFont previous = dc->font();
    dc->setFont(font);
    if (transparent) {
        dc->setBackgroundMode(Qt::TransparentMode);
    } else {
        // The opaque mode fills the area behind the text. The colour is taken from a pixel outside
        // the rectangle, (3, 3) for a text at (4, 4), so text drawn there earlier does not affect
        // it. If that pixel is off the page, the painter's present background colour stays in use.
        dc->setBackgroundMode(Qt::OpaqueMode);
        // The page's own colour just above and left of the text.
        const QImage* page = qln::lensguide::PageOf(dc);
        if (page && page->valid(rect.left - 1, rect.top - 1))
            dc->setBackground(QColor(page->pixel(rect.left - 1, rect.top - 1)));
    }
    if (measure) {
        const QFontMetrics metrics(font);
        const QString s = QString::fromStdString(text);
        // Measures the text as one unwrapped line, whatever the rectangle's width, so the right
        // edge can lie beyond rect.right. This happens with noDraw set as well, which allows
        // measuring without marking the page.
        m_rcMeasured = {rect.left, rect.top, rect.left + metrics.horizontalAdvance(s),
                        rect.top + metrics.height()};
    }
    if (!noDraw)
        qln::controls::GdiDrawText(*dc, GdiRect{rect.left, rect.top, rect.right, rect.bottom}, text,
                                   qln::controls::RefFromColor(dc->pen().color()), static_cast<unsigned>(align), true);
    // The font is put back, but the background mode and an opaque background colour stay on the
    // painter. Code that draws with the same painter afterwards has to set the mode it needs.
    dc->setFont(previous);
}

void CCAW_PageText::DrawTextBox(int top, int left, int right, const std::string& text, int align, int fontHeight,
                                QPainter* dc, bool transparent, bool measure, bool noDraw)
{
    // The box is ten font heights tall, which leaves room for wrapped lines: a font of 25 at top
    // 85 gives a bottom of 335.
    DrawTextRect({left, top, right, top + 10 * fontHeight}, text, align, fontHeight, dc, transparent, measure, noDraw);
}

int CCAW_PageText::MeasureTextWidth(int top, int left, int right, const std::string& text, int align, int fontHeight,
                                    QPainter* dc, bool transparent, bool measure, bool noDraw)
{
    (void)measure;
    // Passes true for measure whatever the caller gave, since the result is read from
    // m_rcMeasured. The painter must not be null for the same reason.
    DrawTextBox(top, left, right, text, align, fontHeight, dc, transparent, true, noDraw);
    // Counts both edge pixels, so an advance of 100 returns 101.
    return m_rcMeasured.right - m_rcMeasured.left + 1;
}

void CCAW_PageText::DrawTextAt(QPainter* dc, int x, int y, const std::string& text, int fontHeight, bool transparent,
                               int width, int align)
{
    DrawTextBox(y, x, x + width, text, align, fontHeight, dc, transparent, false, false);
}

void CCAW_PageText::DrawCenteredText(QPainter* dc, int x, int y, int width, const std::string& text, int fontHeight)
{
    DrawTextBox(y, x, x + width, text, 1, fontHeight, dc, true, false, false);
}

// An empty result means no warning. 220 bytes still pass; 221 bytes under id 6220 give "WARNING:
// IDS = 6220 Length = 221".
std::string LengthWarning(int id, const std::string& text)
{
    if (text.size() <= static_cast<size_t>(kBodyWarnLength))
        return {};
    char line[96];
    std::snprintf(line, sizeof line, "WARNING: IDS = %d Length = %d", id, static_cast<int>(text.size()));
    return line;
}

void CCAW_PageText::WarnLength(int id, const std::string& text)
{
    std::string warning = LengthWarning(id, text);
    if (warning.empty())
        return;
    m_szMessage = std::move(warning);
    Log_Msg(m_szMessage);
}

// These four pass step 0, which is harmless because Run uses the step only to place status lines,
// and their lists hold none.
void CCAW_PageText::DrawTitle(int id, QPainter* dc) { Run({Title(id)}, dc, 0); }
void CCAW_PageText::DrawBody(int id, QPainter* dc, int dy) { Run({Body(id, dy)}, dc, 0); }
void CCAW_PageText::DrawBody2(int id1, int id2, QPainter* dc) { Run({Body2(id1, id2)}, dc, 0); }
void CCAW_PageText::DrawBody3(int id1, int id2, int id3, QPainter* dc) { Run({Body3(id1, id2, id3)}, dc, 0); }

void CCAW_PageText::DrawStepList(QPainter* dc)
{
    if (m_Layout.debugView)
        return;
    DrawTextBox(77, 72, 144, Text(6207), 1, 30, dc, true, false, false);
    for (int n = 1; n <= 7; ++n) {
        const int top = StepListRowTop(n);
        DrawTextBox(top, 30, 200, std::to_string(n) + ".", 0, 25, dc, true, false, false);
        const std::string name = Text(StepListStringId(n));
        // Names have 200 - 60 = 140 pixels. The height starts at 25 and shrinks for each name
        // separately, so rows may differ in size while their tops stay 60 apart.
        DrawTextBox(top, 60, 200, name, 0, FittingFontHeight(name, 200 - 60, 25), dc, true, false, false);
    }
}

void CCAW_PageText::DrawQuickList(QPainter* dc)
{
    static constexpr const char* kQuickMenu[kQuickEntries] = {"Light Path", "Focus", "Width", "Tilt", "MTF"};
    static constexpr int kIds[kQuickEntries - 1] = {6400, 6409, 6410, 6213};
    // Without an owner the quick menu names are drawn, but the camera count is then 0 and no tabs
    // get a label.
    const bool quickMenu = !m_pControle || m_pControle->m_bQuickMenu;
    for (int i = 0; i < kQuickEntries; ++i) {
        // The id table is one shorter than the list, so the test i < 4 also keeps the last entry
        // from reading past its end.
        const std::string text = quickMenu ? std::string(kQuickMenu[i]) : i < 4 ? Text(kIds[i]) : std::string("4.");
        DrawTextBox(QuickEntryTop(m_Layout.quickList, m_Layout.mainAreaLeft, i), 30, 200, text, 0, 25, dc, true,
                    false, false);
    }
    if (!quickMenu)
        return;
    const int cameras = m_pControle ? m_pControle->CameraCount() : 0;
    // Bounded by both the camera count and the number of tabs in the layout, so extra cameras go
    // unlabelled. Index 0 gives "Camera A".
    for (int cam = 0; cam < cameras && cam < static_cast<int>(m_Layout.cameraTabs.size()); ++cam) {
        const CTextRect& tab = m_Layout.cameraTabs[cam];
        char text[16];
        std::snprintf(text, sizeof text, "Camera %c", 'A' + cam);
        DrawTextBox(tab.top + 9, tab.left, tab.right, text, 1, 25, dc, true, false, false);
    }
}

// The beep argument is only a log line; it tells which of the two draw calls met the bad step. The
// sound is the same for both.
void CCAW_PageText::NoTextForStep(int step, const char* beep)
{
    char line[64];
    std::snprintf(line, sizeof line, "No text for step %d", step);
    m_szMessage = line;
    Log_Msg(m_szMessage);
    Log_Msg(beep);
    qln::op::Beep(1000, 100);
}

void CCAW_PageText::DrawStepText(QPainter* dc)
{
    m_iLastLine = 0;
    // A missing owner counts as step 0, which is outside the text steps and so ends in the log and
    // the beep.
    const int step = m_pControle ? m_pControle->m_Step : 0;
    if (!IsTextStep(step)) {
        NoTextForStep(step, "Beep 4");
        return;
    }
    Run(PageTextOps(step, Conditions()), dc, step);
}

void CCAW_PageText::DrawStepTextLine(QPainter* dc, int part)
{
    const int step = m_pControle ? m_pControle->m_Step : 0;
    if (!IsTextStep(step)) {
        NoTextForStep(step, "Beep 5");
        return;
    }
    // Leaves m_iLastLine alone, unlike DrawStepText, even when the part request turns into a full
    // page.
    Run(PartTextOps(step, part, Conditions()), dc, step);
}

void CCAW_PageText::DrawDebugHeader(QPainter* dc)
{
    if (!m_pControle || !m_pControle->m_Settings.ShowMeasuredData || m_Layout.debugView)
        return;
    const int step = m_pControle->m_Step;
    DrawTextBox(4, 4, 404, GetStepName(step), 0, 10, dc, false, false, false);
    if (!DebugHeaderShowsPattern(step))
        return;
    const CCameraAdjustment_Thread* worker = m_pControle->m_ptrCameraAdjustment_Thread;
    // Both the worker and its data may be absent; the kind is then -1 and the name drawn is empty.
    const int kind = worker && worker->m_ptrCACA ? worker->m_ptrCACA->m_iPatternKind : -1;
    DrawTextBox(56, 4, 404, PatternKindName(kind), 0, 10, dc, false, false, false);
}

void CCAW_PageText::Run(const TextOps& ops, QPainter* dc, int step)
{
    // Ops run strictly in order because some depend on earlier ones: a status op may keep the text
    // the previous one loaded, and Elapsed uses the last measured rectangle.
    for (const TextOp& op : ops) {
        const int font = op.font == kFontBody ? m_iBodyFont : op.font == kFontStatus ? m_iStatusFont : op.font;
        switch (op.kind) {
        case TextOp::Text: {
            std::string text;
            for (size_t i = 0; i < op.ids.size(); ++i) {
                // Skipping happens before the separator is added, so a paragraph with an empty
                // slot gets no stray line break.
                if (op.ids[i] <= 0)
                    continue;
                const std::string part = Text(op.ids[i]);
                if (op.warnLength)
                    WarnLength(op.ids[i], part);
                if (i > 0)
                    text += op.sep[i - 1];
                text += part;
            }
            if (op.suffix != TextOp::NoSuffix) {
                text += op.suffixSep;
                text += op.suffix == TextOp::PatternSuffix        ? m_strPatternSuffix
                        : op.suffix == TextOp::FocusPatternSuffix ? m_strFocusPatternSuffix
                                                                  : m_strSheetName;
            }
            // Paragraphs are kept in m_strText2, apart from m_strText, so drawing titles and body
            // texts does not disturb the status text that a later kCurrent line repeats.
            m_strText2 = text;
            if (op.bottom)
                DrawTextRect({op.left, op.top, op.right, op.bottom}, m_strText2, op.align, font, dc, op.transparent,
                             op.measure, false);
            else
                DrawTextBox(op.top, op.left, op.right, m_strText2, op.align, font, dc, op.transparent, op.measure,
                            false);
            break;
        }
        case TextOp::Status: {
            if (op.ids[0] > 0)
                m_strText = Text(op.ids[0]);
            else if (op.ids[0] < 0)
                m_strText.clear();
            // The left and right members work as insets: positive values narrow the status box
            // from both sides.
            const bool byLine = op.top == 0;
            const int top = byLine ? StatusLineTop(step, op.value, m_iStatusTop) : op.top;
            const int left = byLine ? kStatusLeft + m_iStatusLeft : op.left;
            const int right = byLine ? kStatusRight - m_iStatusRight : op.right;
            DrawTextBox(top, left, right, m_strText, 0, font, dc, true, op.measure, false);
            break;
        }
        case TextOp::StepList:
            DrawStepList(dc);
            break;
        case TextOp::QuickList:
            DrawQuickList(dc);
            break;
        case TextOp::LightProfileLabels: {
            const CPageTextLayout::Box& sel = m_Layout.colorSelector;
            DrawTextBox(sel.y + 12, sel.x, sel.x + sel.width, Text(6405), 1, 25, dc, true, false, false);
            auto label = [&](const CPageTextLayout::Box& box) {
                // The label starts one box height in from the left, leaving a square free there. A
                // box at x 300, y 400, 120 wide and 30 high gets its text from 330 to 420 with top
                // 400 + 15 - 12 = 403, about centred for a font of 25.
                DrawTextBox(box.y + box.height / 2 - 12, box.x + box.height, box.x + box.width, box.text, 0, 25, dc,
                            true, false, false);
            };
            for (const auto& box : m_Layout.colorBoxes)
                label(box);
            for (const auto& box : m_Layout.optionBoxes)
                if (box.shown)
                    label(box);
            break;
        }
        case TextOp::ScanWidthLabels: {
            const CTextRect& scale = m_Layout.scanWidthScale;
            // Centres the 12 pixel text on the scale by going up half its height: a scale from 200
            // to 240 gives 200 + 20 - 6 = 214. The two labels fill the space between the scale and
            // the main area's edges.
            const int top = scale.top + (scale.bottom - scale.top) / 2 - 6;
            DrawTextBox(top, m_Layout.mainArea.left, scale.left, Text(6293), 1, 12, dc, true, false, false);
            DrawTextBox(top, scale.right, m_Layout.mainArea.right, Text(6292), 1, 12, dc, true, false, false);
            break;
        }
        case TextOp::Elapsed:
            // Nothing fills the elapsed text: an empty opaque box.
            DrawTextBox(op.top, m_rcMeasured.right + 5, op.right, m_szElapsed, 0, font, dc, false, false, false);
            break;
        case TextOp::SetLastLine:
            m_iLastLine = op.value;
            break;
        }
    }
}

}  // namespace lensguide
