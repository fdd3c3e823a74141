// The entries behind the host's test numbers: one item of a test plug-in
// (run inside the service on the caller's thread) or one single-service task
// of the scanner model's ini (run by the worker library).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"

class CScanner;
class CWorkerBinding;

// The texts a run publishes through the process-wide pointers; owned by the
// service and valid until the next run replaces them.
struct CPublishedTexts {
    // Not published: the program folder (ends in "/") below which the model
    // folders lie.
    std::string programFolder;
    std::string caption;
    std::string pluginLogFile;
    std::string iniFile;
};

class CTestEntryBase {
public:
    CTestEntryBase() = default;
    virtual ~CTestEntryBase() = default;
    CTestEntryBase(const CTestEntryBase&) = delete;
    CTestEntryBase& operator=(const CTestEntryBase&) = delete;

    // The entry's result; NotRunCode() tells afterwards when nothing of the
    // entry could run (0 when it ran).
    virtual int Run(CScanner& scanner, int brandIndex, CPublishedTexts& texts) = 0;
    virtual std::string GetDescription() const = 0;
    // True when Run only starts the test and returns before it ends.
    virtual bool IsAsync() const = 0;
    virtual void Cancel() {}
    virtual std::string GetName() const { return m_name; }

    int Number() const { return m_number; }
    char Letter() const { return m_letter; }
    QlnResult NotRunCode() const { return m_notRun; }

protected:
    std::string m_name;
    int32_t m_number = 0;
    char m_letter = 0;
    QlnResult m_notRun = 0;
};

class CTestEntryDllStyle : public CTestEntryBase {
public:
    CTestEntryDllStyle(std::string pluginPath, int32_t itemPosition, std::string itemTitle);
    // Name, number and letter from the item title ("F35. Measure Calibration
    // Sheet": 'F', 35, "Measure Calibration Sheet").
    void ParseName();
    int Run(CScanner& scanner, int brandIndex, CPublishedTexts& texts) override;
    std::string GetDescription() const override;
    bool IsAsync() const override { return false; }
    // Asks the running item to stop through the process's cancel flag, which
    // the items' dialogs poll; returns at once. Nothing when no item runs (a
    // flag left set would stop the next run, of any kind, at its start).
    void Cancel() override;

    const std::string& PluginPath() const { return m_pluginPath; }
    int32_t ItemPosition() const { return m_itemPosition; }
    const std::string& ItemTitle() const { return m_itemTitle; }

private:
    std::string m_pluginPath;
    int32_t m_itemPosition;
    std::string m_itemTitle;
    std::atomic<bool> m_running{false};
};

class CTestEntryFidelloStyle : public CTestEntryBase {
public:
    CTestEntryFidelloStyle(std::string name, int32_t number, CWorkerBinding* binding, std::string modelIniPath,
                           std::string section);
    int Run(CScanner& scanner, int brandIndex, CPublishedTexts& texts) override;
    std::string GetDescription() const override { return {}; }
    bool IsAsync() const override { return true; }
    void Cancel() override;

    const std::string& ModelIniPath() const { return m_modelIniPath; }
    const std::string& Section() const { return m_section; }

private:
    CWorkerBinding* m_binding;
    std::string m_modelIniPath;
    std::string m_section;
};

using TestEntryList = std::vector<std::shared_ptr<CTestEntryBase>>;

// The first position whose entry's name equals the text, both lower-cased
// byte by byte; -1 when none.
int FindTestByName(const TestEntryList& list, const std::string& text);
inline bool HasTest(const TestEntryList& list, const std::string& text) { return FindTestByName(list, text) >= 0; }

// The worker entries of the scanner open with this id: the [Task_SingleServiceTasks]
// of its model ini below the program folder (ends in "/").
TestEntryList ReadSingleServiceTasks(CWorkerBinding* binding, int scannerId, const std::string& programFolder);
// The same from a model ini path already known (empty: no entries).
TestEntryList ReadSingleServiceTasksFromIni(CWorkerBinding* binding, const std::string& modelIniPath);
// <program folder><model folder>/<suite ini of family and platform letter>;
// empty when the family has no model folder.
std::string ModelIniPath(const std::string& programFolder, int family, char platformLetter);

// Whether an ELF file's dynamic symbol table defines the plug-in entry, read
// from the file alone (nothing of it is loaded).
bool ExportsPluginEntry(const std::string& path);
