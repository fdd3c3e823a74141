#include "service/TestEntries.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "environment/ElfFile.h"
#include "environment/Ini.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/module.h"
#include "plugins/BaseTestItem.h"
#include "plugins/TestItemPlugin.h"
#include "scanner/CScanner.h"
#include "service/WorkerBinding.h"

namespace {

constexpr int kDllLoadFailed = 944;
constexpr int kEntryNotFound = 1069;
constexpr char kSingleServiceSection[] = "Task_SingleServiceTasks";
constexpr uint8_t kPlatformLetterOffset = 32;
constexpr uint8_t kDefaultPlatformLetter = 65;
// ELF symbol kinds and bindings of a defined function the loader can find.
constexpr uint8_t kSymbolFunction = 2;
constexpr uint8_t kBindingGlobal = 1;
constexpr uint8_t kBindingWeak = 2;

std::string Lowered(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The platform letter of the model ini name: page 0xC0 byte 32.
char PlatformLetter(CScanner& scanner)
{
    return static_cast<char>(scanner.InquiryPages().GetUInt8(PageC0, kPlatformLetterOffset, kDefaultPlatformLetter));
}

}  // namespace

CTestEntryDllStyle::CTestEntryDllStyle(std::string pluginPath, int32_t itemPosition, std::string itemTitle)
    : m_pluginPath(std::move(pluginPath)), m_itemPosition(itemPosition), m_itemTitle(std::move(itemTitle))
{
}

void CTestEntryDllStyle::ParseName()
{
    const std::string& title = m_itemTitle;
    m_name = title;
    m_number = 0;
    m_letter = 0;
    const size_t d = title.find('.');
    if (title.empty() || d == std::string::npos)
        return;
    const size_t start = title.find_first_not_of(". ", d);
    if (start == std::string::npos)
        return;
    m_name = title.substr(start);
    if (d >= 1 && d <= 4 && !(title[0] >= '0' && title[0] <= '9'))
        m_letter = title[0];
    const size_t o = static_cast<signed char>(m_letter) > 0 ? 1 : 0;
    // atoi of at most d characters from o.
    const std::string digits = title.substr(o, d);
    // atoi's reading, kept inside the number's range.
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    m_number = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

std::string CTestEntryDllStyle::GetDescription() const
{
    return m_pluginPath + "\t" + std::to_string(m_itemPosition) + "\t" + m_itemTitle + "\t" + m_name;
}

void CTestEntryDllStyle::Cancel()
{
    if (!m_running.load()) {
        Log_Msg("CTestEntryDllStyle::Cancel: " + m_name + " is not running");
        return;
    }
    Log_Msg("CTestEntryDllStyle::Cancel: " + m_name);
    CCancel::RequestCancel();
}

int CTestEntryDllStyle::Run(CScanner& scanner, int /*brandIndex*/, CPublishedTexts& texts)
{
    m_notRun = 0;
    QlnResult result = 0;
    std::string why;
    // The items' code lives in the plug-in: items and list go before it.
    std::unique_ptr<plat::Module> module = plat::Module::Load(m_pluginPath, &why);
    std::unique_ptr<CTestItemList> list;
    if (!module) {
        Log_Msg("CTestEntryDllStyle::Run: " + why);
        m_notRun = ToQlnResult(kDllLoadFailed);
    } else if (const auto make = module->Function<MakeInstanceFunction>(kMakeInstanceEntry); make == nullptr) {
        Log_Msg("CTestEntryDllStyle::Run: no entry " + std::string(kMakeInstanceEntry) + " in " + m_pluginPath);
        m_notRun = ToQlnResult(kDllLoadFailed);
    } else {
        try {
            list.reset(make());
            if (!list) {
                m_notRun = ToQlnResult(kDllLoadFailed);
            } else {
                texts.pluginLogFile = qln::environment::GetServiceFolder().string() + "/Service.log";
                CCaption::SetGlobalLogFilePointer(texts.pluginLogFile.c_str());
                // GetServiceSingleTasksIniPath's file, below the service's program folder.
                const std::string modelFolder =
                    qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(scanner.GetScannerFamily()));
                texts.iniFile = modelFolder.empty() ? std::string()
                                                    : texts.programFolder + modelFolder + "/ServiceSingleTasks.ini";
                CCaption::SetGlobalIniFilePointer(texts.iniFile.c_str());
                BaseTestItem* item = m_itemPosition >= 0 ? list->GetAt(static_cast<size_t>(m_itemPosition)) : nullptr;
                if (item == nullptr) {
                    Log_Msg_Int(("CTestEntryDllStyle::Run: no item in " + m_pluginPath + " at position").c_str(),
                                m_itemPosition);
                    m_notRun = ToQlnResult(kEntryNotFound);
                } else {
                    // A cancel reaches the item only while it runs (also when it throws).
                    struct CRunning {
                        std::atomic<bool>& flag;
                        explicit CRunning(std::atomic<bool>& f) : flag(f) { flag.store(true); }
                        ~CRunning() { flag.store(false); }
                    } running(m_running);
                    result = CTestItemPlugin::RunItem(*item, scanner.GetHandle(), scanner.GetScannerType());
                }
            }
        } catch (const std::exception& e) {
            Log_Msg(std::string("CTestEntryDllStyle::Run: caught an exception: ") + e.what());
        } catch (...) {
            Log_Msg("CTestEntryDllStyle::Run: caught an exception");
        }
        if (list) {
            try {
                while (std::unique_ptr<BaseTestItem> item = list->RemoveHead())
                    item.reset();
                list.reset();
            } catch (...) {
                Log_Msg("CTestEntryDllStyle::Run: caught an exception while deleting the items");
            }
        }
    }
    module.reset();
    CCaption::SetGlobalCaptionPointer(nullptr);
    return static_cast<int>(result);
}

CTestEntryFidelloStyle::CTestEntryFidelloStyle(std::string name, int32_t number, CWorkerBinding* binding,
                                               std::string modelIniPath, std::string section)
    : m_binding(binding), m_modelIniPath(std::move(modelIniPath)), m_section(std::move(section))
{
    m_name = std::move(name);
    m_number = number;
    m_letter = 'S';
}

int CTestEntryFidelloStyle::Run(CScanner& scanner, int brandIndex, CPublishedTexts& /*texts*/)
{
    m_notRun = 0;
    if (m_binding == nullptr)
        return -1;
    const int result = m_binding->StartTask(scanner.GetHandle(), brandIndex, m_section.c_str(), m_modelIniPath.c_str());
    if (result == -1)
        m_notRun = ToQlnResult(kDllLoadFailed);
    return result;
}

void CTestEntryFidelloStyle::Cancel()
{
    if (m_binding != nullptr)
        m_binding->Cancel();
}

int FindTestByName(const TestEntryList& list, const std::string& text)
{
    const std::string wanted = Lowered(text);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && Lowered(list[i]->GetName()) == wanted)
            return static_cast<int>(i);
    return -1;
}

std::string ModelIniPath(const std::string& programFolder, int family, char platformLetter)
{
    const std::string modelFolder = qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(family));
    if (modelFolder.empty())
        return {};
    return programFolder + modelFolder + "/" +
           qln::environment::GetSuiteIniFileName(static_cast<uint32_t>(family), platformLetter);
}

TestEntryList ReadSingleServiceTasksFromIni(CWorkerBinding* binding, const std::string& modelIniPath)
{
    TestEntryList entries;
    if (modelIniPath.empty())
        return entries;
    CIni ini;
    ini.Load(modelIniPath);
    for (int n = 1;; ++n) {
        const std::string key = "Task" + std::to_string(n);
        const std::string section = ini.GetString(kSingleServiceSection, key, "");
        if (section.empty())
            break;
        const std::string name = ini.GetString(kSingleServiceSection, key + "_Name", "");
        const int number = ini.GetInt(kSingleServiceSection, key + "_TaskNumber", 0);
        entries.push_back(std::make_shared<CTestEntryFidelloStyle>(name, number, binding, modelIniPath, section));
    }
    return entries;
}

TestEntryList ReadSingleServiceTasks(CWorkerBinding* binding, int scannerId, const std::string& programFolder)
{
    CScanner scanner;
    scanner.AttachHandle(scannerId);
    const int family = scanner.GetScannerFamily();
    return ReadSingleServiceTasksFromIni(binding, ModelIniPath(programFolder, family, PlatformLetter(scanner)));
}

bool ExportsPluginEntry(const std::string& path)
{
    CElfFile elf;
    if (!elf.Open(path))
        return false;
    std::vector<CElfFile::Symbol> symbols;
    if (!elf.ReadSymbols(true, symbols))
        return false;
    for (const CElfFile::Symbol& s : symbols) {
        const uint8_t kind = s.info & 0x0F;
        const uint8_t binding = s.info >> 4;
        if (s.name == kMakeInstanceEntry && s.sectionIndex != 0 && kind == kSymbolFunction &&
            (binding == kBindingGlobal || binding == kBindingWeak))
            return true;
    }
    return false;
}
