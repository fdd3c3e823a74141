// A long list of text lines in a fixed font with an attached vertical scroll
// bar: a plain text split into lines, or a result list whose lines carry a
// colour and a tick or cross mark. It prints its lines on one page.
#pragma once
#include "optotune/controls/DrawItem.h"
#include "optotune/controls/TestControlMath.h"

class QPrinter;
class QScrollBar;

namespace qln::optotune {

class CScrollTextControl : public CBasicTestControl {
public:
    explicit CScrollTextControl(QWidget* parent = nullptr);
    ~CScrollTextControl() override;

    void PrintContent(QPainter* dc, int copyIndex) override;
    bool DrawTest(QPainter* dc, int width, int height) override;

    void SetText(const char* text);
    void AddLine(const char* text, COLORREF colour, int mark, bool scrollToEnd);
    void AddColumns(const char* left, const char* right, int columnWidth, COLORREF colour, int mark,
                    bool scrollToEnd);
    void ClearLines();
    void AttachScrollBar(QScrollBar* bar);
    void PlaceScrollBar();
    void UpdateScrollBar();
    void ScrollToEnd();
    // A scroll code of the bar (SB_LINEUP ...) and the thumb position.
    void Scroll(int code, int thumb);
    // Asks for a printer (cancel: nothing printed) and prints the lines.
    void PrintText();
    bool PrintDocument(QPrinter& printer);

    int LineCount() const { return m_Lines.Count(); }
    const CTextLines& Lines() const { return m_Lines; }
    bool Marked() const { return m_Lines.Marked(); }

    QScrollBar* m_pScrollBar = nullptr;
    int m_iTextHeight = 11;
    int m_iScrollPos = 0;
    int m_iTotalHeight = 0;
    bool m_bAutoRedraw = true;

private:
    void Changed();
    void Refresh();
    CTextLines m_Lines;
};

// Sends the bar's actions to the control's Scroll with the bar's codes.
void ForwardScrollBar(QScrollBar* bar, CScrollTextControl* control);

}  // namespace qln::optotune
