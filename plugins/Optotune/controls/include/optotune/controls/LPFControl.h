// The light profile control (up to 100 profiles of one scan line, or a
// history of values with zoom) and the vertical "Scan Width" gauge.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "optotune/controls/DrawGauges.h"
#include "optotune/controls/DrawInteractive.h"
#include "optotune/controls/DrawLightProfile.h"

namespace qln::optotune {

class CLPFControl : public CBasicTestControl {
public:
    static constexpr int kSlots = 100;
    explicit CLPFControl(QWidget* parent = nullptr);
    ~CLPFControl() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnRButtonDown(unsigned flags, QPoint point) override;

    void SetProfileLength(int length);
    // A slot outside 0..99 is refused (false, nothing stored). No redraw.
    bool SetProfile(int slot, const uint8_t* values, COLORREF colour);
    int GetProfileLength() const { return m_iProfileLength; }

    std::array<const uint8_t*, kSlots> m_apProfile{};
    std::array<COLORREF, kSlots> m_acrProfile{};
    std::unique_ptr<CDrawLPF> m_pDrawLPF;
    std::unique_ptr<CDrawHistory> m_pDrawHistory;
    int m_iViewCentre = -1;
    int m_iZoom = 1;
    bool m_bHistoryMode = false;
    int m_iProfileLength = -1;
};

class CRedGreenRedControl : public CBasicTestControl {
public:
    explicit CRedGreenRedControl(QWidget* parent = nullptr);
    ~CRedGreenRedControl() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    void SetValues(double window, double fullScale, double mark);

    std::unique_ptr<CDrawRedGreenRedRect> m_pGauge;
    double m_dWindow = 1.0;
    double m_dFullScale = 100.0;
    double m_dMark = 0.0;
};

}  // namespace qln::optotune
