// The wizard's welcome, connection, sleep and completion pages.
#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "binding/ScanFwd.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/InstallUsbDriver.h"
#include "spanlar/windows/UsbDriverCheck.h"

namespace qln::spanlar {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The page owns the label through Qt's parent link, so callers may drop the returned pointer.
QLabel* AddText(QVBoxLayout* column, QWidget* page, const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    // The scanner's and the user's texts are shown as they are.
    label->setTextFormat(Qt::PlainText);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    column->addWidget(label);
    return label;
}

// The page's column of controls beside its picture.
QVBoxLayout* Column(QWidget* page) {
    // The cast is unchecked: the page must already have a box layout when a constructor calls
    // this. Index 1 puts the column after the layout's first item. A trailing spacer is deleted by
    // hand, because takeAt hands its ownership to the caller.
    auto* row = static_cast<QBoxLayout*>(page->layout());
    auto* column = new QVBoxLayout;
    row->insertLayout(1, column, 1);
    // The column takes the width the picture leaves.
    if (row->count() > 2 && row->itemAt(row->count() - 1)->spacerItem())
        delete row->takeAt(row->count() - 1);
    return column;
}

}  // namespace

// ---- welcome ----

CWizardPage1::CWizardPage1(CAddScannerWizard* sheet) : CWizardPageBase(sheet, kPageWelcome, true, kWizNext) {
    setObjectName(QStringLiteral("dialog200"));
    QVBoxLayout* c = Column(this);
    m_title = AddText(c, this, QStringLiteral("Welcome to the Scanner Installation Wizard"), "text1180");
    m_found = AddText(c, this, QStringLiteral("'%1' has been found."), "text2010");
    // Kept because OnSetActive overwrites the label; each visit has to fill a text that still
    // holds its %1.
    m_foundTemplate = m_found->text();
    AddText(c, this, QStringLiteral("This wizard will help you to install your scanner on your PC."), "text2011");
    m_driver = AddText(c, this, QStringLiteral("Scanner USB driver is not installed."), "text2012");
    m_install = new QPushButton(QStringLiteral("Install driver"), this);
    m_install->setObjectName(QStringLiteral("button1233"));
    c->addWidget(m_install, 0, Qt::AlignLeft);
    c->addStretch(1);
    m_doNotRun = new QCheckBox(QStringLiteral("Do not run Installation wizard automatically."), this);
    m_doNotRun->setObjectName(QStringLiteral("check1156"));
    c->addWidget(m_doNotRun);
    AddText(c, this, QStringLiteral("To continue, click Next."));
    connect(m_install, &QPushButton::clicked, this, &CWizardPage1::OnInstallDriver);
    // Bound to clicked, which setChecked does not emit, so OnSetActive can set the box without
    // writing to the flag. DoNotRun() may be null, and then the click is not stored.
    connect(m_doNotRun, &QCheckBox::clicked, this, [this](bool checked) {
        if (bool* flag = Sheet()->DoNotRun())
            *flag = checked;
    });
}

void CWizardPage1::OnSetActive() {
    CAddScannerWizard* s = Sheet();
    // Brought to the front rather than made to stay on top: changing a
    // shown window's flags makes it anew.
    s->raise();
    s->activateWindow();
    CWizardPageBase::OnSetActive();
    m_title->setFont(TitleFont());
    // No flag at all shows as unchecked.
    m_doNotRun->setChecked(s->DoNotRun() && *s->DoNotRun());
    if (CScannerDevice* device = s->Device()) {
        m_doNotRun->hide();
        m_found->setText(m_foundTemplate.arg(Q(device->GetTextProperty(saProductId))));
        m_found->show();
    } else {
        m_found->hide();
    }
    // Runs again each time the page becomes active, so an installation completed in the meantime
    // is noticed. A check supplied by the sheet takes the place of the system's.
    const UsbCheckReport usb = s->UsbCheck() ? s->UsbCheck()() : CheckUsbInstallation(UsbCheckOptions{});
    // What a new user lacks for a USB scanner is the first question of a
    // support case; the page shows only the button that offers the check.
    for (const std::string& line : UsbCheckLogLines(usb))
        CoreLog(line);
    const bool installed = usb.Installed();
    if (installed) {
        m_driver->hide();
        m_install->hide();
        ShowKeyboardCues(m_install);
    } else if (!m_buttonMarked) {
        // Without this mark, each return to the page would add another "..." to the button.
        m_buttonMarked = true;
        m_install->setText(m_install->text() + QStringLiteral("..."));
        m_install->setCursor(Qt::PointingHandCursor);
    }
}

// Starts the driver installation. The run object is made on the first click, belongs to the page
// and is reused, so Finished is connected just once and its handler does not run twice after a
// second attempt.
void CWizardPage1::OnInstallDriver() {
    CAddScannerWizard* s = Sheet();
    if (!m_run) {
        m_run = new CUsbInstallRun(s, s->UsbCheck(), this);
        connect(m_run, &CUsbInstallRun::Finished, this, [this](bool installed) {
            CAddScannerWizard* w = Sheet();
            // Runs on success and failure alike, so the user can always leave the page again.
            // After a failure the install button stays enabled for another try.
            w->button(QWizard::NextButton)->setEnabled(true);
            w->button(QWizard::CancelButton)->setEnabled(true);
            w->button(QWizard::NextButton)->setFocus();
            if (installed) {
                m_driver->setEnabled(false);
                m_install->setEnabled(false);
            }
        });
    }
    // Disabled before Start, not after: should Finished arrive while Start is still running, its
    // enabling of the buttons must come last.
    s->button(QWizard::NextButton)->setEnabled(false);
    s->button(QWizard::CancelButton)->setEnabled(false);
    m_run->Start();
}

// Chooses the route through the wizard. With a device the connection page is taken out and the
// sleep page, or the completion page in its place, comes next; without one the pages stay as they
// are and the connection page follows.
bool CWizardPage1::validatePage() {
    CAddScannerWizard* s = Sheet();
    if (s->Device()) {
        // Started for a scanner: nothing to connect or choose.
        s->RemovePage(s->Page(kPageConnection));
        // Needs no test here: CWizardPage4::AddToWizard itself decides whether it joins or passes
        // the call on to the completion page.
        s->Page(kPageSleep)->AddToWizard();
        s->SetDisplayName(CAddScannerWizard::ScannerDisplayName(s->Device()->ScannerNumber(), 255));
        s->SetScannersChanged(true);
    }
    return true;
}

// ---- connection ----

CWizardPage2::CWizardPage2(CAddScannerWizard* sheet) : CWizardPageBase(sheet, kPageConnection, false, kWizBack | kWizNext) {
    setObjectName(QStringLiteral("dialog201"));
    setTitle(Q(AppString(sheet->LocalMode() ? 2011 : 36)));
    QVBoxLayout* c = Column(this);
    AddText(c, this, QStringLiteral("Make sure the scanner is turned on and your PC has connection to the scanner."));
    AddText(c, this,
            QStringLiteral("Windows may show you one or more dialogues when a scanner is being connected for the first "
                           "time.\nPlease complete it - before you click on Next to continue."));
    AddText(c, this,
            QStringLiteral("If your firewall blocks network traffic then you need to unblock the program and click the "
                           "Refresh button in the next wizard page."));
    c->addStretch(1);
}

void CWizardPage2::OnSetActive() { CWizardPageBase::OnSetActive(); }

bool CWizardPage2::validatePage() {
    // Going Back and then Next comes through here again; the flag keeps the selection page from
    // being added twice.
    if (!m_selectionAdded) {
        m_selectionAdded = true;
        Sheet()->Page(kPageSelection)->AddToWizard();
    }
    Sheet()->SetScannersChanged(true);
    return true;
}

// ---- sleep settings ----

CWizardPage4::CWizardPage4(CAddScannerWizard* sheet) : CWizardPageBase(sheet, kPageSleep, false, kWizNext) {
    setObjectName(QStringLiteral("dialog220"));
    setTitle(Q(AppString(2007)));
    QVBoxLayout* c = Column(this);
    m_text = AddText(c, this, QString(), "text2010");
    AddText(c, this, QStringLiteral("You may change this setting here:"));
    auto* row = new QHBoxLayout;
    m_sleepAfter = new QRadioButton(QStringLiteral("Sleep after"), this);
    m_sleepAfter->setObjectName(QStringLiteral("radio1223"));
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("edit1138"));
    m_minutes->setRange(kSleepMinutesMin, kSleepMinutesMax);
    m_minutesLabel = new QLabel(QStringLiteral("minutes"), this);
    m_minutesLabel->setObjectName(QStringLiteral("text1226"));
    row->addWidget(m_sleepAfter);
    row->addWidget(m_minutes);
    row->addWidget(m_minutesLabel);
    row->addStretch(1);
    c->addLayout(row);
    m_doNotSleep = new QRadioButton(QStringLiteral("Do not sleep"), this);
    m_doNotSleep->setObjectName(QStringLiteral("radio1224"));
    c->addWidget(m_doNotSleep);
    c->addStretch(1);
    // Both buttons report to OnRadio, which alone sets m_sleepEnabled. Being bound to clicked,
    // they react to the user and not to OnRadio's own setChecked calls.
    connect(m_sleepAfter, &QRadioButton::clicked, this, [this] { OnRadio(true); });
    connect(m_doNotSleep, &QRadioButton::clicked, this, [this] { OnRadio(false); });
}

// Collects what DecideSleepPage needs, asking the scanner no more than necessary: each query
// depends on the answers before it. With a timer property of 0, for example, neither the
// first-install test nor ReadSleepTimer runs. It must run before the page is shown, since it sets
// m_initialMinutes.
SleepDecision CWizardPage4::Decide() {
    SleepFacts f;
    CScannerDevice* d = Sheet()->Device();
    f.device = d != nullptr;
    if (d) {
        f.energySaverTimer = d->GetNumericProperty(naEnergiSaverTimer);
        if (f.energySaverTimer != 0)
            f.energyStarFirstInstall = IsEnergyStarFirstInstall(d);
        f.family = d->GetNumericProperty(naSoftwareScannerFamily);
        if (f.energySaverTimer != 0 && f.energyStarFirstInstall && !SleepFamilyExcluded(f.family)) {
            // Starts as kSleepNotRead, so a read that stores nothing cannot be mistaken for a real
            // setting.
            uint16_t value = kSleepNotRead;
            f.readResult = d->ReadSleepTimer(&value);
            f.value = value;
            // The sense data describes the failed command, so it is fetched right after it and
            // before any other exchange with the scanner.
            if (f.readResult != 0) {
                int sense = 0;
                d->GetLastSense(&sense, nullptr);
                f.convertedSense = ScanFwd_AscAscq2QlnResult(sense);
            }
        }
    }
    const SleepDecision decision = DecideSleepPage(f);
    // Used twice later: OnSetActive shows it as the starting value, and validatePage passes it on
    // for comparison with the user's choice.
    m_initialMinutes = decision.initialMinutes;
    return decision;
}

// One of the two pages gets added in either case, so the wizard does not end without a following
// page.
void CWizardPage4::AddToWizard() {
    if (Sheet()->SleepPageJoins())
        AddSelf();
    else
        Sheet()->Page(kPageCompletion)->AddToWizard();
}

// Only a clear Yes lets the cancel go ahead; any other answer returns false. On Yes the
// reservation on exit is still made, as the completion page would have done, because that page
// will not be reached.
bool CWizardPage4::OnQueryCancel() {
    op::Prompt prompt;
    prompt.caption = Sheet()->windowTitle().toStdString();
    prompt.text = AppString(2002);
    prompt.buttons = op::Buttons::YesNo;
    prompt.defaultAnswer = op::Answer::No;
    prompt.icon = op::Icon::Warning;  // the question's icon where the prompt has none of its own
    if (op::Ask(prompt) != op::Answer::Yes)
        return false;
    Sheet()->ReserveVedEruruOnExit();
    return true;
}

void CWizardPage4::OnSetActive() {
    CWizardPageBase::OnSetActive();
    CAddScannerWizard* s = Sheet();
    CScannerDevice* d = s->Device();
    const bool star = d && d->GetNumericProperty(naEnergyStarCompliant) != 0;
    // A scanner reporting Energy Star compliance gets string 2005, any other and a missing device
    // 2006. Both are filled with the display name and the starting minutes.
    m_text->setText(Q(FormatArgs(AppString(star ? 2005 : 2006), s->DisplayName(), std::to_string(m_initialMinutes))));
    // Checking the button from code emits no clicked signal, so OnRadio is called by hand to bring
    // m_sleepEnabled and the minutes field into line. Each visit thus starts from "Sleep after",
    // whatever was chosen before.
    m_sleepAfter->setChecked(true);
    OnRadio(true);
    // Hidden for a reported version of 30 or more: 29 still offers the choice, 30 does not.
    // Without a device it stays visible.
    m_doNotSleep->setVisible(!(d && d->GetNumericProperty(naEnergyStarVersion) >= 30));
    m_minutes->setRange(kSleepMinutesMin, kSleepMinutesMax);
    m_minutes->setValue(m_initialMinutes);
}

// Keeps the stored choice, the two buttons and the minutes field in step; the field can be edited
// only while "Sleep after" is chosen.
void CWizardPage4::OnRadio(bool sleepAfter) {
    m_sleepEnabled = sleepAfter;
    m_minutesLabel->setEnabled(m_sleepEnabled);
    m_minutes->setEnabled(m_sleepEnabled);
    m_sleepAfter->setChecked(m_sleepEnabled);
    m_doNotSleep->setChecked(!m_sleepEnabled);
}

bool CWizardPage4::validatePage() {
    // The message names 1 and 60 in plain text, so it has to be kept in agreement with
    // kSleepMinutesMin and kSleepMinutesMax. Returning false keeps the user on this page.
    const int minutes = m_minutes->value();
    if (minutes < kSleepMinutesMin || minutes > kSleepMinutesMax) {
        op::Prompt p;
        p.caption = Sheet()->windowTitle().toStdString();
        p.text = "Please enter an integer between 1 and 60.";
        p.icon = op::Icon::Warning;
        op::Ask(p);
        return false;
    }
    // Without a device nothing is written and the wizard simply goes on.
    if (CScannerDevice* d = Sheet()->Device()) {
        uint16_t now = kSleepNotRead;
        // The current word is read only for "Do not sleep"; in the other case the && stops before
        // the scanner is asked. If the read fails, reread is false and tells SleepWordToWrite not
        // to count on now.
        const bool reread = !m_sleepEnabled && d->ReadSleepTimer(&now) == 0;
        // The write's answer changes nothing here: a scanner that refused it
        // keeps its own setting.
        if (const std::optional<uint16_t> word = SleepWordToWrite(m_sleepEnabled, minutes, m_initialMinutes, reread, now))
            d->WriteSleepTimer(*word);
    }
    // The completion page joins here when this page was shown, and in AddToWizard when it was left
    // out.
    Sheet()->Page(kPageCompletion)->AddToWizard();
    return true;
}

// ---- completion ----

CWizardPage10::CWizardPage10(CAddScannerWizard* sheet) : CWizardPageBase(sheet, kPageCompletion, true, kWizFinish) {
    setObjectName(QStringLiteral("dialog203"));
    QVBoxLayout* c = Column(this);
    m_title = AddText(c, this, QStringLiteral("Scanner Installation completed "), "text1180");
    m_text = AddText(c, this, QStringLiteral("The scanner:\n%1\nhas been installed successfully."), "text1186");
    // Kept with its %1, as the label itself is overwritten when the page becomes active.
    m_template = m_text->text();
    c->addStretch(1);
    AddText(c, this, QStringLiteral("Please click on Finish to close."));
}

void CWizardPage10::OnSetActive() {
    // Override cursors are stacked, so this needs the matching restore at the end; an early return
    // in between would leave the wait cursor on for the whole program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CWizardPageBase::OnSetActive();
    CAddScannerWizard* s = Sheet();
    // Nothing is left to cancel: the scanner is installed.
    s->setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
    s->button(QWizard::CancelButton)->hide();
    m_title->setFont(TitleFont());
    m_text->setFont(CompletionFont());
    // The scanner's name is filled in afterwards, so string 2014 and the page's own text go
    // through the same FormatArgs call.
    const std::string text = s->InstalledWithoutConnection() ? AppString(2014) : m_template.toStdString();
    m_text->setText(Q(FormatArgs(text, s->DisplayName())));
    // Done as the page appears, not on the click on Finish, and still under the wait cursor.
    s->ReserveVedEruruOnExit();
    QApplication::restoreOverrideCursor();
}

}  // namespace qln::spanlar
