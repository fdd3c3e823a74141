// Two small controls of the camera adjustment dialogs: the time since the
// camera alignment tool opened as hours, minutes and seconds (driven by a
// 100 ms timer), and the scan width of the camera under adjustment on a
// vertical red-green-red gauge with its centring on a horizontal one below.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "optotune/controls/DrawGauges.h"
#include "optotune/controls/ResultControlMath.h"

namespace qln::optotune {

class CElapsed_Control : public CBasicTestControl {
public:
    // Milliseconds that wrap at 32 bits, as the platform's tick counter does.
    using TickSource = std::function<uint32_t()>;

    explicit CElapsed_Control(QWidget* parent = nullptr);
    ~CElapsed_Control() override;

    // Clears the time, takes the start tick and starts the 100 ms timer (a
    // timer the control started before is replaced).
    void Start();
    // Ends the timer when one runs.
    void Stop();
    // Clears the time and takes the start tick; a running timer goes on
    // ticking, but the display no longer follows it.
    void Reset();
    void OnTimer(int timerId) override;
    bool DrawTest(QPainter* dc, int width, int height) override;

    // Where the ticks come from (empty: the platform's monotonic clock).
    void SetTickSource(TickSource source);
    uint32_t Now() const;

    uint32_t m_dwStartTick = 0;
    int m_iHours = 0;
    int m_iMinutes = 0;
    int m_iSeconds = 0;
    // The id of the running timer as Qt gave it; 0 when none runs for the
    // display (never started, stopped, reset, or the start failed).
    int m_nTimer = 0;

private:
    TickSource m_tickSource;
    // The last timer this control started and has not killed (Reset leaves
    // it running); the next Start replaces it.
    int m_iStartedTimer = 0;
};

class CWidthCenter_Control : public CBasicTestControl {
public:
    explicit CWidthCenter_Control(QWidget* parent = nullptr);
    ~CWidthCenter_Control() override;

    // Stores the window, full scale and mark of both gauges and redraws
    // (unless `redraw` is false: an owner that draws at its own frames calls
    // Redraw then). The owner sets the validity flags first.
    void SetValues(double widthWindow, double widthFull, double widthMark, double centreWindow, double centreFull,
                   double centreMark, bool redraw = true);
    bool DrawTest(QPainter* dc, int width, int height) override;

    // One item draws both gauges (null until the first draw).
    std::unique_ptr<CDrawRedGreenRedRect> m_pGauge;
    // A gauge without a valid value is drawn grey and without its mark.
    bool m_bCentreValid = false;
    bool m_bWidthValid = false;
    double m_dWidthWindow = 1.0;
    double m_dWidthFull = 100.0;
    double m_dWidthMark = 0.0;
    double m_dCentreWindow = 1.9;
    double m_dCentreFull = 100.0;
    double m_dCentreMark = 0.0;
};

}  // namespace qln::optotune
