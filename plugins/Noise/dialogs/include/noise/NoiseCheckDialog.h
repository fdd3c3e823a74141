// The noise test dialogs: "Noise Test" (template 346), which the item's Run
// opens, and its 593 form "Noise test" (template 5346) with larger controls
// and the DPI mode buttons, which RunDirect opens. 50 ms after the dialog
// appears the scanner is adjusted, the strip scanned and the selected
// colour's profile plotted; the technician then changes colour and unit,
// zooms, scrolls, saves, prints, loads a noise file into the viewer and
// rescans. Whichever way the dialog closes, the scanner's working colour
// matrices are the stored ones again.
#pragma once
#include <QDialog>

#include <string>

#include "noise/NoiseTest.h"
#include "pictures/Picture.h"

class CScanner;
class QLabel;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QScrollBar;

namespace noise {

class CNoiseTestControl;
class AdjustOwner;

inline constexpr char kUnitKey[] = "Unit";
inline constexpr char kUnitSection[] = "Miscellaneous";
inline constexpr int kStartTimerMs = 50;

class CNoiseCheck_SM_Dialog : public QDialog {
public:
    explicit CNoiseCheck_SM_Dialog(QWidget* parent = nullptr);
    ~CNoiseCheck_SM_Dialog() override;

    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    // Runs the dialog modally; the matrices are restored when it has closed.
    int DoModal();

    // Members in the order of the dialog's record.
    CNoiseTestControl* m_pPlot = nullptr;
    CScanner* m_pScanner = nullptr;  // not owned
    CPicture m_Picture;
    CNoiseTest m_NoiseTest;
    int m_iStartTimer = 0;
    bool m_bPainted = false;
    char m_szText[262] = {};
    std::string m_strLoaded;
    int m_iInitWidth = 0, m_iInitHeight = 0;
    int m_iPlotRightMargin = 0, m_iPlotBottomMargin = 0;
    int m_iBarRightMargin = 0, m_iBarBottomMargin = 0, m_iBarHeight = 0;
    std::string m_strDate;

    virtual void OnInitDialog();
    void OnTimer(int id);
    void RunNoiseTest();
    // False when the technician cancelled there (the dialog is closing).
    bool AdjustQ8();
    void ShowSelectedColour();
    void WriteUnitSetting();

    void OnColour(int colour);
    void OnUnit(int unit);
    void OnZoomAll();
    virtual void OnRescan();
    void OnSave();
    void OnLoad();
    void OnPrint();
    // Exit, Esc and the close box.
    virtual void OnCancel();
    void OnLButtonDown(QPoint point);
    void OnRButtonDown(QPoint point);
    virtual void OnMouseMove(QPoint point);
    void OnHScroll(int code);
    void OnSize(int width, int height);

    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    QRadioButton* Radio(int id) const;
    QLabel* Label(int id) const;
    QScrollBar* ScrollBar() const { return m_pBar; }
    bool Is593() const { return m_b593; }
    bool Running() const { return m_bRunning; }

    void reject() override;

protected:
    CNoiseCheck_SM_Dialog(bool form593, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SetRunButtonsEnabled(bool enabled);
    // The window's own close (CDialog::OnCancel).
    void CloseDialog();

private:
    void Build();
    void ReadUnitSetting();

    bool m_b593 = false;
    bool m_bRunning = false;
    QScrollBar* m_pBar = nullptr;
};

class C593_NoiseCheck_SM_Dialog : public CNoiseCheck_SM_Dialog {
public:
    explicit C593_NoiseCheck_SM_Dialog(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void OnRescan() override;
    void OnCancel() override;
    void OnMouseMove(QPoint point) override;
    // "Use 0", "Use 1" and "Use 2": the checked button's DPI mode.
    void OnUseMode();
};

}  // namespace noise
