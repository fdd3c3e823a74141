#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <atomic>
#include <cmath>

#include "Sharedstate/RunFlags.h"
#include "guidecheck/GuideStatus.h"
#include "guidecheck/GuidecheckTest.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"

// The photographs' resources live in this static library: the call pulls
// them into every program that shows the wizard.
static void InitPictures() { Q_INIT_RESOURCE(guidecheck_pictures); }

namespace guidecheck {

namespace {

constexpr int kTickMs = 1000;
std::atomic<int> g_tickIntervalMs{kTickMs};
constexpr int kTextFontHeight = 32;
constexpr int kButtonFontHeight = 18;

}  // namespace


QPixmap WizardPicture(int id)
{
    // The pictures are compiled into the plug-in as resources.
    static const bool initialised = (InitPictures(), true);
    (void)initialised;
    return QPixmap(QString(":/guidecheck/%1.png").arg(id));
}

void OtacAdjustmentWizard::SetTickIntervalForTesting(int ms) { g_tickIntervalMs = ms > 0 ? ms : kTickMs; }

OtacAdjustmentWizard::OtacAdjustmentWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("22003");
    setWindowTitle(kWizardCaption);
    resize(905, 673);
    m_pPicture = new QLabel(this);
    m_pPicture->setObjectName("22012");
    m_pPicture->setGeometry(10, 11, kPictureSize, kPictureSize);
    m_pPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText = new QLabel("xxx", this);
    m_pText->setObjectName("22013");
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setWordWrap(true);
    m_pText->setGeometry(425, 11, 470, 598);
    m_pBack = new QPushButton("< Back", this);
    m_pBack->setObjectName("22014");
    m_pBack->setGeometry(560, 625, 100, 36);
    m_pNext = new QPushButton("Next >", this);
    m_pNext->setObjectName("22015");
    m_pNext->setGeometry(670, 625, 100, 36);
    m_pCancel = new QPushButton("Cancel", this);
    m_pCancel->setObjectName("1");
    m_pCancel->setDefault(true);
    m_pCancel->setGeometry(790, 625, 100, 36);
    connect(m_pBack, &QPushButton::clicked, this, [this] { OnBack(); });
    connect(m_pNext, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

OtacAdjustmentWizard::~OtacAdjustmentWizard() { m_timer.stop(); }

int OtacAdjustmentWizard::DoModal()
{
    if (!OnInitDialog())
        return QDialog::Rejected;
    const int result = exec();
    m_timer.stop();
    return result;
}

bool OtacAdjustmentWizard::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    if (m_pScanner == nullptr || !WizardSupported(*m_pScanner)) {
        qln::op::Ask({windowTitle().toStdString(), kScannerNotSupported, qln::op::Buttons::Ok, qln::op::Answer::Ok});
        return false;
    }
    QFont text = m_pText->font();
    text.setPixelSize(kTextFontHeight);
    text.setStyleStrategy(QFont::PreferAntialias);
    m_pText->setFont(text);
    QFont buttons = m_pBack->font();
    buttons.setPixelSize(kButtonFontHeight);
    buttons.setStyleStrategy(QFont::PreferAntialias);
    for (QPushButton* b : {m_pBack, m_pNext, m_pCancel})
        b->setFont(buttons);
    m_iStep = 0;
    ShowStep();
    UpdateButtons();
    m_timer.setInterval(g_tickIntervalMs.load());
    m_timer.start();
    return true;
}

void OtacAdjustmentWizard::OnTimer(int timerId)
{
    if (timerId == kTimerId)
        UpdateButtons();
}

void OtacAdjustmentWizard::ShowStep()
{
    const WizardStep& step = kWizardSteps[static_cast<std::size_t>(m_iStep)];
    m_pText->setText(step.text);
    ShowPicture(step.picture);
    m_iNextWhen = step.nextWhen;
}

void OtacAdjustmentWizard::ShowPicture(int id)
{
    const QPixmap picture = WizardPicture(id);
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        m_pPicture->clear();
        return;
    }
    const QSize box = m_pPicture->size();
    const double scale = std::min(static_cast<double>(box.width()) / picture.width(),
                                  static_cast<double>(box.height()) / picture.height());
    const int w = std::min(box.width(), static_cast<int>(std::lround(picture.width() * scale)));
    const int h = std::min(box.height(), static_cast<int>(std::lround(picture.height() * scale)));
    m_pPicture->setPixmap(picture.scaled(std::max(w, 1), std::max(h, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void OtacAdjustmentWizard::UpdateButtons()
{
    const bool last = m_iStep == static_cast<int>(kWizardSteps.size()) - 1;
    m_pBack->setEnabled(m_iStep > 0);
    bool enable = true;
    if (m_iNextWhen != 0) {
        const bool on = m_pScanner != nullptr && ReadThicknessSensor(*m_pScanner);
        enable = m_iNextWhen == 1 ? on : !on;
    }
    m_pNext->setEnabled(enable);
    m_pNext->setText(last ? "Close" : "Next");
}

void OtacAdjustmentWizard::OnNext()
{
    if (m_iStep >= static_cast<int>(kWizardSteps.size()) - 1) {
        m_timer.stop();
        accept();
        return;
    }
    ++m_iStep;
    ShowStep();
    UpdateButtons();
}

void OtacAdjustmentWizard::OnBack()
{
    if (m_iStep > 0)
        --m_iStep;
    ShowStep();
    UpdateButtons();
}

void OtacAdjustmentWizard::reject()
{
    m_timer.stop();
    QDialog::reject();
}

}  // namespace guidecheck
