// The drawing host of the check dialogs: a control that shows one task
// drawing item (a picture, a coloured text list, a slider) on its memory
// surface and passes it the mouse and the dialog's scroll messages, and the
// plug-in's own items, the text list and the slider. All of it runs on the
// dialog's thread.
#pragma once
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "dialogs/DrawTaskBase.h"

class QImage;
class QScrollBar;

namespace qln::checkbench {

using qln::worker::CDrawSurface;
using qln::worker::CDrawTaskBase;
using qln::worker::DrawColour;

// The mouse buttons held, one word for every drawing control of the process:
// bit 0 the left button, bit 1 the right one.
inline constexpr uint32_t kMouseLeftDown = 0x1;
inline constexpr uint32_t kMouseRightDown = 0x2;
uint32_t DrawControlMouseFlags();

// The colour the check dialogs' items fill with (the button face).
inline constexpr DrawColour kButtonFace = 0xF0F0F0;
inline constexpr DrawColour kButtonShadow = 0xA0A0A0;
inline constexpr DrawColour kButtonHighlight = 0xFFFFFF;
inline constexpr DrawColour kDarkShadow = 0x696969;

class CDrawControle : public QWidget {
public:
    explicit CDrawControle(QWidget* parent = nullptr);
    ~CDrawControle() override;

    // Once: takes the client size (less one pixel each way) for the surface
    // and the item, resets the item and draws. Later calls do nothing.
    void InitControl();
    // The item (not owned; null: none). An item gets the view size and is
    // drawn; a null item leaves the picture as it is until the next redraw.
    void SetDrawItem(CDrawTaskBase* item);
    CDrawTaskBase* GetDrawItem() const { return m_pItem; }
    // White surface, the default font (20 pixels, "Courier New") when none
    // is set, the black pen, then the item; false before InitControl.
    bool Redraw();
    // The dialog's scroll messages: passed to the item when they come from
    // its own bar.
    void OnHScrollItem(QScrollBar* from, int code);
    void OnVScrollItem(QScrollBar* from, int code);

    bool IsInitialised() const { return m_bInitialised; }
    CDrawSurface& Surface() { return m_surface; }
    // What the control shows (its memory surface); null before the first redraw.
    const QImage* Picture() const { return m_surface.memory.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Redraws when the item asked for it during the call before.
    void RedrawWhenChanged();

    CDrawSurface m_surface;
    CDrawTaskBase* m_pItem = nullptr;
    bool m_bInitialised = false;
};

// Coloured text lines, one under the other (the USB 3 check's progress).
class CDrawSimpleTextView : public CDrawTaskBase {
public:
    static constexpr int kCapacity = 100;

    CDrawSimpleTextView();
    // Appended while fewer than kCapacity - 1 lines are held; a redraw is
    // asked for in any case.
    void AddLine(const std::string& text, DrawColour colour);
    // The last line replaced (with none, the text becomes the first) while
    // fewer than kCapacity - 1 lines are held; a redraw is asked for in any case.
    void ReplaceLastLine(const std::string& text, DrawColour colour);
    void Clear();
    void Reset() override { Clear(); }
    void Draw(CDrawSurface& surface) override;

    int LineCount() const { return m_iCount; }
    const std::string& Line(int i) const { return m_texts.at(static_cast<std::size_t>(i)); }
    DrawColour Colour(int i) const { return m_colours.at(static_cast<std::size_t>(i)); }

private:
    int m_iCount = 0;
    std::array<std::string, kCapacity> m_texts;
    std::array<DrawColour, kCapacity> m_colours{};
    CDrawSurface* m_pSurface = nullptr;
};

// A horizontal slider over minimum .. maximum with ticks, a knob and the
// value in a box at the right; a click or a drag in the knob range moves it.
class CDrawHorizontalSlider : public CDrawTaskBase {
public:
    static constexpr int kLeft = 25;        // the knob range's left x
    static constexpr int kRightMargin = 60; // its right x is the width less this
    static constexpr std::size_t kFormatMax = 39;

    CDrawHorizontalSlider();
    // The value's printf form: one conversion of a double (f, e, g) with
    // flags, width and precision, at most 39 characters; any other text is
    // refused (false) and the form kept.
    bool SetFormat(const std::string& format);
    void Draw(CDrawSurface& surface) override;
    void OnLButtonDown(uint32_t flags, int x, int y) override;
    void OnLButtonUp(uint32_t flags, int x, int y) override;
    void OnMouseMove(uint32_t flags, int x, int y) override;

    // The value text as the box shows it.
    std::string ValueText() const;

    double m_dMinimum = 0.0;
    double m_dMaximum = 255.0;
    double m_dValue = 180.0;
    double m_dTick = 20.0;
    std::string m_strFormat = "%.1f";
    int32_t m_iKnobLeft = -1;
    int32_t m_iKnobRight = -1;
    double m_dPixelsPerUnit = -1.0;
    bool m_bDragging = false;

private:
    // The value for a point in the knob range, and the redraw request.
    void MoveTo(uint32_t flags, int x, int y);
    CDrawSurface* m_pSurface = nullptr;
};

}  // namespace qln::checkbench
