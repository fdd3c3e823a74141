/*
 * Lets the user pick a camera seam and an image offset, then opens the stitching dialog for that
 * seam. Button clicks arrive in one command handler by their numeric id; it updates the chosen
 * area, mode or view flag and opens a nested dialog. The first show attaches the scanner and loads
 * paper behind a wait notice, so the handle and camera count have to be set before it. A value on
 * an inquiry page can also start a timer that runs the automatic stitching dialog and then closes
 * this one.
 */
#include "stitch/StitchAreaSelectDialog.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "controls/BasicTestControl.h"
#include "stitch/AutoCameraStitchDialog.h"
#include "stitch/GlobalFunctions.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchTestDialog.h"

namespace stitch {
namespace {

constexpr int kOffsetMin = -25;
constexpr int kOffsetMax = 25;
// Held a second, the arrows step by five.
constexpr int kAccelerationMs = 1000;
constexpr int kAcceleratedStep = 5;

// The up-down control beside its buddy edit: it steps from the edit's text
// and writes the new position there.
class CUpDown : public QSpinBox {
public:
    CUpDown(QLineEdit* buddy, QWidget* parent) : QSpinBox(parent), m_buddy(buddy) {}

    // The buddy's text is the starting point, not the spin box's own value, so a typed number
    // counts. With "7" typed, one step up writes 8, or 12 once the button has been held for a
    // second. Text without a leading number reads as 0, and the result is clamped, so "24" plus 5
    // gives 25.
    void stepBy(int steps) override
    {
        const int step = m_held.isValid() && m_held.elapsed() >= kAccelerationMs ? kAcceleratedStep : 1;
        const int from = std::clamp(std::atoi(m_buddy->text().toLocal8Bit().constData()), minimum(), maximum());
        setValue(std::clamp(from + steps * step, minimum(), maximum()));
        m_buddy->setText(QString::number(value()));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_held.start();
        QSpinBox::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // An invalidated timer makes isValid() false, so steps that come without a held mouse
        // button go back to one.
        m_held.invalidate();
        QSpinBox::mouseReleaseEvent(event);
    }

private:
    QLineEdit* m_buddy;
    QElapsedTimer m_held;
};

}  // namespace

// Turns the typed millimetres into a row at 48 rows per millimetre, from a base of 960. Thus "0"
// or empty text gives 960, "5" gives 1200 and "-25" gives -240.
int ImageOffsetRowFromText(const std::string& text)
{
    // atoi's reading; a number beyond int is cut to its ends rather than
    // left to undefined behaviour.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    const long long offset = std::clamp<long long>(value, -(1LL << 26), 1LL << 26);
    return static_cast<int>(offset * 48 + 960);
}

CStitch_Area_Select_Dialog::CStitch_Area_Select_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle("Stitching and Vertical Alignment");
    resize(330, 230);
    // The id serves twice: as the object name by which the widget can be found, and as the command
    // sent to OnCommand. A new button therefore needs a case there as well.
    const auto button = [this](int id, const char* text, int x, int y, int w = 120, int h = 26) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, y, w, h);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        return b;
    };
    auto* prompt = new QLabel("Select a Stitch Area.", this);
    prompt->setObjectName("-1");
    prompt->setGeometry(12, 10, 200, 20);
    m_areaButtons[0] = button(1022, "Camera &AB", 12, 36);
    m_areaButtons[1] = button(1023, "Camera &BC", 12, 68);
    m_areaButtons[2] = button(1024, "Camera &CD", 12, 100);
    m_modeGroup = new QGroupBox("Plus Scanner Mode", this);
    m_modeGroup->setObjectName("1009");
    m_modeGroup->setGeometry(150, 30, 170, 100);
    const char* modes[3] = {"N&ormal Mode", "&Fast Mode", "&Ultra Fast Mode"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(modes[i], this);
        radio->setObjectName(QString::number(1010 + i));
        radio->setGeometry(160, 50 + 24 * i, 150, 22);
        const int id = 1010 + i;
        connect(radio, &QRadioButton::clicked, this, [this, id] { OnCommand(id); });
        m_modeButtons[size_t(i)] = radio;
    }
    m_modeButtons[0]->setChecked(true);
    auto* offsetLabel = new QLabel("Image Offset (mm):", this);
    offsetLabel->setObjectName("1021");
    offsetLabel->setGeometry(12, 140, 130, 22);
    m_offset = new QLineEdit(this);
    m_offset->setObjectName("1018");
    m_offset->setGeometry(150, 140, 60, 22);
    m_upDown = new CUpDown(m_offset, this);
    m_upDown->setObjectName("1020");
    m_upDown->setGeometry(212, 140, 18, 22);
    m_upDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    button(1013, "&Show Stitch Values", 12, 190, 140);
    button(1016, "&View Stitching File", 160, 190, 140);
    button(2, "E&xit", 240, 140, 80);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kStartupTimer); });
}

CStitch_Area_Select_Dialog::~CStitch_Area_Select_Dialog() = default;

void CStitch_Area_Select_Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialised)
        InitDialog();
}

// Runs its body once: the flag is set before any work, so a second show, even one arriving while
// messages are pumped below, does not load paper again.
void CStitch_Area_Select_Dialog::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_scanner.AttachHandle(m_handle);
    m_upDown->setRange(kOffsetMin, kOffsetMax);
    m_upDown->setValue(0);
    m_offset->setText("0");
    // The scanner modes are not offered: the stitching dialog uses the
    // Normal limits whatever is chosen here.
    m_modeGroup->hide();
    for (QRadioButton* radio : m_modeButtons)
        radio->hide();
    m_areaButtons[2]->setVisible(m_cameras >= 4);
    m_areaButtons[1]->setVisible(m_cameras >= 3);
    {
        // The notice is shown without exec(), so control goes straight on to the scanner calls;
        // pumping messages first gives it a chance to appear.
        CWait_Dialog_Stitch wait(QString(), this);
        wait.show();
        qln::controls::PumpMessages();
        m_scanner.LoadPaperAndWait();
        m_scanner.Q8_PaperReady(90, false);
        if (m_scanner.EvaluateStatusFlags())
            (void)LoadGlobalFunctions(m_handle, true);
        wait.close();
    }
    if (m_scanner.InquiryPages().GetUInt8(PageC1, 3, 0) > kAutomaticFromByte3) {
        m_timer.setInterval(kStartupMs);
        m_timer.start();
        m_timerStarted = true;
    }
}

void CStitch_Area_Select_Dialog::OnTimer(int timer)
{
    if (timer != kStartupTimer)
        return;
    // The timer repeats and exec() runs its own event loop, so without this stop another timeout
    // could open a second automatic dialog on top of the first.
    m_timer.stop();
    {
        // Declared before the dialog, which is given its address, so that it is destroyed after
        // the dialog.
        CAutoStitch engine;
        engine.AttachScanner(m_handle);
        CAutoCameraStitch_Dialog dialog;
        dialog.SetAutoStitch(&engine);
        if (runAutomaticDialog)
            (void)runAutomaticDialog(dialog);
        else
            dialog.exec();
    }
    accept();
}

// Ids 100 to 104 select the areas 0 to 4 directly; the last two have no button in this dialog.
// Unknown ids are ignored.
void CStitch_Area_Select_Dialog::OnCommand(int id)
{
    switch (id) {
    case 1022:
    case 100: m_area = 0; OpenStitchDialog(); break;
    case 1023:
    case 101: m_area = 1; OpenStitchDialog(); break;
    case 1024:
    case 102: m_area = 2; OpenStitchDialog(); break;
    case 103: m_area = 3; OpenStitchDialog(); break;
    case 104: m_area = 4; OpenStitchDialog(); break;
    case 1016:
        // The flag holds only while the nested dialog runs, so the next area button opens a normal
        // stitching run. The area stays the one chosen last.
        m_viewFile = 1;
        OpenStitchDialog();
        m_viewFile = 0;
        break;
    case 1013: ShowStitchValues(); break;
    case 1010: m_mode = 0; break;
    case 1011: m_mode = 1; break;
    case 1012: m_mode = 2; break;
    case 2: reject(); break;
    default: break;
    }
}

void CStitch_Area_Select_Dialog::OpenStitchDialog()
{
    // A new dialog is built for each opening and takes all its settings before it runs. It borrows
    // m_scanner, which stays owned by this dialog.
    CStitch_Test_Dialog dialog;
    dialog.SetHandle(m_handle);
    dialog.SetScanner(&m_scanner);
    dialog.SetStitchAreaNumber(m_area);
    dialog.SetViewFile(m_viewFile);
    const std::string text = m_offset->text().toLocal8Bit().toStdString();
    m_imageOffset = static_cast<int>(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
    dialog.SetImageOffsetRow(ImageOffsetRowFromText(text));
    if (runStitchDialog)
        (void)runStitchDialog(dialog);
    else
        dialog.exec();
}

void CStitch_Area_Select_Dialog::ShowStitchValues()
{
    CView_Stitch_Values_Dialog dialog;
    dialog.SetHandle(m_handle);
    dialog.SetCameraCount(m_cameras);
    // Without limits there is no range to edit in, so nothing is opened. A failed ReadValues, in
    // contrast, does not stop the dialog from showing.
    if (!dialog.ReadLimits())
        return;
    dialog.ReadValues();
    const int result = runValuesDialog ? runValuesDialog(dialog) : dialog.exec();
    if (result == QDialog::Accepted)
        (void)dialog.WriteValues();
}

}  // namespace stitch
