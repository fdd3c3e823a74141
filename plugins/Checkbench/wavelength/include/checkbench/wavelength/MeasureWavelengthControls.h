// The wavelength dialog's two owner-drawn views of a measurement: the
// spectrum control draws the four display curves of the last measurement
// with the peak marks and the wavelength under the mouse; the result control
// writes the peaks, the bin test and the bin name and puts the module's
// values on the clipboard once per finished module. Both draw on the
// dialog's thread and read the test only while its done flag is set, that is
// after the measurement thread has ended.
#pragma once
#include <memory>
#include <string>

#include "controls/BasicTestControl.h"

namespace qln::optotune {
class CDrawLPF;
}

namespace qln::checkbench {

class CMeasureWavelength_Test;

class CMeasureWavelengthControl : public controls::CBasicTestControl {
public:
    explicit CMeasureWavelengthControl(QWidget* parent = nullptr);
    ~CMeasureWavelengthControl() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnRButtonDown(unsigned buttons, QPoint point) override;
    void OnMouseMove(unsigned buttons, QPoint point) override;
    // A double click is not a second single click here.
    void OnLButtonDblClk(unsigned buttons, QPoint point) override;

    // The text drawn at the top for the pixel under the mouse (empty: none).
    std::string MouseText() const;

    CMeasureWavelength_Test* m_pTest = nullptr;
    std::unique_ptr<optotune::CDrawLPF> m_pDrawLPF;
    int m_iMousePixel = -1;

private:
    bool InsideCurves(QPoint point) const;
};

class CMeasureWavelength_Result_Control : public controls::CBasicTestControl {
public:
    explicit CMeasureWavelength_Result_Control(QWidget* parent = nullptr);

    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;

    // "<serial>\t<blue>\t<green>\t<red> ", peaks as "%4.2f".
    static std::string ClipboardText(const CMeasureWavelength_Test& test);

    CMeasureWavelength_Test* m_pTest = nullptr;

private:
    // The measurement whose values are on the clipboard (0: none).
    int m_iCopiedMeasurement = 0;
};

}  // namespace qln::checkbench
