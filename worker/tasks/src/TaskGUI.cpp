/*
 * Asks an operator for values described in an ini section, judges them against limits and stores
 * them in the result file and the result record. Two forms exist: CTaskGUI reads one group of keys
 * per line, while CTaskGUI_v2 parses compact Line, Test and Output keys and can spread its lines
 * over pages. In both, PreTask builds the definitions, DoTaskUnsafe shows the dialogs, PostTask
 * checks limits, and SaveResultSpecial and OnTaskEnd write results. The member m_values carries
 * the answers between these phases, and m_bNotAsked silences the later ones when no display was
 * there. LaunchTaskGui picks the form by the settings' version.
 */
#include "tasks/TaskGUI.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "dialogs/TaskGuiDialogs.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/ResultDbDataStructure.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsGUI.h"

namespace qln::worker {
namespace {

// Upper end of the numbered ini keys, which count from 1 to 99.
constexpr int kMaxLines = 99;
constexpr int kSetupError = 919;
constexpr int kLimitExceeded = 917;
constexpr int kUserCancelled = 120;

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

// Builds a numbered key from a format with one integer in it: "Line%02d" with 3 gives "Line03". A
// name longer than 31 characters would be cut off.
std::string Numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

// The classic locale keeps the decimal point whatever the global locale is: 2.5 becomes
// "2.500000".
std::string Fixed6(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(6) << value;
  return out.str();
}

// Gives null for a null record and for one that is not this namespace's type; the OnTaskEnd
// methods then write nothing.
CResultDbDataStructure* WorkerRecord(::CResultDbDataStructure* record) {
  return dynamic_cast<CResultDbDataStructure*>(record);
}

}  // namespace

// ---------------------------------------------------------------------------
// First form.

CTaskGUI::CTaskGUI(CScanner* scanner) : CTaskBase(scanner) { m_bCheckOriginal = false; }

CTaskGUI::~CTaskGUI() = default;

// Reads the section-wide defaults first, then the numbered keys that override them line by line.
// State from an earlier run is cleared at the top, so the same task object can be prepared again.
int CTaskGUI::PreTask() {
  m_values.clear();
  m_bCancelled = false;
  m_bNotAsked = false;
  CIni ini;
  ini.Load(m_strProgramFile);
  const std::string& section = m_strProgramSection;
  m_strHelpCmd = ini.GetString(section, "HelpCmd", "");
  const std::string typeDefault = ini.GetString(section, "TypeDefault", "double");
  // With this default of 0, a line is shown only if it or the section names a nonzero OutputMin.
  const int outputMinDefault = ini.GetInt(section, "OutputMinDefault", 0);
  // The default of -1 means no second record value, since OnTaskEnd asks for an outputMax above 0.
  const int outputMaxDefault = ini.GetInt(section, "OutputMaxDefault", -1);
  const double upperDefault = ini.GetDouble(section, "UpperLimitDefault", 999999999.0);
  const double lowerDefault = ini.GetDouble(section, "LowerLimitDefault", -999999999.0);
  const std::string unitDefault = ini.GetString(section, "UnitDefault", "");

  CLogger& log = *m_ptrLogger;
  const bool logging = log.GetLogLevel() >= 1;
  if (logging) {
    log.WriteLine(1, LogNoTimeStamp, "--------------------------------------------------");
    log.WriteLineFormat(1, LogNoTimeStamp, "Task: %s", section.c_str());
    log.WriteLineFormat(1, LogNoTimeStamp, "TypeDefault: %s", typeDefault.c_str());
    log.WriteLineFormat(1, LogNoTimeStamp, "OutputMinDefault: %i", outputMinDefault);
    log.WriteLineFormat(1, LogNoTimeStamp, "OutputMaxDefault: %i", outputMaxDefault);
    log.WriteLineFormat(1, LogNoTimeStamp, "LowerLimitDefault: %f", lowerDefault);
    log.WriteLineFormat(1, LogNoTimeStamp, "UpperLimitDefault: %f", upperDefault);
    log.WriteLineFormat(1, LogNoTimeStamp, "UnitDefault: %s", unitDefault.c_str());
  }

  for (int n = 1; n <= kMaxLines; ++n) {
    const std::string line = ini.GetString(section, Numbered("Line%d", n), "");
    // The first missing number ends the list: with Line1, Line2 and Line4 present, Line4 is not
    // read.
    if (line.empty()) break;
    auto d = std::make_unique<CValueDefinition>();
    d->type = ClassifyValueType(ini.GetString(section, Numbered("Type%d", n), typeDefault), d->choices);
    d->outputMin = ini.GetInt(section, Numbered("OutputMin%d", n), outputMinDefault);
    // An OutputMin of 0 hides the line. Hidden lines take no position, so if Line2 is hidden,
    // Line3 becomes position 2 for diff and median lines.
    if (d->outputMin == 0) continue;
    d->outputMax = ini.GetInt(section, Numbered("OutputMax%d", n), outputMaxDefault);
    d->upperLimit = ini.GetDouble(section, Numbered("UpperLimit%d", n), upperDefault);
    d->lowerLimit = ini.GetDouble(section, Numbered("LowerLimit%d", n), lowerDefault);
    const std::string unit = ini.GetString(section, Numbered("Unit%d", n), unitDefault);
    d->label = unit.empty() ? line : line + " (" + unit + ")";
    if (logging) {
      log.WriteLine(1, LogNoTimeStamp, "");
      log.WriteLineFormat(1, LogNoTimeStamp, "Line: %s", d->label.c_str());
      log.WriteLineFormat(1, LogNoTimeStamp, "Type: %i", d->type);
      log.WriteLineFormat(1, LogNoTimeStamp, "OutputMin: %i", d->outputMin);
      log.WriteLineFormat(1, LogNoTimeStamp, "OutputMax: %i", d->outputMax);
      log.WriteLineFormat(1, LogNoTimeStamp, "LowerLimit: %f", d->lowerLimit);
      log.WriteLineFormat(1, LogNoTimeStamp, "UpperLimit: %f", d->upperLimit);
      log.WriteLineFormat(1, LogNoTimeStamp, "Unit: %s", unit.c_str());
    }
    m_values.push_back(std::move(d));
  }
  if (m_values.empty()) {
    Log_Msg_Txt("CTaskGUI: no line to show in section", section);
    return Error(kSetupError);
  }
  // A diff or median line names other lines by their position among the
  // shown ones; a position outside them would read a line that is not there.
  const int count = static_cast<int>(m_values.size());
  for (const auto& d : m_values) {
    if (d->type != kValueDiff && d->type != kValueMedian) continue;
    // For these two types outputMin and outputMax hold positions counted from 1, not record
    // indexes.
    const bool inside = d->outputMin >= 1 && d->outputMin <= count && d->outputMax >= 1 && d->outputMax <= count;
    // A median walks upwards from outputMin to outputMax and needs at least one value, so a
    // backward range is refused. A diff may name its two lines in either order.
    if (!inside || (d->type == kValueMedian && d->outputMin > d->outputMax)) {
      Log_Msg_Txt("CTaskGUI: diff or median line names lines that are not shown", d->label);
      // Emptied so that no later phase can follow the bad positions.
      m_values.clear();
      return Error(kSetupError);
    }
  }
  return 0;
}

int CTaskGUI::DoTaskUnsafe() {
  // The dialog gets plain pointers in display order; m_values keeps ownership and must not change
  // while the dialog is open.
  std::vector<CValueDefinition*> definitions;
  definitions.reserve(m_values.size());
  for (const auto& d : m_values) definitions.push_back(d.get());
  const ITaskGuiDialogs::End end = TaskGuiDialogs().AskDefinitions(m_strTitle, m_strHelpCmd, definitions);
  if (end == ITaskGuiDialogs::End::Ok) return 0;
  if (end == ITaskGuiDialogs::End::NoDisplay) {
    Log_Msg_Txt("CTaskGUI: no display to ask the operator; the task fails", m_strTitle);
    // Kept apart from a cancellation: PostTask, SaveResultSpecial and OnTaskEnd then skip their
    // work, as the definitions hold no answers.
    m_bNotAsked = true;
    return Error(kNobodyToAskError);
  }
  if (end == ITaskGuiDialogs::End::NotMade) Log_Msg("CTaskGUI: the dialog could not be made");
  // A dialog that could not be made ends here as well and counts as cancelled, which keeps its
  // values out of the record.
  m_bCancelled = true;
  return Error(kUserCancelled);
}

// Goes through the lines in display order and stops at the first one outside its limits, so the
// log names just that line.
int CTaskGUI::PostTask() {
  // Nothing was answered: no value to judge, and no limit line in the log.
  if (m_bNotAsked) return 0;
  // Turns a position counted from 1 into an index. PreTask has checked the positions of diff and
  // median lines, the two types that use it.
  const auto valueAt = [this](int position) { return m_values[static_cast<std::size_t>(position - 1)]->value; };
  for (const auto& d : m_values) {
    bool fails = false;
    switch (d->type) {
      case kValueDouble:
      case kValueInt:
        // Both limits belong to the permitted range: with limits 1 and 5, the values 1 and 5 pass.
        fails = d->value < d->lowerLimit || d->value > d->upperLimit;
        break;
      case kValueCombo:
        // A combo is judged by its upper limit alone.
        fails = d->value > d->upperLimit;
        break;
      case kValueDiff: {
        const double diff = valueAt(d->outputMax) - valueAt(d->outputMin);
        // A limit within 1e-6 of zero counts as not set. With outputMin 1, outputMax 3 and the
        // values 2 and 7, the diff is 5: an upper limit of 4 fails, an upper limit of 0 is not
        // tested.
        fails = (std::fabs(d->upperLimit) > 1e-6 && diff > d->upperLimit) ||
                (std::fabs(d->lowerLimit) > 1e-6 && diff < d->lowerLimit);
        break;
      }
      case kValueMedian: {
        std::vector<double> range;
        for (int p = d->outputMin; p <= d->outputMax; ++p) range.push_back(valueAt(p));
        // The result can be dereferenced because PreTask refuses median lines with an empty range.
        const double m = *UpperMedianOf(range);
        fails = m > d->upperLimit || m < d->lowerLimit;
        break;
      }
      // Yes/no and text lines have no limits to break.
      default:
        break;
    }
    if (fails) {
      Log_Msg_Txt("CTaskGUI: limit exceeded in", d->label);
      return Error(kLimitExceeded);
    }
  }
  return 0;
}

// Keys count from 0 here although the ini keys count from 1, so the first shown line is stored as
// Line00 and Value00. Diff and median lines store their label but no value.
void CTaskGUI::SaveResultSpecial() {
  if (m_bNotAsked) return;
  CResultBase& store = *m_ptrResultStore;
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    const CValueDefinition& d = *m_values[i];
    const int n = static_cast<int>(i);
    store.SetValue(m_strSection, Numbered("Line%02d", n), d.label);
    const std::string valueKey = Numbered("Value%02d", n);
    switch (d.type) {
      case kValueDouble:
      case kValueInt:
        store.SetValue(m_strSection, valueKey, StreamNumber(d.value));
        break;
      case kValueBool:
        store.SetValue(m_strSection, valueKey, d.answer ? "1" : "0");
        break;
      case kValueCombo:
        // A combo's value is one of its choices of at most seven characters.
        store.SetValue(m_strSection, valueKey, std::to_string(static_cast<long long>(d.value)));
        break;
      case kValueText:
        store.SetValue(m_strSection, valueKey, d.text);
        break;
      default:
        break;
    }
  }
}

// Copies the answers into the result record. Several lines may share one record index; they are
// then combined by smallest, largest or median value rather than overwriting each other blindly.
void CTaskGUI::OnTaskEnd() {
  CResultDbDataStructure* record = WorkerRecord(m_ptrResultDb);
  if (record == nullptr || m_bCancelled || m_bNotAsked) return;
  std::vector<double> medianValues;
  int medianIndex = 0;
  // Keeps the smaller of the held and the new value. An index that holds nothing yet takes the new
  // value as it is.
  const auto lowest = [record](int index, double value) {
    double held = 0.0;
    record->SetDoubleAt(index, record->GetDoubleAt(index, held) ? std::min(held, value) : value);
  };
  for (const auto& d : m_values) {
    if (d->outputMin <= 0) continue;
    switch (d->type) {
      case kValueDouble:
      case kValueInt:
        lowest(d->outputMin, d->value);
        // Equal indexes ask for the median instead of the smallest value. It is rewritten after
        // each line: 1, 9 and 4 on index 5 end with 4 in the record. The collection restarts when
        // the index changes, so lines of one median must follow each other.
        if (d->outputMax == d->outputMin) {
          if (medianIndex != d->outputMin) {
            medianValues.clear();
            medianIndex = d->outputMin;
          }
          medianValues.push_back(d->value);
          record->SetDoubleAt(d->outputMin, *MedianOf(medianValues));
        } else if (d->outputMax > 0) {
          double held = 0.0;
          // A separate positive outputMax collects the largest value, just as outputMin collects
          // the smallest.
          record->SetDoubleAt(d->outputMax,
                              record->GetDoubleAt(d->outputMax, held) ? std::max(held, d->value) : d->value);
        }
        break;
      case kValueBool:
        record->SetIntAt(d->outputMin, d->answer ? 1 : 0);
        break;
      case kValueCombo:
        // Stores the distance to the upper limit, not the choice: limit 3 and choice 1 give 2.
        // Among combos that share an index the smallest distance stays.
        lowest(d->outputMin, d->upperLimit - d->value);
        break;
      // Diff and median lines must not write here, because their outputMin is a line position and
      // would hit an unrelated record index.
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Second form.

CTaskGUI_v2::CTaskGUI_v2(CScanner* scanner) : CTaskBase(scanner) { m_bCheckOriginal = false; }

CTaskGUI_v2::~CTaskGUI_v2() = default;

void CTaskGUI_v2::LogKey(const std::string& name, const std::string& text) { Log(name + "=" + text); }

// The Line keys must be read first: Test and Output keys refer to lines and are parsed against the
// number of entries found. One malformed key fails the whole task with the setup error.
int CTaskGUI_v2::PreTask() {
  Log("CTaskGUI_v2::PreTask");
  m_bNotAsked = false;
  m_values.clear();
  m_limits.clear();
  m_outputs.clear();
  m_values.reserve(kMaxLines + 1);
  CIni ini;
  ini.Load(m_strProgramFile);
  const std::string& section = m_strProgramSection;
  m_strHelpCmd = ini.GetString(section, "HelpCmd", "");

  const auto malformed = [&section](const std::string& name) {
    Log_Msg_Txt("CTaskGUI_v2: malformed key in section " + section, name);
    return Error(kSetupError);
  };
  for (int n = 1; n <= kMaxLines; ++n) {
    const std::string name = Numbered("Line%d", n);
    const std::string text = ini.GetString(section, name, "");
    if (text.empty()) break;
    LogKey(name, text);
    CValueEntry entry;
    if (!ParseLineKey(text, entry)) return malformed(name);
    m_values.push_back(entry);
    // Limits given on the line itself become an entry over that single value, so PostTask judges
    // them in the same loop as the Test keys. The stored index counts from 0 and is therefore the
    // size after the push, less one.
    if (entry.hasLower || entry.hasUpper)
      m_limits.push_back({0, entry.hasLower, entry.hasUpper, entry.lower, entry.upper, {m_values.size() - 1}});
  }
  for (int n = 1; n <= kMaxLines; ++n) {
    const std::string name = Numbered("Test%d", n);
    const std::string text = ini.GetString(section, name, "");
    if (text.empty()) break;
    LogKey(name, text);
    CLimitEntry limit;
    // Split lines count in this size, since they sit in m_values like the others.
    if (!ParseTestKey(text, m_values.size(), limit)) return malformed(name);
    m_limits.push_back(std::move(limit));
  }
  for (int n = 1; n <= kMaxLines; ++n) {
    const std::string name = Numbered("Output%d", n);
    const std::string text = ini.GetString(section, name, "");
    if (text.empty()) break;
    LogKey(name, text);
    COutputEntry output;
    if (!ParseOutputKey(text, m_values.size(), output)) return malformed(name);
    m_outputs.push_back(std::move(output));
  }
  return 0;
}

// Shows one dialog per page and stops at the first that does not end with Ok. A failure on a later
// page therefore ends the task with the earlier pages already answered.
int CTaskGUI_v2::DoTaskUnsafe() {
  Log("CTaskGUI_v2::DoTaskUnsafe");
  struct Page {
    std::size_t first;
    std::size_t end;
  };
  std::vector<Page> pages;
  std::size_t first = 0;
  for (std::size_t k = 0; k < m_values.size(); ++k) {
    // Each split entry closes a page and belongs to none. Pages are half-open index ranges: five
    // entries with a split at index 2 give 0 to 2 and 3 to 5, end excluded.
    if (m_values[k].type != kEntrySplit) continue;
    pages.push_back({first, k});
    first = k + 1;
  }
  // The last page runs to the end of the list; without a split it is the only one and holds
  // everything.
  pages.push_back({first, m_values.size()});

  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::string caption = m_strTitle;
    // Page numbers appear only with more than one page, for example "Title (1 of 2)".
    if (pages.size() > 1) caption += " (" + std::to_string(p + 1) + " of " + std::to_string(pages.size()) + ")";
    const ITaskGuiDialogs::End end =
        TaskGuiDialogs().AskPage(caption, m_strHelpCmd, m_values, pages[p].first, pages[p].end);
    if (end == ITaskGuiDialogs::End::NoDisplay) {
      // Nobody cancelled: the run goes on under the task's error flow.
      Log_Msg_Txt("CTaskGUI_v2: no display to ask the operator; the task fails", caption);
      m_bNotAsked = true;
      return Error(kNobodyToAskError);
    }
    if (end != ITaskGuiDialogs::End::Ok) {
      if (end == ITaskGuiDialogs::End::NotMade) Log_Msg_Txt("CTaskGUI_v2: the dialog could not be made", caption);
      // The cancellation is raised through CCancel and not kept in a member as in the first form;
      // OnTaskEnd asks CCancel before it writes the record.
      CCancel::RequestCancel();
      CCancel::SetCancelled();
      return Error(kUserCancelled);
    }
  }
  return 0;
}

// Kind 1 judges the median of the named values, so single outliers may pass. In the other kinds
// each named value must meet the limit by itself.
int CTaskGUI_v2::PostTask() {
  Log("CTaskGUI_v2::PostTask");
  if (m_bNotAsked) return 0;
  for (const CLimitEntry& limit : m_limits) {
    std::vector<double> x;
    for (std::size_t k : limit.values) x.push_back(m_values[k].value);
    bool fails = false;
    if (limit.kind == 1) {
      // A range written backwards ("4-1") names no value: nothing to check.
      if (const std::optional<double> m = MedianOf(x)) fails = FailsLimit(limit, *m);
    } else {
      for (double v : x) fails = fails || FailsLimit(limit, v);
    }
    if (fails) {
      Log_Msg("CTaskGUI_v2: limit exceeded");
      return Error(kLimitExceeded);
    }
  }
  return 0;
}

// Line numbers start at 1 here, and split lines keep theirs, so the stored numbers match the ini
// keys. Value and label share one text, parted by a tab.
void CTaskGUI_v2::SaveResultSpecial() {
  if (m_bNotAsked) return;
  CResultBase& store = *m_ptrResultStore;
  store.SetValue(m_strSection, "TaskName", m_strTitle);
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    const CValueEntry& v = m_values[i];
    std::string text;
    switch (v.type) {
      case kEntryDouble:
        text = Fixed6(v.value) + "\t(" + v.label + ")";
        break;
      case kEntryInt:
        // An int line holds a 32-bit integer or the not-entered mark 1e9.
        text = std::to_string(static_cast<long long>(v.value)) + "\t(" + v.label + ")";
        break;
      case kEntrySplit:
        text = "*** SPLIT ***";
        break;
      default:
        text = "*** UNKNOWN TYPE ***";
        break;
    }
    store.SetValue(m_strSection, Numbered("Line%02d", static_cast<int>(i + 1)), text);
  }
}

// Works out each Output key from its named lines and writes one record value for it. Nothing is
// written after a cancellation or when nobody was asked.
void CTaskGUI_v2::OnTaskEnd() {
  CResultDbDataStructure* record = WorkerRecord(m_ptrResultDb);
  if (record == nullptr || m_bNotAsked || CCancel::IsCancelRequested()) return;
  for (const COutputEntry& output : m_outputs) {
    std::vector<double> x;
    for (std::size_t k : output.values) x.push_back(m_values[k].value);
    std::optional<double> result;
    switch (output.kind) {
      case 0: result = AverageOf(x); break;
      case 1: result = StdevPOf(x); break;
      case 2: result = StdevSOf(x); break;
      default: result = MedianOf(x); break;
    }
    if (!result) {
      Log_Msg_Int("CTaskGUI_v2: too few values for the output; record value left as it was", output.index);
      // Only this output is dropped; the ones after it are still worked out.
      continue;
    }
    record->SetDoubleAt(output.index, *result);
  }
}

// ---------------------------------------------------------------------------
// Launcher.

std::unique_ptr<CTaskBase> MakeTaskGui(const CTaskSettingsBase& settings, CScanner* scanner) {
  // Settings of another type give null, which the launcher reports. Version 2 selects the second
  // form and any other version the first.
  const auto* gui = dynamic_cast<const CTaskSettingsGUI*>(&settings);
  if (gui == nullptr) return nullptr;
  if (gui->Version == 2) {
    auto task = std::make_unique<CTaskGUI_v2>(scanner);
    task->m_strProgramFile = gui->ProgramFile;
    task->m_strProgramSection = gui->SectionName();
    task->m_strTitle = gui->TaskName;
    return task;
  }
  auto task = std::make_unique<CTaskGUI>(scanner);
  task->m_strProgramFile = gui->ProgramFile;
  task->m_strProgramSection = gui->SectionName();
  task->m_strTitle = gui->TaskName;
  return task;
}

// Takes the item handed in or else the run's current one. The task lives in this function, so it
// is gone when RunTask has returned and the function ends.
void LaunchTaskGui(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
  CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
  std::unique_ptr<CTaskBase> task = settings != nullptr ? MakeTaskGui(*settings, &run.m_scanner) : nullptr;
  if (task == nullptr) {
    Log_Msg("TaskGUI: the current item holds no value-entry settings");
    // Wrong or missing settings are reported as a run error, because no task exists that could
    // carry it.
    run.m_pShared->SetError(ToQlnResult(kSetupError));
    return;
  }
  // The section name stands in for an empty task name. settings cannot be null here, as the task
  // was made from it.
  if (!run.PrepareTask(*task, *settings, name.empty() ? settings->SectionName() : name, -1)) return;
  // The record reaches the task only when the run writes one.
  if (!run.m_pShared->m_setup.ResultDbFilePath.empty()) task->m_ptrResultDb = run.m_resultDb.get();
  run.RunTask(*task, kTaskGui);
}

namespace {
[[maybe_unused]] const bool g_launcherRegistered = RegisterTaskLauncher(kTaskGui, &LaunchTaskGui);
}  // namespace

}  // namespace qln::worker
