// The on-screen keypad of the 593 stitching dialog: 14 drawn keys on a grid
// of 12 x 18 units that select a stitch area, show and step the seven stitch
// values or the seven vertical alignment values, and ask for a rescan, the
// marker or the zoom. Every accepted press goes to the owner's callback as
// "SBID %d" with the key's number.
//
// The keys' shapes, hit test and arrows are the oscilloscope keypad's panel
// map (optotune/controls/KeyboardMath.h): the same keypad, other labels.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "optotune/controls/KeyboardMath.h"
#include "optotune/controls/SymbolTestControl.h"

namespace stitch {

class C593_Stitch_Keyboard_Control : public qln::optotune::CSymbolTestControl {
public:
    using Callback = std::function<void(const std::string&)>;
    static constexpr int kKeys = 14;
    enum Key : int {
        kAlignmentValues = 0,
        kStitchValues = 1,
        kKeyBC = 2,
        kKeyCD = 3,
        kKeyDE = 4,
        kKeyAB = 5,
        kValueUp = 6,
        kValueDown = 7,
        kKeyEF = 8,
        kKeyGH = 9,
        kRescan = 10,
        kKeyFG = 11,
        kToggleMarker = 12,
        kToggleZoom = 13,
    };
    // The keys of the seven values AB, BC, CD, DE, EF, FG, GH.
    static constexpr std::array<int, 7> kValueKeys{kKeyAB, kKeyBC, kKeyCD, kKeyDE, kKeyEF, kKeyFG, kKeyGH};

    explicit C593_Stitch_Keyboard_Control(QWidget* parent = nullptr);

    // Stored when not empty.
    void SetCallback(Callback callback);
    // The set being shown (the stitch set while "Stitch Values" is
    // selected, else elements 1-7 of the alignment set) into the pair keys.
    void ShowValues();
    // The pair keys' shown values back into the set being shown.
    void SaveShownValues();
    // Keys 6, 7 and 10 active or not.
    void SetEnabled(bool active);
    // The pair keys of the cameras a scanner has exist (BC from 3 cameras
    // ... GH from 8); the others show nothing and take no press.
    void SetCameraCount(int cameras);
    // 0 (AB) to 6 (GH) for the selected pair key, -1 when none is.
    int SelectedArea() const;
    bool StitchSetShown() const;

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonUp(unsigned flags, QPoint point) override;

    // The key a point lies on (active or not), -1 for none.
    int KeyAt(QPoint point);
    // Key n's record (built when needed); n outside 0-13 gives key 0's.
    qln::optotune::PanelArea& KeyRecord(int n);
    // The label position of key n in pixels at the current units.
    QPoint LabelPoint(int n);

    // The stitch values of AB .. GH.
    std::array<int, 7> m_aiStitchSet{};
    // Element 0: camera A's position; 1-7: cameras B-H relative to their
    // left neighbour (the keypad edits these).
    std::array<int, 8> m_aiAlignmentSet{};
    int m_iKeyCount = 0;
    bool m_bBuilt = false;
    double m_dUnitX = 10.0;
    double m_dUnitY = 10.0;
    qln::controls::COLORREF m_crFace;

private:
    // The keys as on the first drawing; every later call keeps them.
    void Build();
    void Report(int key);

    // m_bHighlighted: selected; m_bEnabled: active; m_bShowLabel: the key
    // exists on this scanner.
    std::array<qln::optotune::PanelArea, kKeys> m_keys;
    Callback m_callback;
};

}  // namespace stitch
