// The value-entry dialogs (Qt 6 Widgets, only where the build has Qt). Both
// are made from one Qt Designer form whose prototype controls give the
// positions and sizes of one row; the rows are made at run time, one pitch
// apart, and the form grows by the rows after the first. They live on the
// thread of the QApplication only (BuiltInTaskGuiDialogs takes them there).
#pragma once

#include <QDialog>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/ValueDefinitions.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class Ui_TaskGuiDlg;

namespace plat {
class IProgramRunner;
}

namespace qln::worker {

// What both dialogs share: the form with its prototypes, the growth, the
// help command (button and F1) and the close on a cancel request.
class CTaskDialogForm : public QDialog {
 public:
  explicit CTaskDialogForm(QWidget* parent);
  ~CTaskDialogForm() override;
  CTaskDialogForm(const CTaskDialogForm&) = delete;
  CTaskDialogForm& operator=(const CTaskDialogForm&) = delete;

  void SetHelpCommand(const std::string& command) { m_helpCommand = command; }
  // Tests: the runner the help command starts through (null: the system's).
  static void SetHelpRunnerForTesting(plat::IProgramRunner* runner);

  // Builds the rows, grows the form, shows or hides Help and gives the focus
  // (done once; showing the dialog does it when nobody did before).
  void InitDialog();

  // Closes the dialog as cancelled when the run's cancel was requested (a
  // timer asks every 100 ms).
  void PollCancel();

  int Pitch() const { return m_pitch; }
  QPushButton* OkButton() const;
  QPushButton* CancelButton() const;
  QPushButton* HelpButton() const;
  // The form's prototypes and the control below the rows, by role.
  QWidget* Prototype(const char* objectName) const;

 protected:
  virtual void BuildControls() = 0;
  virtual std::size_t RowCount() const = 0;
  virtual bool SecondForm() const = 0;
  virtual void FocusFirstRow() = 0;
  // The texts of the rows' labels: a text too long for its label's width
  // wraps, and every row grows by what the longest one needs.
  virtual std::vector<std::string> RowLabelTexts() const = 0;

  QRect PrototypeRect(const char* objectName) const;
  // Shows a refusal box and puts the focus (with the whole text selected)
  // into the refused control.
  void Refuse(QWidget* control, const std::string& message);
  void OnHelp();

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  std::unique_ptr<Ui_TaskGuiDlg> m_ui;
  std::string m_helpCommand;
  int m_pitch = 0;
  // What a row's label (and its frame) is higher than the prototype's, for
  // texts that wrap.
  int m_labelExtra = 0;

 private:
  QTimer* m_cancelPoll = nullptr;
  bool m_initialised = false;
};

// All definitions of a first-form task in one dialog.
class CTaskGuiDlg final : public CTaskDialogForm {
 public:
  explicit CTaskGuiDlg(QWidget* parent = nullptr);
  ~CTaskGuiDlg() override;

  void SetTitle(const std::string& title) { m_title = title; }
  // Borrowed for the dialog's life; the answers go into them on OK.
  void SetDefinitions(std::vector<CValueDefinition*>* definitions) { m_definitions = definitions; }

  // OK: every row checked in order; the first refused one keeps the dialog open.
  void accept() override;

  // The controls of row i (null where the row has none).
  QLabel* Label(std::size_t row) const { return m_labels.at(row); }
  QLineEdit* NumberField(std::size_t row) const { return m_numberFields.at(row); }
  QPushButton* YesButton(std::size_t row) const { return m_yesButtons.at(row); }
  QPushButton* NoButton(std::size_t row) const { return m_noButtons.at(row); }
  QComboBox* List(std::size_t row) const;
  QLineEdit* TextField(std::size_t row) const;

 protected:
  void BuildControls() override;
  std::size_t RowCount() const override { return m_definitions ? m_definitions->size() : 0; }
  bool SecondForm() const override { return false; }
  void FocusFirstRow() override;
  std::vector<std::string> RowLabelTexts() const override;

 private:
  std::string m_title;
  std::vector<CValueDefinition*>* m_definitions = nullptr;
  std::vector<QLabel*> m_labels;
  std::vector<QLineEdit*> m_numberFields;
  std::vector<QPushButton*> m_yesButtons;
  std::vector<QWidget*> m_listsAndTexts;
  std::vector<QPushButton*> m_noButtons;
};

// One page of the values of a second-form task: the values [first, end).
class CTaskGuiDlg_v2 final : public CTaskDialogForm {
 public:
  CTaskGuiDlg_v2(QWidget* parent, const std::string& caption, std::vector<CValueEntry>* values, std::size_t first,
                 std::size_t end);
  ~CTaskGuiDlg_v2() override;

  // OK: every number stored as it reads; values outside their line's limits
  // are confirmed by the operator before the page closes.
  void accept() override;

  // Indexed by value index; null before the page.
  QLabel* Label(std::size_t index) const { return m_labels.at(index); }
  QLineEdit* NumberField(std::size_t index) const { return m_numberFields.at(index); }

 protected:
  void BuildControls() override;
  std::size_t RowCount() const override { return m_end > m_first ? m_end - m_first : 0; }
  bool SecondForm() const override { return true; }
  void FocusFirstRow() override;
  std::vector<std::string> RowLabelTexts() const override;

 private:
  std::vector<CValueEntry>* m_values;
  std::size_t m_first;
  std::size_t m_end;
  std::string m_caption;
  std::vector<QLabel*> m_labels;
  std::vector<QLineEdit*> m_numberFields;
};

}  // namespace qln::worker
