// The two texts the host builds its window from: the tab layout of the test
// buttons (pages from the layout inis of the scanner model's folder, a search
// page of every entry) and the scanner list. Single-quoted attributes, a line
// feed after every line but the last.
#pragma once
#include <string>

class CIni;
class CScanner;
class CTestList;

class CLayoutWriter {
public:
    static constexpr char kSetupIni[] = "Setup";
    static constexpr char kSetupFactoryIni[] = "SetupFactory";
    static constexpr char kSetupRdIni[] = "SetupRD";

    CLayoutWriter(CScanner* listingScanner, CTestList* testList) : m_scanner(listingScanner), m_testList(testList) {}

    // The layout for the family of the scanner the listing scanner has open.
    std::string BuildLayoutXml(const std::string& programFolder);
    // The layout from the three inis' paths (empty: no such file).
    std::string BuildLayoutFromFiles(const std::string& setupRd, const std::string& setupFactory,
                                     const std::string& setup);
    // Finds the three inis in <program folder><model folder>/.
    void FindLayoutInis(const std::string& modelFolder);

    const std::string& SetupPath() const { return m_setup; }
    const std::string& SetupFactoryPath() const { return m_setupFactory; }
    const std::string& SetupRdPath() const { return m_setupRd; }

private:
    void WriteTabPage(const CIni& ini, std::string& out);
    void WriteFlowPanels(const CIni& ini, const std::string& section, std::string& out);
    void WriteButton(int position, const std::string& name, char letter, int number, const std::string& description,
                     std::string& out);
    void WriteSearchPage(std::string& out);

    CScanner* m_scanner;
    CTestList* m_testList;
    std::string m_setup;
    std::string m_setupFactory;
    std::string m_setupRd;
};

// The scanner list of the registered scanners; empty for a null scanner.
std::string BuildScannersXml(CScanner* listingScanner);
// &, <, >, ' and " as entities; everything else unchanged.
std::string EscapeAttribute(const std::string& value);
