// The combined list of test entries: the plug-in items found in the program
// folder (discovered once), then the worker entries of the last scanner. An
// entry's position is its test number for the host.
#pragma once
#include <array>
#include <string>

#include "service/TestEntries.h"

class CTestList {
public:
    static constexpr int kDisplayNameCount = 200;
    static constexpr char kPluginSuffix[] = ".so";
    static constexpr char kSkippedLibrary[] = "libFaultlex.so";

    CTestList() = default;
    CTestList(const CTestList&) = delete;
    CTestList& operator=(const CTestList&) = delete;

    // Discovers the plug-in entries of the folder anew (ends in "/") and keeps
    // the binding for the worker entries.
    void LoadDllTests(const std::string& programFolder, CWorkerBinding* binding);
    bool IsDllPartBuilt() const { return m_dllPartBuilt; }
    // The worker entries of the scanner open with this id.
    void BuildTestList(int scannerId, const std::string& programFolder);

    // Null when the position is negative or past the list.
    std::shared_ptr<CTestEntryBase> GetEntry(int position) const;
    const TestEntryList& Combined() const { return m_combined; }

    // Empty for positions 200 and above.
    std::string DisplayName(int position) const;
    void SetDisplayName(int position, const std::string& name);

    // The parts, as discovery and the model ini give them.
    void SetDllEntries(TestEntryList entries);
    void SetWorkerEntries(TestEntryList entries);

    // The plug-in files of the folder in name order, Faultlex and files
    // without the plug-in entry left out.
    static std::vector<std::string> FindPluginFiles(const std::string& programFolder);
    // The entries of one plug-in file; none when it cannot be loaded.
    static TestEntryList LoadPluginTests(const std::string& path);

private:
    void Combine();

    std::array<std::string, kDisplayNameCount> m_displayNames;
    bool m_dllPartBuilt = false;
    CWorkerBinding* m_binding = nullptr;
    TestEntryList m_dllEntries;
    TestEntryList m_workerEntries;
    TestEntryList m_combined;
};
