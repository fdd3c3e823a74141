// The on-screen keyboard of the 593 oscilloscope dialog: a full keyboard
// (layout 0), a numeric keypad (layout 1) or a panel map of the camera
// overlaps and five buttons (layout 2). Keys type into the owner's target
// edit; Enter and the panel's clicks go to the owner's notification
// callback ("ENTER", "SBID %d"). It prints as a picture of itself under the
// owner's header lines.
#pragma once
#include <QLineEdit>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "optotune/controls/KeyboardMath.h"
#include "optotune/controls/SymbolTestControl.h"

namespace qln::optotune {

class KeyboardKey {
public:
    // Text centred at ((left + right) / 2 + 1, top + fontHeight / 2 + 1) and
    // the key's outline, in the painter's pen.
    void Draw(QPainter* dc, int fontHeight) const;

    std::string m_strText;
    // left, top inclusive; right, bottom exclusive for clicks.
    controls::GdiRect m_rcKey{0, 0, 0, 0};
    // The key's group switch when the keys were laid out: drawn or not; an
    // invisible key still takes clicks where it lies.
    bool m_bVisible = false;
};

// A line between two points in panel units, each coordinate times its unit
// and truncated.
void DrawScaledLine(double x1, double y1, double x2, double y2, QPainter* dc, double unitX, double unitY);

class C593_Keyboard_Control : public CSymbolTestControl {
public:
    using NotifyCallback = std::function<void(const std::string&)>;
    static constexpr int kMaxKeys = 300;

    explicit C593_Keyboard_Control(QWidget* parent = nullptr);
    ~C593_Keyboard_Control() override;

    // Stores the callback unless it is empty (an empty one keeps the old); true.
    bool SetNotify(NotifyCallback callback);
    // Enables or disables every panel area and redraws.
    void SetPanelEnabled(bool enabled);
    // The highlighted camera-pair area: GH, FG, EF, DE, CD, BC, else AB.
    int GetSelectedPair() const;
    // The values of AB, BC, CD, DE, EF, FG and GH in this order.
    void GetPairValues(int32_t* values) const;

    bool DrawTest(QPainter* dc, int width, int height) override;
    virtual bool DrawPanelMap(QPainter* dc, int width, int height);
    void OnLButtonUp(unsigned flags, QPoint point) override;
    void PrintContent(QPainter* dc, int copyIndex) override;

    int KeyCount() const { return m_iKeyCount; }
    const KeyboardKey* Key(int index) const;

    int32_t m_iLayout = kFullKeyboard;
    std::array<std::unique_ptr<KeyboardKey>, kMaxKeys> m_apKeys;
    int32_t m_iKeyCount = 0;
    int32_t m_iMaxKeys = kMaxKeys;
    bool m_bPanelBuilt = false;
    std::array<PanelArea, kPanelAreas> m_aAreas;
    int32_t m_iAreaCount = 0;
    double m_dUnitX = 10.0;
    double m_dUnitY = 10.0;
    bool m_bShowDigits = false;
    bool m_bShowLetters = false;
    bool m_bShowSigns = false;
    bool m_bShowDelete = false;
    bool m_bShowSpace = false;
    bool m_bShowStar = false;
    bool m_bShowEnter = false;
    bool m_bShowCaps = false;
    bool m_bUpperCase = true;
    int32_t m_iCapsKey = -1;
    int32_t m_iDeleteKey = -1;
    int32_t m_iEnterKey = -1;
    int32_t m_iSpaceKey = -1;
    // The owner's edit field (not owned; null when none, and null again when
    // its owner deletes it).
    QPointer<QLineEdit> m_pTargetEdit;
    NotifyCallback m_pfnNotify;

private:
    void LayOutKeys(int w, int h);
    bool GroupShown(KeyGroup group) const;
    void KeyClick(QPoint point);
    void PanelClick(QPoint point);
    void Notify(const std::string& text);
    // Appends text, or drops the last character, in the target edit.
    void EditTarget(const QString& append, bool del);
};

}  // namespace qln::optotune
