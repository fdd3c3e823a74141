#include "dialogs/TaskGuiDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include "Sharedstate/RunFlags.h"
#include "dialogs/TaskGuiDlgModel.h"
#include "operator/OperatorPrompt.h"
#include "platform/run_program.h"
#include "ui_TaskGuiDlg.h"

namespace qln::worker {
namespace {

constexpr int kCancelPollMs = 100;
constexpr int kTextFieldLength = 240;
const QColor kYesColour(64, 255, 64);
const QColor kNoColour(255, 64, 64);

std::atomic<plat::IProgramRunner*> g_helpRunner{nullptr};

const char* const kPrototypes[] = {"rowLabel1003", "numberField1001", "yesButton1016", "noButton1017",
                                   "rowFrame1019"};

// The label of a Yes/No row paints itself green while its row's Yes is
// chosen and red otherwise, on the button face.
class CBoolLabel final : public QLabel {
 public:
  CBoolLabel(QWidget* parent, const QPushButton* const* yes) : QLabel(parent), m_yes(yes) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const bool chosen = *m_yes != nullptr && (*m_yes)->isChecked();
    painter.setPen(chosen ? kYesColour : kNoColour);
    painter.drawText(rect().adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  // The row's Yes button is made after its label.
  const QPushButton* const* m_yes;
};

QString RowNumber(std::size_t row) { return QString::asprintf("#%04d", static_cast<int>(2000 + row)); }

// How much higher than `rect` a label must be to show `text` whole, wrapped
// at words within its width; 0 when the text fits on its line.
int WrapExtra(const QWidget* font, const QRect& rect, const std::string& text) {
  const QString t = QString::fromStdString(text);
  const QFontMetrics fm = font->fontMetrics();
  if (fm.horizontalAdvance(t) <= rect.width()) return 0;
  const QRect needed = fm.boundingRect(QRect(0, 0, rect.width(), 100000), Qt::TextWordWrap, t);
  return std::max(0, needed.height() - rect.height());
}

QLabel* MakeLabel(QWidget* parent, const QRect& rect, std::size_t row, const std::string& text) {
  auto* label = new QLabel(parent);
  label->setGeometry(rect);
  label->setWordWrap(true);
  label->setText(RowNumber(row));
  label->setText(QString::fromStdString(text));
  label->show();
  return label;
}

QLineEdit* MakeNumberField(QWidget* parent, const QRect& rect) {
  auto* field = new QLineEdit(parent);
  field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field->setGeometry(rect);
  field->show();
  return field;
}

void MakeFrame(QWidget* parent, const QRect& rect) {
  auto* frame = new QGroupBox(parent);
  frame->setGeometry(rect);
  frame->lower();
  frame->show();
}

}  // namespace

// ---------------------------------------------------------------------------

CTaskDialogForm::CTaskDialogForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui_TaskGuiDlg>()) {
  m_ui->setupUi(this);
  // A task's dialog closing must not end the host's event loop, even when
  // it was the only window.
  setAttribute(Qt::WA_QuitOnClose, false);
  for (const char* name : kPrototypes) Prototype(name)->hide();
  connect(m_ui->okButton, &QPushButton::clicked, this, [this] { accept(); });
  connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_ui->helpButton, &QPushButton::clicked, this, [this] { OnHelp(); });
  m_ui->helpButton->setAutoDefault(false);
  m_ui->cancelButton->setAutoDefault(false);
  // A cancel of the run closes an open dialog as cancelled.
  m_cancelPoll = new QTimer(this);
  connect(m_cancelPoll, &QTimer::timeout, this, [this] { PollCancel(); });
  m_cancelPoll->start(kCancelPollMs);
}

CTaskDialogForm::~CTaskDialogForm() = default;

void CTaskDialogForm::PollCancel() {
  if (isVisible() && CCancel::IsCancelRequested()) reject();
}

void CTaskDialogForm::SetHelpRunnerForTesting(plat::IProgramRunner* runner) { g_helpRunner = runner; }

QPushButton* CTaskDialogForm::OkButton() const { return m_ui->okButton; }
QPushButton* CTaskDialogForm::CancelButton() const { return m_ui->cancelButton; }
QPushButton* CTaskDialogForm::HelpButton() const { return m_ui->helpButton; }

QWidget* CTaskDialogForm::Prototype(const char* objectName) const {
  return findChild<QWidget*>(QString::fromLatin1(objectName));
}

QRect CTaskDialogForm::PrototypeRect(const char* objectName) const { return Prototype(objectName)->geometry(); }

void CTaskDialogForm::InitDialog() {
  if (m_initialised) return;
  m_initialised = true;
  const QRect label = PrototypeRect("rowLabel1003");
  m_labelExtra = 0;
  for (const std::string& text : RowLabelTexts())
    m_labelExtra = std::max(m_labelExtra, WrapExtra(Prototype("rowLabel1003"), label, text));
  m_pitch = RowPitch(label.height() + m_labelExtra);
  BuildControls();
  // Rows that wrap make the first row higher too: the form grows by that.
  const int wrapped = RowCount() > 0 ? m_labelExtra : 0;
  if (const int extra = ExtraHeight(m_pitch, RowCount()) + wrapped; extra > 0) {
    resize(width(), height() + extra);
    for (QWidget* below : {Prototype("control1015"), static_cast<QWidget*>(m_ui->okButton),
                           static_cast<QWidget*>(m_ui->cancelButton), static_cast<QWidget*>(m_ui->helpButton)})
      below->move(below->x(), below->y() + extra);
  }
  m_ui->helpButton->setVisible(!m_helpCommand.empty());
  FocusFirstRow();
}

void CTaskDialogForm::showEvent(QShowEvent* event) {
  InitDialog();
  QDialog::showEvent(event);
}

void CTaskDialogForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CTaskDialogForm::Refuse(QWidget* control, const std::string& message) {
  op::Ask({kErrorCaption, message, op::Buttons::Ok, op::Answer::Ok});
  if (control == nullptr) return;
  control->setFocus();
  if (auto* field = qobject_cast<QLineEdit*>(control)) field->selectAll();
}

void CTaskDialogForm::OnHelp() {
  plat::SystemProgramRunner system;
  plat::IProgramRunner* runner = g_helpRunner.load();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool started = RunHelpCommand(m_helpCommand, SecondForm(), runner != nullptr ? *runner : system);
  QApplication::restoreOverrideCursor();
  if (!started) op::Ask({kHelpFailedCaption, m_helpCommand, op::Buttons::Ok, op::Answer::Ok});
}

// ---------------------------------------------------------------------------

CTaskGuiDlg::CTaskGuiDlg(QWidget* parent) : CTaskDialogForm(parent) {}

CTaskGuiDlg::~CTaskGuiDlg() = default;

QComboBox* CTaskGuiDlg::List(std::size_t row) const { return qobject_cast<QComboBox*>(m_listsAndTexts.at(row)); }

QLineEdit* CTaskGuiDlg::TextField(std::size_t row) const {
  return qobject_cast<QLineEdit*>(m_listsAndTexts.at(row));
}

void CTaskGuiDlg::BuildControls() {
  setWindowTitle(QString::fromStdString(m_title));
  QWidget* parent = Prototype("rowLabel1003")->parentWidget();
  const QRect label = PrototypeRect("rowLabel1003").adjusted(0, 0, 0, m_labelExtra);
  const QRect number = PrototypeRect("numberField1001");
  const QRect yes = PrototypeRect("yesButton1016");
  const QRect no = PrototypeRect("noButton1017");
  const QRect frame = PrototypeRect("rowFrame1019").adjusted(0, 0, 0, m_labelExtra);
  const std::size_t rows = RowCount();
  m_labels.assign(rows, nullptr);
  m_numberFields.assign(rows, nullptr);
  m_yesButtons.assign(rows, nullptr);
  m_listsAndTexts.assign(rows, nullptr);
  m_noButtons.assign(rows, nullptr);

  for (std::size_t i = 0; i < rows; ++i) {
    const CValueDefinition& d = *(*m_definitions)[i];
    const int dy = static_cast<int>(i) * m_pitch;
    const RowControls c = RowControlsOf(d.type);
    if (c.frame) MakeFrame(parent, frame.translated(0, dy));
    if (c.label && !c.yesNo) m_labels[i] = MakeLabel(parent, label.translated(0, dy), i, d.label);
    if (c.numberField) m_numberFields[i] = MakeNumberField(parent, number.translated(0, dy));
    if (c.yesNo) {
      auto* boolLabel = new CBoolLabel(parent, &m_yesButtons[i]);
      boolLabel->setGeometry(label.translated(0, dy));
      boolLabel->setWordWrap(true);
      boolLabel->setText(QString::fromStdString(d.label));
      boolLabel->show();
      m_labels[i] = boolLabel;
      auto* group = new QButtonGroup(this);
      auto* yesButton = new QPushButton(QStringLiteral("Yes"), parent);
      auto* noButton = new QPushButton(QStringLiteral("No"), parent);
      for (QPushButton* b : {yesButton, noButton}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
        group->addButton(b);
      }
      group->setExclusive(true);
      yesButton->setGeometry(yes.translated(0, dy));
      noButton->setGeometry(no.translated(0, dy));
      noButton->setFocusPolicy(Qt::ClickFocus);
      noButton->setChecked(true);
      connect(yesButton, &QPushButton::toggled, boolLabel, [boolLabel] { boolLabel->update(); });
      yesButton->show();
      noButton->show();
      m_yesButtons[i] = yesButton;
      m_noButtons[i] = noButton;
    }
    if (c.combo) {
      auto* list = new QComboBox(parent);
      list->setGeometry(no.left(), label.top() + dy - 2, yes.width(), label.height());
      for (const std::string& item : ComboItems(d.choices)) list->addItem(QString::fromStdString(item));
      list->setCurrentIndex(-1);
      list->show();
      m_listsAndTexts[i] = list;
    }
    if (c.textField) {
      auto* field = new QLineEdit(parent);
      field->setMaxLength(kTextFieldLength);
      field->setGeometry(label.left(), label.top() + dy, number.right() - label.left() + 1, label.height());
      field->show();
      m_listsAndTexts[i] = field;
    }
  }
}

std::vector<std::string> CTaskGuiDlg::RowLabelTexts() const {
  std::vector<std::string> texts;
  if (m_definitions == nullptr) return texts;
  for (const CValueDefinition* d : *m_definitions) {
    const RowControls c = RowControlsOf(d->type);
    if (c.label) texts.push_back(d->label);
  }
  return texts;
}

void CTaskGuiDlg::FocusFirstRow() {
  for (std::size_t i = 0; i < RowCount(); ++i) {
    QWidget* first = m_numberFields[i] != nullptr ? static_cast<QWidget*>(m_numberFields[i])
                     : m_yesButtons[i] != nullptr ? static_cast<QWidget*>(m_yesButtons[i])
                                                  : m_listsAndTexts[i];
    if (first != nullptr) {
      first->setFocus();
      return;
    }
  }
}

void CTaskGuiDlg::accept() {
  InitDialog();
  const std::size_t rows = RowCount();
  std::vector<RowAnswer> answers(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    if (m_numberFields[i] != nullptr) answers[i].text = m_numberFields[i]->text().toStdString();
    if (m_yesButtons[i] != nullptr) answers[i].yes = m_yesButtons[i]->isChecked();
    if (QComboBox* list = List(i); list != nullptr && list->currentIndex() >= 0)
      answers[i].selected = list->currentText().toStdString();
    if (QLineEdit* field = TextField(i)) answers[i].text = field->text().toStdString();
  }
  if (rows > 0) {
    if (const std::optional<Refusal> refusal = AcceptAnswers(*m_definitions, answers)) {
      QWidget* control = m_numberFields[refusal->row] != nullptr ? static_cast<QWidget*>(m_numberFields[refusal->row])
                                                                 : m_listsAndTexts[refusal->row];
      Refuse(control, refusal->message);
      return;
    }
  }
  QDialog::accept();
}

// ---------------------------------------------------------------------------

CTaskGuiDlg_v2::CTaskGuiDlg_v2(QWidget* parent, const std::string& caption, std::vector<CValueEntry>* values,
                               std::size_t first, std::size_t end)
    : CTaskDialogForm(parent),
      m_values(values),
      m_first(first),
      m_end(values != nullptr ? std::min(end, values->size()) : 0),
      m_caption(caption) {}

CTaskGuiDlg_v2::~CTaskGuiDlg_v2() = default;

void CTaskGuiDlg_v2::BuildControls() {
  setWindowTitle(QString::fromStdString(m_caption));
  QWidget* parent = Prototype("rowLabel1003")->parentWidget();
  const QRect label = PrototypeRect("rowLabel1003").adjusted(0, 0, 0, m_labelExtra);
  const QRect number = PrototypeRect("numberField1001");
  const QRect frame = PrototypeRect("rowFrame1019").adjusted(0, 0, 0, m_labelExtra);
  m_labels.assign(std::max(m_end, m_first), nullptr);
  m_numberFields.assign(std::max(m_end, m_first), nullptr);
  for (std::size_t k = m_first; k < m_end; ++k) {
    const int dy = static_cast<int>(k - m_first) * m_pitch;
    MakeFrame(parent, frame.translated(0, dy));
    m_labels[k] = MakeLabel(parent, label.translated(0, dy), k, EntryLabel((*m_values)[k]));
    m_numberFields[k] = MakeNumberField(parent, number.translated(0, dy));
  }
}

std::vector<std::string> CTaskGuiDlg_v2::RowLabelTexts() const {
  std::vector<std::string> texts;
  for (std::size_t k = m_first; k < m_end; ++k) texts.push_back(EntryLabel((*m_values)[k]));
  return texts;
}

void CTaskGuiDlg_v2::FocusFirstRow() {
  if (m_first < m_end) m_numberFields[m_first]->setFocus();
}

void CTaskGuiDlg_v2::accept() {
  InitDialog();
  std::vector<std::string> texts;
  for (std::size_t k = m_first; k < m_end; ++k) texts.push_back(m_numberFields[k]->text().toStdString());
  if (m_values != nullptr) {
    if (const std::optional<Refusal> refusal = AcceptPage(*m_values, m_first, m_end, texts)) {
      Refuse(m_numberFields[m_first + refusal->row], refusal->message);
      return;
    }
    if (!AllWithinLimits(*m_values, m_first, m_end) &&
        op::Ask({m_caption, kLimitsQuestion, op::Buttons::YesNo, op::Answer::Yes}) == op::Answer::No)
      return;
  }
  QDialog::accept();
}

}  // namespace qln::worker
