#include "checkbench/checks/SetModelDialog.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportRecords.h"
#include "checkbench/checks/CheckUSB3Dialog.h"
#include "checkbench/plugin/RunPattern.h"
#include "results/ResultsProxyItems.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsModels.h"

namespace qln::checkbench {

namespace {

constexpr char kTitle[] = "63. Set Model";
constexpr int kPassMs = 100;

QPushButton* Button(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CSetModel_Dialog::CSetModel_Dialog(SetModelState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Set model.");
    m_ok = Button(this, "OK", kOkId);
    m_ok->setVisible(false);
    m_exit = Button(this, "E&xit", kExitId);
    m_currentType = new QLabel("Current scanner is a <Scanner Type>.", this);
    m_currentType->setObjectName(QString::number(kCurrentTypeId));
    m_modelA = Button(this, "Switch to model A", kModelAId);
    m_modelB = Button(this, "Switch to model B", kModelBId);
    m_modelC = Button(this, "Switch to model C", kModelCId);
    m_elapsed = new QLabel("Elapsed: 0:00", this);
    m_elapsed->setObjectName(QString::number(kElapsedId));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_currentType);
    layout->addWidget(m_modelA);
    layout->addWidget(m_modelB);
    layout->addWidget(m_modelC);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_elapsed);
    bottom->addStretch(1);
    bottom->addWidget(m_ok);
    bottom->addWidget(m_exit);
    layout->addLayout(bottom);
    connect(m_exit, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_modelA, &QPushButton::clicked, this, [this] { OnSwitchToModelA(); });
    connect(m_modelB, &QPushButton::clicked, this, [this] { OnSwitchToModelB(); });
    connect(m_modelC, &QPushButton::clicked, this, [this] { OnSwitchToModelC(); });
}

CSetModel_Dialog::~CSetModel_Dialog()
{
    if (m_thread.joinable()) m_thread.join();
}

int CSetModel_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CSetModel_Dialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_state.ReadModelSettings();
    UpdateModelButtons();
}

void CSetModel_Dialog::UpdateModelButtons()
{
    const char variant = m_state.ReadHardwareVariant();
    std::string current = "Default";
    const auto show = [&](const worker::CTaskSettingsCallProgram_Model_A* model, QPushButton* button) {
        if (model == nullptr || model->ScannerName.empty()) {
            button->setVisible(false);
            return;
        }
        button->setText(QString::fromStdString("Switch to model " + model->ScannerName));
        // Hidden buttons of an earlier reading come back with a name.
        button->setVisible(true);
        if (variant == model->ResultingHardWareVariant) {
            button->setEnabled(false);
            current = model->ScannerName;
        } else {
            button->setEnabled(true);
        }
    };
    show(m_state.ModelA(), m_modelA);
    show(m_state.ModelB(), m_modelB);
    m_modelC->setVisible(false);
    m_currentType->setText(QString::fromStdString("Current scanner type is: " + current));
}

void CSetModel_Dialog::OnSwitchToModelA()
{
    if (const auto* model = m_state.ModelA())
        StartSwitch(model->ModelCode, model->ResultingHardWareVariant, kModelAFailedError);
}

void CSetModel_Dialog::OnSwitchToModelB()
{
    if (const auto* model = m_state.ModelB())
        StartSwitch(model->ModelCode, model->ResultingHardWareVariant, kModelBFailedError);
}

void CSetModel_Dialog::OnSwitchToModelC()
{
    if (const auto* model = m_state.ModelC())
        StartSwitch(model->ModelCode, model->ResultingHardWareVariant, kModelBFailedError);
}

void CSetModel_Dialog::EnableButtons(bool enable)
{
    for (QPushButton* b : {m_modelA, m_modelB, m_modelC, m_exit}) b->setEnabled(enable);
}

void CSetModel_Dialog::StartSwitch(const std::string& modelCode, char expectedVariant, int errorNumber)
{
    if (m_bSwitching) return;
    m_bSwitching = true;
    EnableButtons(false);
    if (m_thread.joinable()) m_thread.join();
    m_state.PrepareSwitch(modelCode, expectedVariant, errorNumber);
    auto parameter = std::make_shared<ScannerThreadParameter>();
    parameter->running = 1;
    parameter->handle = m_state.Scanner() != nullptr ? m_state.Scanner()->GetHandle() : -1;
    parameter->scanner = m_state.Scanner();
    parameter->object = &m_state;
    m_thread = std::thread([this, parameter] {
        auto* state = static_cast<SetModelState*>(parameter->object);
        parameter->result = static_cast<int32_t>(state->SwitchModel());
        parameter->running = 0;
        // The last action: the dialog's wait ends when this call reaches it.
        QMetaObject::invokeMethod(this, [this] { m_bSwitching = false; }, Qt::QueuedConnection);
    });
    WaitForSwitch();
    if (m_thread.joinable()) m_thread.join();
    EnableButtons(true);
    UpdateModelButtons();
}

void CSetModel_Dialog::WaitForSwitch()
{
    int passes = 0;
    QEventLoop loop;
    QTimer pass;
    connect(&pass, &QTimer::timeout, &loop, [&] {
        if (!m_bSwitching) {
            loop.quit();
            return;
        }
        ++passes;
        if (passes % 10 == 0)
            m_elapsed->setText(
                QString::fromStdString(CCheckUSB3Dialog::ElapsedText(static_cast<uint64_t>(passes))));
    });
    pass.start(kPassMs);
    while (m_bSwitching) loop.exec();
    pass.stop();
}

void CSetModel_Dialog::done(int result)
{
    // Escape and the close box end the dialog only while Exit could.
    if (m_bSwitching || !m_exit->isEnabled()) return;
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

std::string* CSetModel_Test::GetName() { return new std::string(kTitle); }

QlnResult CSetModel_Test::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = true;
    const void* settings = m_pHostObject;
    void* results = m_pHostData;
    return RunCheckbenchItem(scannerHandle, run, [settings, results](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        SetModelState state(scanner.get(), settings, results);
        CSetModel_Dialog dialog(state);
        dialog.DoModal();
        if (auto* record = static_cast<CResults_SetModel*>(results)) record->m_iResult = static_cast<int32_t>(state.m_iResult);
        return state.m_iResult;
    });
}

std::unique_ptr<BaseTestItem> MakeSetModelItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CSetModel_Test);
}

}  // namespace qln::checkbench
