// The value-entry dialogs on the offscreen platform, driven by key clicks;
// their boxes are answered by a scripted operator prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Sharedstate/RunFlags.h"
#include "dialogs/TaskGuiDialogs.h"
#include "dialogs/TaskGuiDlg.h"
#include "operator/OperatorPrompt.h"
#include "platform/run_program.h"
#include "qln_test_root.h"
#include "tasks/TaskGUI.h"
#include "TestApplication.h"

using namespace qln::worker;
using qln::op::Answer;
using qln::op::ScriptedPrompt;

namespace {

// Runs before any test makes the application.
TEST(TaskGuiDialogs, WithoutApplicationAndDisplayNobodyIsAsked) {
  // This has to stay the first test to run: once an application exists in the process, the case
  // without one can no longer be tried.
  ASSERT_EQ(QApplication::instance(), nullptr);
  // The variables stay unset for the rest of the process, so later tests cannot rely on the values
  // they had at the start.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
  CValueDefinition d;
  d.label = "Width";
  std::vector<CValueDefinition*> rows{&d};
  EXPECT_EQ(BuiltInTaskGuiDialogs().AskDefinitions("t", "", rows), ITaskGuiDialogs::End::NoDisplay);
  std::vector<CValueEntry> values(1);
  EXPECT_EQ(BuiltInTaskGuiDialogs().AskPage("t", "", values, 0, 1), ITaskGuiDialogs::End::NoDisplay);
  // Asking without a display must not leave an application behind.
  EXPECT_EQ(QApplication::instance(), nullptr);
}

QApplication& App() { return TestApplication(); }

// One first-form dialog over its own definitions, shown, with a scripted
// operator for its boxes.
struct Dialog {
  explicit Dialog(std::vector<CValueDefinition> defs, std::string help = "") : definitions(std::move(defs)) {
    // The dialog works on pointers into definitions, so that vector must not grow or shrink
    // afterwards. The rows are set before InitDialog, which builds their controls.
    for (CValueDefinition& d : definitions) rows.push_back(&d);
    dlg.SetTitle("Gauge");
    dlg.SetHelpCommand(help);
    dlg.SetDefinitions(&rows);
    dlg.InitDialog();
    dlg.show();
  }
  void Type(std::size_t row, const char* text) { QTest::keyClicks(dlg.NumberField(row), text); }
  void PressOk() { QTest::mouseClick(dlg.OkButton(), Qt::LeftButton); }
  // An empty result means that no box was shown; otherwise it is the text of the latest one.
  std::string LastBox() const {
    const std::vector<qln::op::Prompt> asked = prompt.Asked();
    return asked.empty() ? std::string() : asked.back().text;
  }

  // The order of the members matters. The application comes first because widgets cannot be made
  // without one, the prompt comes before the scope that installs it, and the dialog comes last, so
  // it is destroyed while all of them still exist.
  QApplication& app = App();
  std::vector<CValueDefinition> definitions;
  std::vector<CValueDefinition*> rows;
  ScriptedPrompt prompt;
  qln::op::ScopedOperatorPrompt scoped{prompt};
  CTaskGuiDlg dlg;
};

CValueDefinition Row(const char* label, int32_t type, const char* choices = "") {
  CValueDefinition d;
  d.label = label;
  d.type = type;
  d.choices = choices;
  return d;
}

struct EntryCase {
  int32_t type;
  const char* text;
  const char* box;  // empty: accepted
  double value;
};

TEST(TaskGuiDlg, NumberRowsRefuseInvalidEntriesAndStayOpen) {
  // Each text fails at a different step: the comma has its own answer, "1.5.2" has a second point,
  // "1e5" a letter, and "-" passes the character test but is no number. In an int row both the
  // point and the comma give the general text.
  const EntryCase cases[] = {
      {kValueDouble, "1,5", "Value contains comma ','.\nPlease use '.' in 'Width'.", 0},
      {kValueDouble, "1.5.2", "Invalid value in 'Width'.", 0},
      {kValueDouble, "1e5", "Invalid value in 'Width'.", 0},
      {kValueDouble, "-", "Invalid value in 'Width'.", 0},
      {kValueDouble, "-0.25", "", -0.25},
      {kValueInt, "12.5", "Invalid value in 'Width'.", 0},
      {kValueInt, "1,5", "Invalid value in 'Width'.", 0},
      {kValueInt, "-12", "", -12},
  };
  for (const EntryCase& c : cases) {
    // A new dialog and prompt for each case, so no earlier box or typed text carries over.
    Dialog d({Row("Width", c.type)});
    d.Type(0, c.text);
    d.PressOk();
    if (*c.box != '\0') {
      EXPECT_EQ(d.LastBox(), c.box) << c.text;
      EXPECT_EQ(d.prompt.Asked().back().caption, "Error");
      EXPECT_TRUE(d.dlg.isVisible()) << c.text;
      EXPECT_NE(d.dlg.result(), QDialog::Accepted) << c.text;
      // The refused entry is selected, so the operator's next key replaces it.
      EXPECT_TRUE(d.dlg.NumberField(0)->hasSelectedText()) << c.text;
    } else {
      // An accepted entry closes the dialog without any box, and its number is in the definition.
      EXPECT_TRUE(d.prompt.Asked().empty()) << c.text;
      EXPECT_EQ(d.dlg.result(), QDialog::Accepted) << c.text;
      EXPECT_EQ(d.definitions[0].value, c.value) << c.text;
    }
  }
}

TEST(TaskGuiDlg, ComboOffersItsChoicesAndRefusesNoSelection) {
  // The commas at both ends belong to the format: without the last one, "5" would not be offered.
  Dialog d({Row("Holes", kValueCombo, ",1,2,5,")});
  QComboBox* list = d.dlg.List(0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), "1");
  EXPECT_EQ(list->itemText(2), "5");
  // Nothing is preselected, so pressing OK at once is refused like an invalid number.
  EXPECT_EQ(list->currentIndex(), -1);
  d.PressOk();
  EXPECT_EQ(d.LastBox(), "Invalid value in 'Holes'.");
  EXPECT_TRUE(d.dlg.isVisible());
  list->setFocus();
  // The first key goes from no selection to "1", the second to "2".
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentText(), "2");
  d.PressOk();
  EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
  EXPECT_EQ(d.definitions[0].value, 2.0);
}

// Pixels of the image close to the colour.
int CountNear(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      // A distance of up to 7 in each channel still counts, so slight rounding while the label is
      // rendered does no harm.
      if (std::abs(p.red() - colour.red()) < 8 && std::abs(p.green() - colour.green()) < 8 &&
          std::abs(p.blue() - colour.blue()) < 8)
        ++n;
    }
  return n;
}

TEST(TaskGuiDlg, YesNoRowStartsAtNoInRedAndTurnsGreenOnYes) {
  Dialog d({Row("Lamp IIII HHHH", kValueBool), Row("Cover", kValueBool)});
  const QColor red(255, 64, 64);
  const QColor green(64, 255, 64);
  EXPECT_TRUE(d.dlg.NoButton(0)->isChecked());
  EXPECT_FALSE(d.dlg.YesButton(0)->isChecked());
  // The colour is read from a picture of the label, so the test sees what the operator would see
  // and not just a setting.
  QImage before = d.dlg.Label(0)->grab().toImage();
  EXPECT_GT(CountNear(before, red), 0);
  EXPECT_EQ(CountNear(before, green), 0);

  QTest::mouseClick(d.dlg.YesButton(0), Qt::LeftButton);
  EXPECT_TRUE(d.dlg.YesButton(0)->isChecked());
  EXPECT_FALSE(d.dlg.NoButton(0)->isChecked());
  QImage after = d.dlg.Label(0)->grab().toImage();
  EXPECT_GT(CountNear(after, green), 0);
  EXPECT_EQ(CountNear(after, red), 0);
  // The other row is its own pair.
  EXPECT_TRUE(d.dlg.NoButton(1)->isChecked());

  d.PressOk();
  EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(d.definitions[0].answer);
  EXPECT_FALSE(d.definitions[1].answer);
}

TEST(TaskGuiDlg, RowsGrowTheFormByOnePitchEach) {
  App();
  // A form without InitDialog keeps its designed size, which already has room for one row. It
  // serves as the measure for the dialogs below.
  CTaskGuiDlg form;
  const int formHeight = form.height();
  const int okTop = form.OkButton()->y();
  const int labelHeight = form.Prototype("rowLabel1003")->height();
  for (std::size_t rows : {1u, 3u}) {
    std::vector<CValueDefinition> defs(rows, Row("Width", kValueDouble));
    std::vector<CValueDefinition*> pointers;
    for (CValueDefinition& d : defs) pointers.push_back(&d);
    CTaskGuiDlg dlg;
    dlg.SetDefinitions(&pointers);
    dlg.InitDialog();
    // The same rule as RowPitch, worked out separately. One row adds nothing and three rows add
    // two pitches, to the height of the dialog and to the position of OK alike.
    const int pitch = static_cast<int>(1.5 * labelHeight);
    EXPECT_EQ(dlg.Pitch(), pitch);
    EXPECT_EQ(dlg.height(), formHeight + pitch * static_cast<int>(rows - 1)) << rows;
    EXPECT_EQ(dlg.OkButton()->y(), okTop + pitch * static_cast<int>(rows - 1)) << rows;
    EXPECT_EQ(dlg.NumberField(rows - 1)->y() - dlg.NumberField(0)->y(), pitch * static_cast<int>(rows - 1));
  }
}

TEST(TaskGuiDlg, RowKindsGetTheirControls) {
  // The kValueDiff row gets no controls but keeps its place, so "Width" is row 3. The static row
  // shows its label and takes no entry.
  Dialog d({Row("Note", kValueStatic), Row("", kValueText), Row("", kValueDiff), Row("Width", kValueDouble)});
  EXPECT_NE(d.dlg.Label(0), nullptr);
  EXPECT_EQ(d.dlg.Label(0)->text(), "Note");
  EXPECT_EQ(d.dlg.NumberField(0), nullptr);
  ASSERT_NE(d.dlg.TextField(1), nullptr);
  // Below the 254 at which AcceptAnswers cuts a text, so plain ASCII input typed here is stored
  // whole.
  EXPECT_EQ(d.dlg.TextField(1)->maxLength(), 240);
  EXPECT_EQ(d.dlg.Label(2), nullptr);
  EXPECT_EQ(d.dlg.TextField(2), nullptr);
  // The focus starts in the first row that takes an entry.
  EXPECT_EQ(d.dlg.focusWidget(), d.dlg.TextField(1));
  QTest::keyClicks(d.dlg.TextField(1), "scratch on glass");
  d.Type(3, "2");
  d.PressOk();
  EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
  EXPECT_EQ(d.definitions[1].text, "scratch on glass");
}

class RecordingRunner final : public plat::IProgramRunner {
 public:
  plat::RunResult Run(const std::vector<std::string>&) override { return {}; }
  // Records the arguments and starts nothing. A call is recorded even when succeed is false, so a
  // test can count the attempts as well.
  plat::RunResult Start(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    plat::RunResult r;
    r.started = succeed;
    r.error = succeed ? 0 : 2;
    return r;
  }
  std::vector<std::vector<std::string>> started;
  bool succeed = true;
};

TEST(TaskGuiDlg, HelpButtonAndF1RunTheHelpCommand) {
  RecordingRunner runner;
  // The runner is set for the form class and not for one dialog. It is a local of this test, so
  // the pointer has to be reset at the end, before the runner goes away.
  CTaskDialogForm::SetHelpRunnerForTesting(&runner);
  {
    // Without a help command the button is hidden.
    Dialog none({Row("Width", kValueDouble)});
    EXPECT_TRUE(none.dlg.HelpButton()->isHidden());
  }
  {
    // The quotes keep "gauge manual" together as one argument. The button and F1 take the same
    // way, so two starts are recorded.
    Dialog d({Row("Width", kValueDouble)}, "viewer \"gauge manual\"");
    EXPECT_FALSE(d.dlg.HelpButton()->isHidden());
    QTest::mouseClick(d.dlg.HelpButton(), Qt::LeftButton);
    QTest::keyClick(&d.dlg, Qt::Key_F1);
    ASSERT_EQ(runner.started.size(), 2u);
    EXPECT_EQ(runner.started[0], (std::vector<std::string>{"viewer", "gauge manual"}));
    EXPECT_TRUE(d.prompt.Asked().empty());
    EXPECT_TRUE(d.dlg.isVisible());

    // When the start fails, a box shows the command as it was written, not the split arguments,
    // and the dialog stays open.
    runner.succeed = false;
    QTest::keyClick(&d.dlg, Qt::Key_F1);
    ASSERT_EQ(d.prompt.Asked().size(), 1u);
    EXPECT_EQ(d.prompt.Asked()[0].caption, "Unable to display help");
    EXPECT_EQ(d.prompt.Asked()[0].text, "viewer \"gauge manual\"");
    EXPECT_TRUE(d.dlg.isVisible());
  }
  CTaskDialogForm::SetHelpRunnerForTesting(nullptr);
}

TEST(TaskGuiDlg, CancelRequestClosesTheOpenDialog) {
  Dialog d({Row("Width", kValueDouble)});
  // Polled directly, so the test does not have to wait for a timer. Without a request the poll
  // changes nothing.
  d.dlg.PollCancel();
  EXPECT_TRUE(d.dlg.isVisible());
  CCancel::RequestCancel();
  d.dlg.PollCancel();
  // The request is shared by the whole process, so it is withdrawn before the checks; left
  // standing, it would close later dialogs as well.
  CCancel::Reset();
  EXPECT_FALSE(d.dlg.isVisible());
  EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
}

// A second-form page over the values [first, end), shown.
struct Page {
  Page(std::vector<CValueEntry> v, std::size_t first, std::size_t end, std::string help = "")
      : values(std::move(v)), dlg(nullptr, "Caliper (1 of 2)", &values, first, end) {
    dlg.SetHelpCommand(help);
    dlg.InitDialog();
    dlg.show();
  }
  // As in Dialog, the members' order counts: values has to exist before dlg, which takes its
  // address while it is being constructed, and the application has to exist before both dlg and
  // its fields.
  QApplication& app = App();
  std::vector<CValueEntry> values;
  ScriptedPrompt prompt;
  qln::op::ScopedOperatorPrompt scoped{prompt};
  CTaskGuiDlg_v2 dlg;
};

// Goes through ParseLineKey, so labels, units and limits come from the same text format a program
// file uses. A bad key marks the test as failed, but the entry is still returned.
CValueEntry Line(const char* key) {
  CValueEntry entry;
  EXPECT_TRUE(ParseLineKey(key, entry)) << key;
  return entry;
}

TEST(TaskGuiDlgV2, InvalidNumbersAreRefusedWithoutThePoint) {
  // The first answer, 10, lies within 9.5 to 10.5, so the box counted below can only be the
  // refusal of "2.5" in the int row.
  Page p({Line("Width;mm;double;9.5;10.5"), Line("Count;;int")}, 0, 2);
  EXPECT_EQ(p.dlg.windowTitle(), "Caliper (1 of 2)");
  EXPECT_EQ(p.dlg.Label(0)->text(), "Width (mm)");
  QTest::keyClicks(p.dlg.NumberField(0), "10");
  QTest::keyClicks(p.dlg.NumberField(1), "2.5");
  QTest::mouseClick(p.dlg.OkButton(), Qt::LeftButton);
  ASSERT_EQ(p.prompt.Asked().size(), 1u);
  // The second form's text has no full stop at its end; the first form's has one.
  EXPECT_EQ(p.prompt.Asked()[0].text, "Invalid value in 'Count'");
  EXPECT_TRUE(p.dlg.isVisible());
  // The double before the refused row is stored already.
  EXPECT_EQ(p.values[0].value, 10.0);
  // Emptied first, so that "-3" is the whole text whatever the refused entry left in the field.
  p.dlg.NumberField(1)->clear();
  QTest::keyClicks(p.dlg.NumberField(1), "-3");
  QTest::mouseClick(p.dlg.OkButton(), Qt::LeftButton);
  EXPECT_EQ(p.dlg.result(), QDialog::Accepted);
  EXPECT_EQ(p.values[1].value, -3.0);
}

TEST(TaskGuiDlgV2, ValueOutsideItsLineLimitsIsConfirmed) {
  Page p({Line("Width;mm;double;9.5;10.5")}, 0, 1);
  QTest::keyClicks(p.dlg.NumberField(0), "10.6");
  // The answer has to be waiting before the click, because the box is asked and answered while the
  // click is handled.
  p.prompt.Push(Answer::No);
  QTest::mouseClick(p.dlg.OkButton(), Qt::LeftButton);
  ASSERT_EQ(p.prompt.Asked().size(), 1u);
  EXPECT_EQ(p.prompt.Asked()[0].text,
            "One or more values are not within limits\nPress Yes to close dialog.\nPress No to check values again.");
  EXPECT_EQ(p.prompt.Asked()[0].buttons, qln::op::Buttons::YesNo);
  EXPECT_TRUE(p.dlg.isVisible());
  // The value is still outside its limits, so the second click asks again; Yes closes the dialog
  // this time.
  p.prompt.Push(Answer::Yes);
  QTest::mouseClick(p.dlg.OkButton(), Qt::LeftButton);
  EXPECT_EQ(p.dlg.result(), QDialog::Accepted);
  // Yes accepts the value as typed; it is not pulled back to the limit of 10.5.
  EXPECT_EQ(p.values[0].value, 10.6);
}

// A label text too long for its line wraps: shown whole within the label,
// every row grown alike, the rows and OK below it still apart; short texts
// keep the form's own pitch.
TEST(TaskGuiDlgV2, LongLabelTextsWrapAndTheRowsGrow) {
  const std::string longText =
      "Distance between the left and the right edge of the calibration sheet, measured with the caliper at the "
      "height of the second black bar";
  // The same two rows with a short label, as the measure of the normal pitch and height.
  Page shortPage({Line("Width;mm;double"), Line("Count;;int")}, 0, 2);
  Page p({Line((longText + ";mm;double").c_str()), Line("Count;;int")}, 0, 2);
  QLabel* label = p.dlg.Label(0);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->wordWrap());
  // The rectangle is practically unlimited in height, so the label's width alone decides where the
  // text wraps and how tall it gets.
  const QRect needed =
      label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
  EXPECT_GE(label->height(), needed.height());
  EXPECT_GT(p.dlg.Pitch(), shortPage.dlg.Pitch());
  EXPECT_GE(p.dlg.Label(1)->y(), label->y() + label->height());
  EXPECT_GE(p.dlg.OkButton()->y(), p.dlg.Label(1)->y() + p.dlg.Label(1)->height());
  // Both rows take the larger pitch, so the dialog grows by more than the difference of a single
  // one.
  EXPECT_GT(p.dlg.height() - shortPage.dlg.height(), p.dlg.Pitch() - shortPage.dlg.Pitch());
  // The picture is written only when the variable is set; no check depends on it.
  if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
    QDir().mkpath(QString::fromUtf8(bin) + "/screenshots");
    p.dlg.grab().save(QString::fromUtf8(bin) + "/screenshots/worker-value-entry@" +
                      qEnvironmentVariable("QT_SCALE_FACTOR", "1") + ".png");
  }
}

TEST(TaskGuiDlgV2, PagesShowTheirOwnRowsOnly) {
  std::vector<CValueEntry> values{Line("A;;double"), Line("s;;split"), Line("B;;double"), Line("C;;int")};
  // The page covers the entries 2 and 3. Rows are addressed by their place in the whole list, so
  // the first row of this page is Label(2) and not Label(0). The help command is a single word,
  // which the second form accepts.
  Page p(values, 2, 4, "viewer");
  EXPECT_EQ(p.dlg.Label(0), nullptr);
  EXPECT_EQ(p.dlg.NumberField(1), nullptr);
  EXPECT_EQ(p.dlg.Label(2)->text(), "B");
  // A page of two rows is one pitch higher than the bare form, whatever the length of the list
  // behind it.
  EXPECT_EQ(p.dlg.height() - CTaskGuiDlg().height(), p.dlg.Pitch());
  EXPECT_FALSE(p.dlg.HelpButton()->isHidden());
  // An empty page has no rows and OK ends it.
  Page empty(values, 4, 4);
  QTest::mouseClick(empty.dlg.OkButton(), Qt::LeftButton);
  EXPECT_EQ(empty.dlg.result(), QDialog::Accepted);
}

// The runner thread asks; the application's thread shows the dialog, which
// a timer answers there; the answers come back to the asking thread.
TEST(TaskGuiDialogs, DialogFromAnotherThreadRunsOnTheApplicationThread) {
  QApplication& app = App();
  ScriptedPrompt prompt;
  qln::op::ScopedOperatorPrompt scoped(prompt);
  CValueDefinition width = Row("Width", kValueDouble);
  CValueDefinition lamp = Row("Lamp", kValueBool);
  std::vector<CValueDefinition*> rows{&width, &lamp};

  // The timer belongs to the application's thread and keeps firing inside the dialog's own event
  // loop, so it can answer while the asking thread waits.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dlg = dynamic_cast<CTaskGuiDlg*>(QApplication::activeModalWidget());
    // Ticks that come before the dialog is up find nothing and simply wait for the next one.
    if (dlg == nullptr) return;
    // Stopped before the input is sent, so that a further tick cannot type into the dialog again.
    timer.stop();
    EXPECT_EQ(dlg->windowTitle(), "Gauge");
    QTest::keyClicks(dlg->NumberField(0), "12.5");
    QTest::mouseClick(dlg->YesButton(1), Qt::LeftButton);
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
  });
  timer.start(5);
  // Starts as NotMade, so an unanswered question could not pass for Ok.
  ITaskGuiDialogs::End end = ITaskGuiDialogs::End::NotMade;
  std::thread runner([&] {
    end = BuiltInTaskGuiDialogs().AskDefinitions("Gauge", "", rows);
    // Queued to the application's thread: if the runner finished before exec began, a direct quit
    // would have no effect, while the queued one waits for the loop.
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  // Joined before the results are read, since the other thread writes end and the definitions.
  runner.join();
  EXPECT_EQ(end, ITaskGuiDialogs::End::Ok);
  EXPECT_EQ(width.value, 12.5);
  EXPECT_TRUE(lamp.answer);
}

}  // namespace

// A second-form task on a runner thread asks through the built-in dialogs:
// each page is shown on the application's thread, answered there, and the
// numbers reach the task.
TEST(TaskGuiDialogs, SecondFormTaskOnTheRunnerThreadGetsItsPages) {
  QApplication& app = App();
  ScriptedPrompt prompt;
  qln::op::ScopedOperatorPrompt scoped(prompt);
  plat::testing::TempRoot root;
  const std::string program = root.sub("program.ini");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the task reads it. The split in Line2 divides the entries into two pages; binary mode
  // keeps the line ends as written.
  std::ofstream(program, std::ios::binary) << "[TaskGUI_P]\r\nLine1=Width;mm;double;9.5;10.5\r\nLine2=s;;split\r\n"
                                              "Line3=Count;;int\r\n";
  CScanner scanner;
  CTaskGUI_v2 task(&scanner);
  task.m_strProgramFile = program;
  task.m_strProgramSection = "TaskGUI_P";
  task.m_strSection = "TaskGUI_P";
  task.m_strTitle = "Caliper";

  std::vector<std::string> captions;
  const char* const answers[] = {"10.25", "7"};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* page = dynamic_cast<CTaskGuiDlg_v2*>(QApplication::activeModalWidget());
    // An accepted page can still be the active one for a moment. Without the test of its result, a
    // tick in that moment would count it as the second page.
    if (page == nullptr || !page->isVisible() || page->result() == QDialog::Accepted) return;
    const std::size_t index = captions.size();
    captions.push_back(page->windowTitle().toStdString());
    // The number of captions so far tells which page this is. The second page's field is row 2,
    // because the split entry holds place 1 in the list.
    QLineEdit* field = page->NumberField(index == 0 ? 0 : 2);
    QTest::keyClicks(field, answers[index]);
    QTest::mouseClick(page->OkButton(), Qt::LeftButton);
  });
  // Not stopped after an answer, unlike the timer of the single dialog, because a second page
  // follows.
  timer.start(5);
  int result = -1;
  std::thread runner([&] {
    result = task.DoTask();
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  runner.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(captions, (std::vector<std::string>{"Caliper (1 of 2)", "Caliper (2 of 2)"}));
  EXPECT_EQ(task.m_values[0].value, 10.25);
  EXPECT_EQ(task.m_values[2].value, 7.0);
  // 10.25 lies within 9.5 to 10.5 and both texts are valid numbers, so neither a refusal nor the
  // limits question may have come up.
  EXPECT_TRUE(prompt.Asked().empty());
}
