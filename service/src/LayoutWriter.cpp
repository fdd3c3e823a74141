#include "service/LayoutWriter.h"

#include <filesystem>
#include <strings.h>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "environment/SuiteFiles.h"
#include "scanner/CScanner.h"
#include "service/TestList.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNewPanel[] = "---";

}  // namespace

std::string EscapeAttribute(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

void CLayoutWriter::FindLayoutInis(const std::string& modelFolder)
{
    std::error_code ec;
    fs::directory_iterator it(modelFolder, ec);
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        if (fs::is_directory(it->path(), typeError))
            continue;
        const fs::path& path = it->path();
        if (::strcasecmp(path.extension().c_str(), ".ini") != 0)
            continue;
        const std::string title = path.stem().string();
        if (::strcasecmp(title.c_str(), kSetupIni) == 0)
            m_setup = path.string();
        else if (::strcasecmp(title.c_str(), kSetupFactoryIni) == 0)
            m_setupFactory = path.string();
        else if (::strcasecmp(title.c_str(), kSetupRdIni) == 0)
            m_setupRd = path.string();
    }
}

std::string CLayoutWriter::BuildLayoutXml(const std::string& programFolder)
{
    m_setup.clear();
    m_setupFactory.clear();
    m_setupRd.clear();
    if (m_scanner != nullptr) {
        const std::string modelFolder =
            qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m_scanner->GetScannerFamily()));
        if (!modelFolder.empty())
            FindLayoutInis(programFolder + modelFolder + "/");
    }
    const std::string rd = m_setupRd, factory = m_setupFactory, setup = m_setup;
    return BuildLayoutFromFiles(rd, factory, setup);
}

std::string CLayoutWriter::BuildLayoutFromFiles(const std::string& setupRd, const std::string& setupFactory,
                                                const std::string& setup)
{
    m_setupRd = setupRd;
    m_setupFactory = setupFactory;
    m_setup = setup;
    std::string out = "<Layout>\n";
    for (const std::string* path : {&m_setupRd, &m_setupFactory, &m_setup}) {
        CIni ini;
        if (!path->empty())
            ini.Load(*path);
        WriteTabPage(ini, out);
    }
    if (!m_setupRd.empty())
        WriteSearchPage(out);
    out += "</Layout>";
    return out;
}

void CLayoutWriter::WriteTabPage(const CIni& ini, std::string& out)
{
    for (int c = 1;; ++c) {
        const std::string section = "Tab" + std::to_string(c);
        const std::string title = ini.GetString(section, "Name", "");
        if (title.empty())
            return;
        out += "<TabPage name='" + EscapeAttribute(title) + "'>\n";
        out += "<TableLayoutPanel>\n";
        out += "<FlowLayoutPanel>\n";
        WriteFlowPanels(ini, section, out);
        out += "</FlowLayoutPanel>\n";
        out += "</TableLayoutPanel>\n";
        out += "</TabPage>\n";
    }
}

void CLayoutWriter::WriteFlowPanels(const CIni& ini, const std::string& section, std::string& out)
{
    for (int k = 1;; ++k) {
        const std::string key = "Test" + std::to_string(k);
        const std::string value = ini.GetString(section, key, "");
        if (value.empty())
            return;
        if (value == kNewPanel) {
            out += "</FlowLayoutPanel>\n";
            out += "<FlowLayoutPanel>\n";
            continue;
        }
        const int p = m_testList != nullptr ? FindTestByName(m_testList->Combined(), value) : -1;
        if (p < 0) {
            // Diagnostics only: a host's standard output may be closed.
            Log_Msg(section + "," + key + " not found: " + value);
            continue;
        }
        const std::string name = ini.GetString(section, "TestName" + std::to_string(k), value);
        const std::string description = ini.GetString(section, "TestDescription" + std::to_string(k), "");
        if (p < CTestList::kDisplayNameCount)
            m_testList->SetDisplayName(p, name);
        const std::shared_ptr<CTestEntryBase> entry = m_testList->GetEntry(p);
        WriteButton(p, name, entry->Letter(), entry->Number(), description, out);
    }
}

void CLayoutWriter::WriteButton(int position, const std::string& name, char letter, int number,
                                const std::string& description, std::string& out)
{
    const std::shared_ptr<CTestEntryBase> entry = m_testList->GetEntry(position);
    std::string numberText;
    if (static_cast<signed char>(letter) > 0)
        numberText += letter;
    numberText += std::to_string(number);
    out += "<Button";
    out += " id='" + std::to_string(position) + "'";
    out += " name='" + EscapeAttribute(name) + "'";
    out += " number='" + EscapeAttribute(numberText) + "'";
    out += " description='" + EscapeAttribute(description) + "'";
    out += std::string(" async='") + (entry && entry->IsAsync() ? "1" : "0") + "'";
    out += "/>\n";
}

void CLayoutWriter::WriteSearchPage(std::string& out)
{
    out += "<TabPage name='RD All'>\n";
    out += "<SearchLayoutControl>\n";
    const TestEntryList& list = m_testList->Combined();
    for (size_t i = 0; i < list.size(); ++i)
        WriteButton(static_cast<int>(i), list[i]->GetName(), list[i]->Letter(), list[i]->Number(), "", out);
    out += "</SearchLayoutControl>\n";
    out += "</TabPage>\n";
}

std::string BuildScannersXml(CScanner* listingScanner)
{
    if (listingScanner == nullptr)
        return {};
    std::string out = "<Scanners>\n";
    for (const RegisteredScanner& s : listingScanner->RegisteredScanners()) {
        const char* word = (s.hardwareType == 1 || s.hardwareType == 5) ? "USB"
                           : s.hardwareType == 4                         ? "LAN"
                                                                         : "Unknown";
        out += "<ScannerEntry id='" + std::to_string(s.id) + "' name='" + EscapeAttribute(s.name) +
               "' interface='" + word + "'/>\n";
    }
    out += "</Scanners>";
    return out;
}
