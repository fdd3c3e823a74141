// "Software Oscilloscope" (dialog 582) of the Viewer: a stored oscilloscope
// or MTF recording drawn three times (an overview of the line and two detail
// views on the current camera's segment), with colour and camera buttons,
// four detail modes, playback of a recording line by line, the camera
// adjustment view (width and centre of each camera) for later scanners, the
// focus view of the factory stations, printing, and, for an unpacked raw
// dump, browsing its "Oscil_*.con" files. Not the live dialog of the
// camera-adjustment plug-in.
#pragma once
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/LPFControle.h"
#include "viewer/OscilloscopeFile.h"
#include "viewer/OfflineScanners.h"
#include "viewer/dialogs/ViewerDlg.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QAction;
class C3X;
class CContScan;
class CFocusTest;

namespace qln::optotune {
class CWidthCenter_Control;
}
namespace qln::worker {
struct CameraAdjustmentParamRecord;
}

namespace qln::viewer {

// Window timer 1 of the playback; tests give a manual one and fire it.
class IOscTimer {
public:
    virtual ~IOscTimer() = default;
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
};

class COscilloscope_Dialog : public QDialog {
    Q_OBJECT
public:
    enum class DetailMode { Normal, CameraBorder, SegmentEdges, MarkedEdges };

    explicit COscilloscope_Dialog(const ViewerRegistry* registry = nullptr, QWidget* parent = nullptr);
    ~COscilloscope_Dialog() override;

    void SetFilePath(const std::string& path);
    // Browses the unpacked dump in this folder instead of one file.
    void SetDumpFolder(const std::string& folder);

    void OnInitDialog();
    bool ReadFile();
    void FitDialog();
    void PrepareCameraAdjustment();
    void SetCameraSegments();
    void ShowCurrentLine();
    void ShowCamera();
    void ShowCameraWidth();
    void ArrangeViews(bool cameraAdjustment);
    void ListFolderFiles();
    void OpenListedFile(int index);
    void UpdateColorButtons();

    // Handlers of the controls (also the tests' way in).
    void OnColour(int colour);
    void OnCamera(int camera);
    void OnDetailMode(DetailMode mode);
    void OnTimer(int id);
    void OnShowFocus();
    void OnChange();
    void OnLoad();
    void OnZoomAll();
    void OnPrint();
    void OnCommand(int command);
    void FillPrintLines();
    void OnMouseMove(const QPoint& point);
    void OnLeftButtonDown(const QPoint& point);
    void OnRightButtonDown(const QPoint& point);

    // Seams.
    void SetTimer(IOscTimer* timer) { m_timer = timer; }
    void SetFactoryIniSource(std::function<bool()> source) { m_factoryIni = std::move(source); }
    // The choice of "Change" (an index of the list, -1 none); null: the selection list dialog.
    void SetChoiceSource(std::function<int(const std::vector<std::string>&)> source) { m_choice = std::move(source); }
    // The folder of "CameraWidth.csv" (empty: the analysis's own folder).
    void SetCsvFolder(std::string folder) { m_csvFolder = std::move(folder); }

    // State for the tests and the benchmark.
    const OscilloscopeRecording& Recording() const { return m_rec; }
    bool HasRecording() const { return m_hasRecording; }
    int LineCount() const { return m_iLineCount; }
    int CurrentLine() const { return m_iCurrentLine; }
    int Pause() const { return m_iPause; }
    int TimerId() const { return m_iTimerId; }
    int ShownColour() const { return m_iShownColour; }
    int CurrentCamera() const { return m_iCurrentCamera; }
    bool Shown() const { return m_bShown; }
    bool CameraAdjustmentAvailable() const { return m_bCameraAdjustAvailable; }
    bool CameraAdjustmentOn() const { return m_bCameraAdjustOn; }
    bool FocusObjectsMade() const { return m_pFocus != nullptr; }
    const std::vector<OscilloscopeFileEntry>& FileList() const { return m_files; }
    const std::string& FilePath() const { return m_path; }
    C3X& Analysis() { return *m_p3X; }
    CContScan& Record() { return *m_pScan; }
    const CScannerFixed& FixedScanner() const { return m_fixed; }
    QSize sizeHint() const override;

    controls::CLPFControle* overview() const { return m_overview; }  // 1082
    controls::CLPFControle* leftView() const { return m_left; }      // 1081
    controls::CLPFControle* rightView() const { return m_right; }    // 1090
    optotune::CWidthCenter_Control* widthControl() const { return m_width; }  // 1132
    QAbstractButton* colourButton(int colour) const;  // 1078, 1079, 1080
    QAbstractButton* cameraButton(int camera) const;
    QAbstractButton* modeButton(DetailMode mode) const;
    QPushButton* exitButton() const { return m_exit; }
    QPushButton* loadButton() const { return m_load; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* changeButton() const { return m_change; }
    QCheckBox* focusBox() const { return m_focusBox; }
    QLabel* cursorText() const { return m_cursor; }
    QLabel* descriptionText() const { return m_description; }
    QLineEdit* pauseEdit() const { return m_pauseEdit; }
    QScrollBar* pauseSpin() const { return m_pauseSpin; }
    QLabel* pauseLabel() const { return m_pauseLabel; }
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ReadCurrentPath(bool allowUnpack);
    void RunHandOn(HandOnDialog dialog);
    void ApplyDetailMode(DetailMode mode);
    void CheckMode(DetailMode mode);
    DetailMode CheckedMode() const;
    void FillRecord();
    bool MeasureCameraWidth(int camera);
    void StopTimer();
    std::vector<controls::CLPFControle*> Views() const { return {m_overview, m_left, m_right}; }

    const ViewerRegistry* m_registry;
    std::string m_path;
    std::string m_dumpFolder;
    std::vector<OscilloscopeFileEntry> m_files;
    OscilloscopeRecording m_rec;
    bool m_hasRecording = false;
    int m_iLineCount = 1;
    int m_iCurrentLine = 0;
    int m_iTimerId = 0;
    int m_iPause = 100;
    bool m_bShowFocus = false;
    int m_iShownColour = 1;
    int m_iCurrentCamera = 0;
    bool m_bFactoryIni = false;
    bool m_bShown = false;
    bool m_bInitDone = false;
    bool m_bCameraAdjustAvailable = false;
    bool m_bCameraAdjustOn = false;
    bool m_bWidthInitialised = false;
    // Layout margins (FitDialog).
    int m_iOverviewTop = 0, m_iGap = 0, m_iBottomMargin = 0, m_iLeftMargin = 0, m_iMiddleGap = 0,
        m_iRightMargin = 0, m_iScrollHeight = 0;
    // The camera analysis over the fixed scanner.
    CScannerFixed m_fixed;
    std::unique_ptr<CContScan> m_pScan;
    std::unique_ptr<C3X> m_p3X;
    std::string m_csvFolder;
    std::unique_ptr<qln::worker::CameraAdjustmentParamRecord> m_settings;
    // The focus objects, made on the first "Show Focus".
    std::unique_ptr<CSimScanner> m_pSim;
    std::unique_ptr<CContScan> m_pFocusScan;
    std::unique_ptr<CFocusTest> m_pFocus;
    // The focus curve over the whole line the views draw: the test measures
    // cameras A to D, the cameras after them get 0.
    std::vector<int> m_focusSamples;

    IOscTimer* m_timer = nullptr;
    std::unique_ptr<IOscTimer> m_ownTimer;
    std::function<bool()> m_factoryIni;
    std::function<int(const std::vector<std::string>&)> m_choice;

    controls::CLPFControle* m_overview = nullptr;
    controls::CLPFControle* m_left = nullptr;
    controls::CLPFControle* m_right = nullptr;
    QScrollBar* m_overviewBar = nullptr;
    QScrollBar* m_leftBar = nullptr;
    QScrollBar* m_rightBar = nullptr;
    QWidget* m_marker = nullptr;  // 1088 "Dummy"
    optotune::CWidthCenter_Control* m_width = nullptr;
    QRadioButton* m_colours[3] = {};
    QRadioButton* m_cameras[8] = {};
    QRadioButton* m_modes[4] = {};
    QPushButton* m_exit = nullptr;
    QPushButton* m_zoomAll = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_change = nullptr;
    QCheckBox* m_focusBox = nullptr;
    QLabel* m_cursor = nullptr;
    QLabel* m_description = nullptr;
    QGroupBox* m_fileGroup = nullptr;    // 1106
    QGroupBox* m_folderGroup = nullptr;  // 1109
    QRadioButton* m_uncorrected = nullptr;  // 1107
    QRadioButton* m_corrected = nullptr;    // 1108
    QCheckBox* m_box1110 = nullptr;
    QCheckBox* m_box1111 = nullptr;
    QLabel* m_pauseLabel = nullptr;  // 1125
    QLineEdit* m_pauseEdit = nullptr;  // 1123
    QScrollBar* m_pauseSpin = nullptr;  // 1124
    QAction* m_about = nullptr;
};

void RunOscilloscopeDialog(const ViewerRegistry& registry, QWidget* parent, const ViewerRequest& request);
// Registers it for "[Oscilloscope]" and "[MTF]", the dump folder of brand 2
// and the hand-on of the light-profile viewers.
void RegisterOscilloscopeDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
