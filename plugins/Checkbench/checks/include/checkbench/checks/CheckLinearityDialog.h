// "81. Check Linearity": the scanner's linearity table, camera by camera and
// colour by colour, as a curve on a grid (resource 10517), with the status
// whether the table holds a correction. It measures and decides nothing.
#pragma once
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "calport/CLinearity.h"
#include "controls/BasicTestControl.h"
#include "errors/QlnResult.h"
#include "plugins/BaseTestItem.h"

class CScanner;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qln::optotune {
class CDrawLPF;
}

namespace qln::checkbench {

class CCheckLinearityControl : public controls::CBasicTestControl {
public:
    // The factory-station flag is taken here, once.
    explicit CCheckLinearityControl(QWidget* parent = nullptr);
    ~CCheckLinearityControl() override;

    void SetEntries(const std::vector<CLinearity::Entry>& entries);
    const std::vector<CLinearity::Entry>& Entries() const { return m_entries; }
    bool DrawTest(QPainter* dc, int width, int height) override;
    bool FactoryStation() const { return m_bFactoryStation; }

private:
    void DrawValues(QPainter* dc);

    std::unique_ptr<optotune::CDrawLPF> m_pDrawLPF;
    std::vector<CLinearity::Entry> m_entries;
    bool m_bFactoryStation = false;
};

class CCheckLinearityDialog : public QDialog {
public:
    static constexpr int kDialogId = 10517;
    static constexpr int kFirstColourId = 8049;
    static constexpr int kFirstCameraId = 8053;
    static constexpr int kControlId = 8061;
    static constexpr int kStatusId = 8062;
    static constexpr int kOkId = 1;

    CCheckLinearityDialog(CScanner& scanner, QWidget* parent = nullptr);

    // The opening steps; false (the dialog ended) when the table could not
    // be read, whose code ReadResult() then gives.
    bool OnInitDialog();
    // OnInitDialog, then the modal loop unless it ended the dialog; the
    // table read's code.
    QlnResult DoModal();
    void ShowStatus();
    void ShowSelection();
    void SelectColour(int colour);
    void SelectCamera(int camera);

    QlnResult ReadResult() const { return m_readResult; }
    const CLinearity::Table& Table() const { return m_table; }
    CCheckLinearityControl& Control() { return *m_control; }
    QLabel& Status() { return *m_status; }

private:
    CScanner& m_scanner;
    CLinearity::Table m_table;
    std::string m_windowText;
    int m_iCamera = 0;
    int m_iColour = 0;
    QlnResult m_readResult = 0;
    std::vector<QRadioButton*> m_colours;
    std::vector<QRadioButton*> m_cameras;
    CCheckLinearityControl* m_control = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
};

class CCheckLinearity_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCheckLinearityItem();

}  // namespace qln::checkbench
