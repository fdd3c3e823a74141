// "Select Scanner Settings" (dialog 132): the scanner data a binary light
// profile without a text header lacks, remembered in section "Viewer" of the
// Viewer's settings file from one opening to the next.
#pragma once
#include <QDialog>

#include <array>
#include <string>

#include "viewer/LightProfileFile.h"

class QLineEdit;
class QRadioButton;
class QGroupBox;
class QSpinBox;
class QCheckBox;
class QPushButton;

namespace qln::viewer {

class CScanner_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    // iniPath: the settings file (the Viewer's own when empty).
    explicit CScanner_Settings_Dialog(QWidget* parent = nullptr, std::string iniPath = {});

    // The answers after OK. No control sets the corrected flag: it is handed
    // back false, as an uncorrected profile.
    ScannerSettingsAnswer Answer() const { return m_answer; }

    // The spin's number changed (the edit 1023).
    void OnChangeCameraCount();
    void done(int result) override;

    QLineEdit* headerEdit() const { return m_header; }         // 1034
    QRadioButton* monochromeButton() const { return m_mono; }  // 1035
    QRadioButton* colorButton() const { return m_color; }      // 1017
    QGroupBox* colorGroup() const { return m_colorGroup; }     // 1019
    QRadioButton* colourButton(int i) const { return m_colours[static_cast<size_t>(i)]; }  // 1020-1022
    QSpinBox* cameraSpin() const { return m_spin; }           // 1031 with its edit 1023
    QRadioButton* cameraButton(int i) const { return m_cameras[static_cast<size_t>(i)]; }  // 1025-1028
    QRadioButton* allCamerasButton() const { return m_all; }  // 1029
    QCheckBox* thirdGenerationBox() const { return m_thirdGen; }  // 1036
    QPushButton* okButton() const { return m_ok; }             // 1
    QPushButton* exitButton() const { return m_exit; }         // 1000

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnColorScanner(bool colour);

    std::string m_iniPath;
    ScannerSettingsAnswer m_answer;
    QLineEdit* m_header = nullptr;
    QRadioButton* m_mono = nullptr;
    QRadioButton* m_color = nullptr;
    QGroupBox* m_colorGroup = nullptr;
    std::array<QRadioButton*, 3> m_colours{};
    QSpinBox* m_spin = nullptr;
    std::array<QRadioButton*, 4> m_cameras{};
    QRadioButton* m_all = nullptr;
    QCheckBox* m_thirdGen = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_exit = nullptr;
};

}  // namespace qln::viewer
