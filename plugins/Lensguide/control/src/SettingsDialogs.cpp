/*
 * Builds two settings dialogs in code and moves their values between the widgets and the control.
 * Each dialog loads the control's state on its first show and not again, so m_pControle has to be
 * set before that. The general settings go back to the control on OK; the debug dialog writes its
 * values when it is left through Exit. Check boxes carry their number as object name, and the
 * general dialog finds them again by it. Without a control both dialogs open and close but load
 * and store nothing.
 */
#include "lensguide/SettingsDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>

#include "camera/CameraAdjustmentData.h"
#include "controls/CaptionFit.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"

namespace lensguide {
namespace {

// Dialog units of the templates' font in pixels.
QRect Du(int x, int y, int w, int h) { return {x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8}; }

// The parent owns the new box. The number becomes the object name that
// CLensguide_Settings_Dialog::Box searches for, so it must be unique among one dialog's check
// boxes.
QCheckBox* AddBox(QWidget* parent, int id, const char* text, const QRect& at)
{
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setObjectName(QString::number(id));
    box->setGeometry(at);
    return box;
}

// Gives null if the control, its worker or the worker's data is absent, so callers need one test.
// The pointer is writable even through a const control; OnCancel of the debug dialog writes
// through it.
CCameraAdjustmentData* AdjustmentData(const CCameraAdjustmentControle* c)
{
    return c && c->m_ptrCameraAdjustment_Thread ? c->m_ptrCameraAdjustment_Thread->m_ptrCACA : nullptr;
}

}  // namespace

CLensguide_Settings_Dialog::CLensguide_Settings_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("759");
    setWindowTitle("Settings");
    // Du divides in integers: 268 * 3 / 2 = 402 and 151 * 13 / 8 = 245, so the dialog is 402 by
    // 245 pixels.
    setFixedSize(Du(0, 0, 268, 151).size());
    auto* debug = new QGroupBox("Debug features", this);
    debug->setGeometry(Du(7, 7, 254, 70));
    auto* gui = new QGroupBox("GUI", this);
    gui->setGeometry(Du(7, 82, 254, 40));
    AddBox(this, 18015, "Show Measured Data", Du(14, 20, 200, 10));
    AddBox(this, 18016, "Don't skip not needed steps", Du(14, 34, 200, 10));
    AddBox(this, 18018, "Allow Color Change", Du(14, 48, 200, 10))->hide();
    // Hidden, but it must exist: OnInitDialog and OnOK use box 18012 without a null test.
    AddBox(this, 18012, "Do focus again if SWU changed more than limit", Du(14, 62, 240, 10))->hide();
    AddBox(this, 18017, "Toggle Background", Du(14, 97, 200, 10))->setEnabled(false);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(Du(211, 130, 50, 14));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    qln::controls::FitCaptions(*this);
}

// Returns null for an unknown number, and the callers do not check; their numbers must match those
// given to AddBox in the constructor.
QCheckBox* CLensguide_Settings_Dialog::Box(int id) const
{
    return findChild<QCheckBox*>(QString::number(id));
}

void CLensguide_Settings_Dialog::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

// The flag is set before the control is tested, so a first show without a control is not made up
// for on a later one.
bool CLensguide_Settings_Dialog::OnInitDialog()
{
    m_bInitialised = true;
    if (!m_pControle)
        return true;
    const CWizardSettings& s = m_pControle->m_Settings;
    Box(18015)->setChecked(s.ShowMeasuredData);
    Box(18016)->setChecked(s.DontSkipNotNeededSteps);
    Box(18017)->setChecked(s.ShowBackground);
    // Preset, so that an OK keeps the setting the user cannot see.
    Box(18012)->setChecked(m_pControle->m_bRedoFocusIfSwuChanged);
    return true;
}

// Copies all boxes back, the hidden 18012 and the disabled 18017 included; those two return the
// value OnInitDialog preset.
void CLensguide_Settings_Dialog::OnOK()
{
    if (m_pControle) {
        m_pControle->m_bRedoFocusIfSwuChanged = Box(18012)->isChecked();
        CWizardSettings& s = m_pControle->m_Settings;
        s.ShowMeasuredData = Box(18015)->isChecked();
        s.DontSkipNotNeededSteps = Box(18016)->isChecked();
        s.ShowBackground = Box(18017)->isChecked();
    }
    QDialog::accept();
}

CDebugSettings_Dialog::CDebugSettings_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("760");
    setWindowTitle("Debug Settings");
    setFixedSize(Du(0, 0, 186, 95).size());
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(Du(129, 7, 50, 14));
    ok->hide();
    auto* exit = new QPushButton("E&xit", this);
    exit->setObjectName("2");
    // Keeps Exit from becoming the default button when it gets the focus.
    exit->setAutoDefault(false);
    exit->setGeometry(Du(129, 74, 50, 14));
    QObject::connect(exit, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_pMarkLines = AddBox(this, 18014, "Mark Theoretical Lines", Du(7, 10, 110, 10));
    m_pSteps = new QComboBox(this);
    m_pSteps->setObjectName("18016");
    m_pSteps->setGeometry(Du(7, 30, 172, 12));
    qln::controls::FitCaptions(*this);
}

void CDebugSettings_Dialog::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

bool CDebugSettings_Dialog::OnInitDialog()
{
    m_bInitialised = true;
    if (!m_pControle)
        return true;
    if (const CCameraAdjustmentData* data = AdjustmentData(m_pControle))
        m_pMarkLines->setChecked(data->m_bShowPattern);
    m_pSteps->clear();
    // The loop below uses the control's own m_Step to get each name, so the real step is kept here
    // and has to be put back before the function returns.
    const int current = m_pControle->m_Step;
    for (int i = 0; i <= CAC_WIZARD_STEP_TEST; ++i) {
        m_pControle->m_Step = i;
        // One entry per step from 0 upwards, so the list index equals the step number; OnCancel
        // relies on that when it stores the index as the step.
        m_pSteps->addItem(QString::fromStdString(GetStepName(m_pControle->m_Step)));
    }
    m_pControle->m_Step = current;
    // A step outside the list selects no entry.
    m_pSteps->setCurrentIndex(current >= 0 && current <= CAC_WIZARD_STEP_TEST ? current : -1);
    return true;
}

// Leaving by Exit applies the values, although the dialog then ends with the Rejected result; a
// caller must not read that result as "nothing changed". The pattern flag is stored only if the
// worker and its data exist.
void CDebugSettings_Dialog::OnCancel()
{
    if (m_pControle) {
        if (CCameraAdjustmentData* data = AdjustmentData(m_pControle))
            data->m_bShowPattern = m_pMarkLines->isChecked();
        m_pControle->m_Step = m_pSteps->currentIndex();
    }
    QDialog::reject();
}

void CDebugSettings_Dialog::keyPressEvent(QKeyEvent* event)
{
    // The default button is hidden, so Enter is taken here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace lensguide
