// The dialogs of "53. CIS Match Test" (resource 10503) and "54. IT8 Match
// Test" (resource 10504) and their result controls. A dialog works on its
// engine (never on the host's pointers): Do Test scans and measures, the
// control draws the result, Save Sheet writes the sheet to print into the
// suite's data folder and shows it in the file manager. The dialog stays
// open for further tests until Cancel.
#pragma once
#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "checkbench/match/CisMatchTest.h"
#include "checkbench/match/It8MatchTest.h"
#include "controls/BasicTestControl.h"
#include "errors/QlnResult.h"
#include "optotune/controls/DrawInteractive.h"

class QCheckBox;
class QPushButton;

namespace qln::checkbench {

// The rectangle of a patch box of the CIS control: left, top, right, bottom.
struct MatchBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(QPoint p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
};

class CCISMatch_Control : public controls::CBasicTestControl {
public:
    enum View { kDiff = 0, kLpf = 1, kLine = 2 };

    explicit CCISMatch_Control(QWidget* parent = nullptr);
    ~CCISMatch_Control() override;

    void SetTest(CCIS_Match_Test* test) { m_pTest = test; }
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnLButtonUp(unsigned buttons, QPoint point) override;

    int SelectedView() const;
    void SelectView(int view);
    // -1: all patches.
    int SelectedPatch() const { return m_iPatch; }
    void SelectPatch(int patch);
    optotune::CDrawSelectRGB& ChannelSelector() { return m_SelectRGB; }
    // Box 0 is "All", box p + 1 patch p (as last drawn).
    const std::vector<MatchBox>& PatchBoxes() const { return m_Boxes; }
    // The bars of the last "Diff" drawing (tests count them).
    int BarsDrawn() const { return m_iBars; }

private:
    CCIS_Match_Test* m_pTest = nullptr;
    optotune::CDrawSelectRGB m_SelectRGB{this};
    optotune::CDrawSelecter m_SelectView{this};
    int m_iPatch = -1;
    std::vector<MatchBox> m_Boxes;
    int m_iBars = 0;
};

class CIT8Match_Control : public controls::CBasicTestControl {
public:
    enum View { kScan = 0, kDiff = 1, kCorr = 2 };

    explicit CIT8Match_Control(QWidget* parent = nullptr);
    ~CIT8Match_Control() override;

    void SetTest(CIT8_Match_Test* test);
    // The camera selector preset to the engine's found flags, "Ref" on.
    void PresetCameras();
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;

    int SelectedView() const;
    void SelectView(int view);
    int CameraCount() const;
    optotune::CDrawSelecterAll& CameraSelector() { return m_SelectCamera; }
    optotune::CDrawSelectRGB& ChannelSelector() { return m_SelectRGB; }
    // The points of the last drawing's curves (tests count them).
    int PointsDrawn() const { return m_iPoints; }

private:
    CIT8_Match_Test* m_pTest = nullptr;
    optotune::CDrawSelectRGB m_SelectRGB{this};
    optotune::CDrawSelecter m_SelectView{this};
    optotune::CDrawSelecterAll m_SelectCamera{this};
    int m_iPoints = 0;
};

// What the two dialogs share: the buttons, the check boxes and the handlers.
class CMatchTestDialog : public QDialog {
public:
    static constexpr int kDoTestId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kLiveGrayId = 8012;
    static constexpr int kLoadScanId = 8013;
    static constexpr int kSaveSheetId = 8016;
    static constexpr int kReDrawId = 8018;

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();
    void OnDoTest();
    // The sheet's file (in the data folder), or empty when it could not be made.
    std::string OnSaveSheet();
    void OnReDraw();

    QPushButton* Button(int id) const;
    QCheckBox* CheckBox(int id) const;
    controls::CBasicTestControl& Control() { return *m_pControl; }

protected:
    struct Parts {
        int dialogId;
        const char* title;
        int controlId;
        const char* sheetName;
        bool* liveGray;
        bool* loadScan;
        std::function<void()> doTest;
        std::function<bool(CPicture&)> drawSheet;
        std::function<void()> initControl;
    };
    CMatchTestDialog(controls::CBasicTestControl* control, QWidget* parent);
    void Build(Parts parts);

private:
    Parts m_parts{};
    controls::CBasicTestControl* m_pControl;
    QPushButton* m_pDoTest = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pSaveSheet = nullptr;
    QPushButton* m_pReDraw = nullptr;
    QCheckBox* m_pLiveGray = nullptr;
    QCheckBox* m_pLoadScan = nullptr;
};

class CCIS_Match_Test_Dialog : public CMatchTestDialog {
public:
    static constexpr int kDialogId = 10503;
    static constexpr int kControlId = 8017;
    CCIS_Match_Test_Dialog(CCIS_Match_Test& test, QWidget* parent = nullptr);
    CCISMatch_Control& MatchControl() { return *m_pMatch; }

private:
    CCIS_Match_Test& m_test;
    CCISMatch_Control* m_pMatch;
};

class CIT8_Match_Test_Dialog : public CMatchTestDialog {
public:
    static constexpr int kDialogId = 10504;
    static constexpr int kControlId = 8019;
    CIT8_Match_Test_Dialog(CIT8_Match_Test& test, QWidget* parent = nullptr);
    CIT8Match_Control& MatchControl() { return *m_pMatch; }

private:
    CIT8_Match_Test& m_test;
    CIT8Match_Control* m_pMatch;
};

}  // namespace qln::checkbench
