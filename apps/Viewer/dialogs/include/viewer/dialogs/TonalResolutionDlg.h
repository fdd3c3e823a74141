// "Tonal Resolution" (147): a tonal resolution file's results, computed
// again from its patch sums, in three plots (best fit, difference, dynamic
// range) and as a text summary; printed on two pages and saved again.
#pragma once
#include <QDialog>

#include <string>

#include "optotune/controls/ScrollTextControl.h"
#include "optotune/controls/SymbolTestControl.h"
#include "viewer/TonalResolution.h"
#include "viewer/dialogs/ViewerDlg.h"

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace qln::viewer {

// What the plot shows is steered by public fields. Assigning one does not repaint by itself, so
// code that changes a field also has to ask for the redraw.
class CTonalResolution_Control : public optotune::CSymbolTestControl {
public:
    // Unscoped and based on int, so a view goes into m_iView without a cast.
    enum View : int { kBestFit = 0, kDifference = 1, kDynamicRange = 2 };
    explicit CTonalResolution_Control(QWidget* parent = nullptr);
    ~CTonalResolution_Control() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    // Page 0 the texts, page 1 the three views.
    void PrintContent(QPainter* dc, int page) override;

    // Null at first. A plain pointer keeps nothing alive, so the result must last as long as the
    // control may draw or print from it.
    CTonalResolution* m_pTonal = nullptr;
    bool m_bRed = true;
    bool m_bGreen = true;
    bool m_bBlue = true;
    bool m_bBestFit = true;
    bool m_bSimpleRGB = false;
    bool m_bMarkPoints = false;
    int m_iView = kBestFit;

private:
    void DrawBestFit(QPainter& dc, int width, int height, bool data);
    void DrawDifference(QPainter& dc, int width, int height, bool data);
    void DrawDynamicRange(QPainter& dc, int width, int height, bool data);
    void DrawLabels(QPainter& dc, int width, int height, const char* yLabel, const char* title);
    void PrintTexts(QPainter& dc);
    void PrintViews(QPainter& dc);
};

class CTonalResolutionDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 147;
    // The path may be null, its default, and has to be tested before a std::string is made from
    // it.
    explicit CTonalResolutionDialog(QWidget* parent = nullptr, const char* path = nullptr);
    ~CTonalResolutionDialog() override;

    void OnInitDialog();
    void OnLoad();
    void OnSave();
    void OnPrint();
    void OnViewChanged();
    void OnBoxChanged();
    void OnViewText();

    CTonalResolution& Result() { return m_result; }
    CTonalResolution_Control* Plot() const { return m_pPlot; }
    optotune::CScrollTextControl* TextControl() const { return m_pText; }
    QScrollBar* TextScrollBar() const { return m_pTextBar; }
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // lookup can return each kind.
    QAbstractButton* Control(int id) const;
    const std::string& Path() const { return m_szPath; }
    // The name Save proposes.
    std::string DefaultSaveName() const;

private:
    std::string m_szPath;
    std::string m_loadedPath;
    // Held by value and so destroyed before the QDialog base deletes the child widgets; a child
    // plot must not reach for it during that teardown.
    CTonalResolution m_result;
    CTonalResolution_Control* m_pPlot = nullptr;
    optotune::CScrollTextControl* m_pText = nullptr;
    QScrollBar* m_pTextBar = nullptr;
    QPushButton* m_pSave = nullptr;
};

void RegisterTonalResolutionDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
