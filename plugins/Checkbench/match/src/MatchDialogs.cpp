/*
 * Provides the modal dialogs that run the two matching tests, with a shared base and two thin
 * subclasses. A subclass hands its control to the base constructor and then passes Build a set of
 * texts, ids, flag pointers and callbacks; from there the base handles the widgets and buttons
 * without knowing which test it serves. DoModal prepares flags and control before showing the
 * dialog, and each test run ends in a redraw.
 */
#include "checkbench/match/MatchDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"

namespace qln::checkbench {

// Only stores the control. The widgets wait for Build, which the subclass calls from its
// constructor body, when the members its callbacks use exist.
CMatchTestDialog::CMatchTestDialog(controls::CBasicTestControl* control, QWidget* parent)
    : QDialog(parent), m_pControl(control)
{
}

// Must run before DoModal, since the other methods use the widgets made here. doTest and drawSheet
// have to be set because they are called unconditionally; initControl and the flag pointers may be
// empty.
void CMatchTestDialog::Build(Parts parts)
{
    m_parts = std::move(parts);
    setObjectName(QString::number(m_parts.dialogId));
    setWindowTitle(m_parts.title);
    // Makes the dialog the Qt parent, which then deletes the control along with itself.
    m_pControl->setParent(this);
    m_pControl->setObjectName(QString::number(m_parts.controlId));
    m_pControl->setFixedSize(800, 500);
    auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        // The id is kept as text in the object name, and Button finds the widget by it.
        b->setObjectName(QString::number(id));
        return b;
    };
    m_pDoTest = button(kDoTestId, "&Do &Test");
    m_pDoTest->setDefault(true);
    m_pCancel = button(kCancelId, "Cancel");
    m_pSaveSheet = button(kSaveSheetId, "Save Sheet");
    m_pReDraw = button(kReDrawId, "ReDraw");
    m_pLiveGray = new QCheckBox("Use Live Gray Matching", this);
    m_pLiveGray->setObjectName(QString::number(kLiveGrayId));
    m_pLoadScan = new QCheckBox("Load Scan", this);
    m_pLoadScan->setObjectName(QString::number(kLoadScanId));
    // Hidden, yet still connected and filled from its flag like the other box.
    m_pLoadScan->setVisible(false);

    connect(m_pDoTest, &QPushButton::clicked, this, [this] { OnDoTest(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pSaveSheet, &QPushButton::clicked, this, [this] { (void)OnSaveSheet(); });
    connect(m_pReDraw, &QPushButton::clicked, this, [this] { OnReDraw(); });
    // Writes straight into the test's flag, so the next run sees the change without an OK step.
    connect(m_pLiveGray, &QCheckBox::toggled, this, [this](bool on) {
        if (m_parts.liveGray != nullptr) *m_parts.liveGray = on;
    });
    connect(m_pLoadScan, &QCheckBox::toggled, this, [this](bool on) {
        if (m_parts.loadScan != nullptr) *m_parts.loadScan = on;
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pDoTest);
    buttons->addWidget(m_pSaveSheet);
    buttons->addWidget(m_pReDraw);
    buttons->addWidget(m_pLiveGray);
    buttons->addWidget(m_pLoadScan);
    buttons->addStretch(1);
    buttons->addWidget(m_pCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pControl);
    layout->addLayout(buttons);
}

int CMatchTestDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CMatchTestDialog::OnInitDialog()
{
    // A global caption, if there is one, replaces the title set in Build.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_pLiveGray->setChecked(m_parts.liveGray != nullptr && *m_parts.liveGray);
    m_pLoadScan->setChecked(m_parts.loadScan != nullptr && *m_parts.loadScan);
    // Comes before InitControl and Redraw because it attaches the test that the control draws.
    if (m_parts.initControl) m_parts.initControl();
    ensurePolished();
    m_pControl->InitControl();
    m_pControl->Redraw();
}

void CMatchTestDialog::OnDoTest()
{
    // doTest blocks until the test is over. The button is disabled first and messages are pumped
    // so that this can show before the wait.
    m_pDoTest->setEnabled(false);
    controls::PumpMessages();
    m_parts.doTest();
    m_pControl->Redraw();
    m_pDoTest->setEnabled(true);
    controls::PumpMessages();
}

// Returns the path of the written file, or an empty string if drawing or writing failed; both
// failures are logged.
std::string CMatchTestDialog::OnSaveSheet()
{
    CPicture sheet;
    const std::string file = CCIS_Match_Test::DataFile(m_parts.sheetName);
    if (!m_parts.drawSheet(sheet)) {
        Log_Msg(std::string(m_parts.title) + ": no memory for the sheet");
        return {};
    }
    if (sheet.WriteTiff(file.c_str()) != 0) {
        Log_Msg(std::string(m_parts.title) + ": the sheet could not be written: " + file);
        return {};
    }
    ShowInExplorer(file);
    return file;
}

void CMatchTestDialog::OnReDraw() { m_pControl->Redraw(); }

QPushButton* CMatchTestDialog::Button(int id) const
{
    for (QPushButton* b : {m_pDoTest, m_pCancel, m_pSaveSheet, m_pReDraw})
        if (b->objectName() == QString::number(id)) return b;
    return nullptr;
}

QCheckBox* CMatchTestDialog::CheckBox(int id) const
{
    if (id == kLiveGrayId) return m_pLiveGray;
    if (id == kLoadScanId) return m_pLoadScan;
    return nullptr;
}

CCIS_Match_Test_Dialog::CCIS_Match_Test_Dialog(CCIS_Match_Test& test, QWidget* parent)
    : CMatchTestDialog(new CCISMatch_Control, parent), m_test(test),
      m_pMatch(static_cast<CCISMatch_Control*>(&Control()))
{
    Build({kDialogId, "CIS Match Test", kControlId, kCisMatchSheetName, &m_test.m_bLiveGrayMatching,
           &m_test.m_bLoadScan, [this] { m_test.DoTest(); }, [](CPicture& sheet) { return DrawCisMatchSheet(sheet); },
           [this] { m_pMatch->SetTest(&m_test); }});
}

CIT8_Match_Test_Dialog::CIT8_Match_Test_Dialog(CIT8_Match_Test& test, QWidget* parent)
    : CMatchTestDialog(new CIT8Match_Control, parent), m_test(test),
      m_pMatch(static_cast<CIT8Match_Control*>(&Control()))
{
    Build({kDialogId, "IT8 Match Test", kControlId, kIt8SheetName, &m_test.m_bLiveGrayMatching, &m_test.m_bLoadScan,
           [this] {
               m_test.DoTest();
               // The run may have found other cameras, so the marks are set again here, before
               // OnDoTest redraws.
               m_pMatch->PresetCameras();
           },
           [](CPicture& sheet) { return DrawIt8MatchSheet(sheet); }, [this] { m_pMatch->SetTest(&m_test); }});
}

}  // namespace qln::checkbench
