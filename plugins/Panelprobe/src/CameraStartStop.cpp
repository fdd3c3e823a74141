/*
 * Resets the cameras' start and stop values of a scanner through a small dialog. Run attaches the
 * host's handle and opens the dialog, whose first read tells whether the scanner has these values
 * at all and gives the result that stands if the operator just leaves. Reset walks the resolution
 * modes, has ResetModeStartStop handle one at a time and commits to flash once, at the end. The
 * start and stop arrays belong to the dialog and are refilled for each mode.
 */
#include "panelprobe/CameraStartStop.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "panelprobe/ItemList.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace panelprobe {

namespace {

constexpr char kCaption[] = "Camera Start Stop";

}  // namespace

// Accepts 1 to kMaxCameras and gives an error for anything else, 0 included. The arrays hold
// kMaxCameras entries, so the count must pass here before it is used as a length for them.
int CheckedCameraCount(int cameras)
{
    return cameras >= 1 && cameras <= kMaxCameras ? 0 : kCameraIndexTooBig;
}

// The mode is selected first and the stitch values are zeroed before the read, so the values
// written back are the ones the scanner reports after the zeroing.
ModeReset ResetModeStartStop(CScanner& s, int mode, std::array<int, kMaxCameras>& starts,
                             std::array<int, kMaxCameras>& stops)
{
    ModeReset done;
    s.WriteDpiMode(s.GetDpiOfMode(mode));
    // Its result is the next step's to replace.
    const int zeros[kMaxCameras] = {};
    (void)s.SetStitchValues(zeros);
    // Both arrays still hold the previous mode's values, which must not pass for this mode's if
    // the read fills fewer entries.
    starts.fill(0);
    stops.fill(0);
    done.result = s.ReadStartStopItem23(starts.data(), stops.data());
    const int cameras = s.GetCameraCount();
    // A read error takes precedence over a bad camera count. Either one sets readFailed, so
    // OnReset logs a bad count as a reading failure.
    if (done.result == 0) done.result = CheckedCameraCount(cameras);
    if (done.result != 0) {
        done.readFailed = true;
        return done;
    }
    done.result = s.WriteCameraStartStop(starts.data(), stops.data(), cameras);
    return done;
}

CCameraStartStop_Dialog::CCameraStartStop_Dialog(CScanner* scanner, QWidget* parent)
    : QDialog(parent), m_pScanner(scanner)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(kCaption);
    m_message = new QLabel("Static", this);
    m_message->setObjectName(QString::number(kMessageId));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMinimumSize(420, 120);
    m_reset = new QPushButton("Reset Camera Start Stop", this);
    m_reset->setObjectName("1");
    m_reset->setDefault(true);
    m_exit = new QPushButton("E&xit", this);
    m_exit->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_reset);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message, 1);
    layout->addLayout(buttons);
    connect(m_reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { OnExit(); });
}

int CCameraStartStop_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

QString CCameraStartStop_Dialog::Message() const { return m_message->text(); }

// Only a missing item turns Reset off. After another read error the button stays usable and the
// error is kept in m_result, which becomes the item's result if the operator exits now.
void CCameraStartStop_Dialog::OnInitDialog()
{
    m_result = m_pScanner->ReadStartStopItem23(m_starts.data(), m_stops.data());
    if (m_result == kStartStopItemMissing) {
        m_reset->setEnabled(false);
        m_message->setText(kOldFirmwareText);
    } else {
        m_message->setText("");
    }
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
}

void CCameraStartStop_Dialog::OnReset()
{
    // Events are processed once so that the disabled buttons are painted before the scanner calls
    // hold up this thread.
    m_reset->setEnabled(false);
    m_exit->setEnabled(false);
    QCoreApplication::processEvents();
    CScanner& s = *m_pScanner;
    // Without tables per mode the loop below is skipped, and an error of the opening read then
    // prevents the commit. With them, each mode's own result replaces it.
    int result = m_result;
    // Inquiry page 193 byte 124 bit 0: the scanner keeps a start/stop table
    // per resolution mode.
    if (s.IsPipralScanner()) {
        // Counts down, so three modes are handled as 2, 1, 0 and mode 0 is the one left selected.
        for (int mode = s.GetDpiModeCount() - 1; mode >= 0; --mode) {
            const ModeReset done = ResetModeStartStop(s, mode, m_starts, m_stops);
            result = done.result;
            if (result != 0) {
                // A failed write ends the reset as a failed read does: the
                // modes written so far stay, and nothing is committed, as a
                // commit would store a half reset in the flash.
                m_result = result;
                // Reset stays disabled after a failure, so leaving is the one choice left and
                // m_result carries the error out.
                m_exit->setEnabled(true);
                m_message->setText(kResetFailedText);
                Log_Msg(std::string(kCaption) + ": " + (done.readFailed ? "reading" : "writing") +
                        " the start/stop of mode " + std::to_string(mode) + " failed, error " + std::to_string(result));
                return;
            }
        }
    }
    if (result == 0) result = s.CommitToFlash();
    m_result = result;
    QDialog::done(QDialog::Accepted);
}

void CCameraStartStop_Dialog::OnExit() { QDialog::done(QDialog::Rejected); }

std::string* CCameraStartStop_Test::GetName()
{
    return new std::string(PanelprobeString(kCameraStartStopTitleString));
}

QlnResult CCameraStartStop_Test::Run(int scannerHandle)
{
    const std::string title = PanelprobeString(kCameraStartStopTitleString);
    Log_Msg(title, true);
    // The handle stays the host's: the wrapper's destruction closes nothing.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    QlnResult result = 0;
    // The dialog lives inside the callback, so its result is copied out before it is destroyed. If
    // no window could be shown, the item reports that error and not the initial 0.
    const bool shown = qln::plugins::ShowItemWindow(title, [&] {
        CCameraStartStop_Dialog dialog(&scanner);
        dialog.DoModal();
        result = static_cast<QlnResult>(dialog.Result());
    });
    if (!shown) return ToQlnResult(qln::plugins::kNoWindowError);
    return result;
}

std::unique_ptr<BaseTestItem> MakeCameraStartStopItem()
{
    // A failed allocation gives an empty pointer here, not an exception.
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCameraStartStop_Test);
}

}  // namespace panelprobe
