#include "checkbench/checks/SetModel.h"

#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsModels.h"

namespace qln::checkbench {

namespace {

constexpr uint32_t kSettleMs = 1000;

}  // namespace

SetModelState::SetModelState(CScanner* scanner, const void* hostSettings, void* hostResults)
    : m_pHostSettings(hostSettings), m_pHostResults(hostResults), m_pScanner(scanner)
{
}

SetModelState::~SetModelState() = default;

std::string SetModelState::SuiteIniPath() const
{
    if (const char* global = CCaption::GetGlobalIniFilePointer(); global != nullptr && *global != '\0') return global;
    std::string folder;
    if (!GetProgramPath(folder) || m_pScanner == nullptr) return {};
    const std::string family = environment::GetScannerFamilyCode(static_cast<uint32_t>(m_pScanner->GetScannerFamily()));
    if (family.empty()) return {};
    return folder + family + "/" + kSuiteIniName;
}

void SetModelState::ReadModelSettings()
{
    CIni ini;
    const std::string path = SuiteIniPath();
    Log_Msg_Txt("Set Model: the suite ini", path);
    if (!path.empty()) ini.Load(path);
    ReadModelSettings(ini);
}

void SetModelState::ReadModelSettings(const CIni& ini)
{
    m_pModelA = std::make_unique<worker::CTaskSettingsCallProgram_Model_A>();
    m_pModelB = std::make_unique<worker::CTaskSettingsCallProgram_Model_B>();
    // Model C has no section of its own: it is model B once more.
    m_pModelC = std::make_unique<worker::CTaskSettingsCallProgram_Model_B>();
    for (auto* model : {m_pModelA.get(), m_pModelB.get(), m_pModelC.get()}) (void)model->ReadTaskSettings(ini);
}

char SetModelState::ReadHardwareVariant()
{
    if (m_pScanner == nullptr) return kDefaultHardwareVariant;
    return static_cast<char>(m_pScanner->InquiryPages().GetUInt8(PageC0, kHardwareVariantOffset,
                                                                  static_cast<uint8_t>(kDefaultHardwareVariant)));
}

void SetModelState::PrepareSwitch(const std::string& modelCode, char expectedVariant, int errorNumber)
{
    // The code goes to the scanner as a C string would: up to its first zero byte.
    const std::string code = modelCode.substr(0, std::strlen(modelCode.c_str()));
    m_bCodeTooLong = code.size() > kModelCodeMaxLength;
    m_ModelCode = m_bCodeTooLong ? std::string() : code;
    m_ExpectedVariant = expectedVariant;
    m_iErrorNumber = errorNumber;
}

QlnResult SetModelState::SwitchModel()
{
    const QlnResult failed = ToQlnResult(m_iErrorNumber);
    const int handle = m_pScanner != nullptr ? m_pScanner->GetHandle() : -1;
    (void)ScanFwd_ReleaseUnit(handle);
    QlnResult result = 0;
    if (m_bCodeTooLong) {
        Log_Msg("ERROR:: Model Code too long");
        result = failed;
    } else if (m_ModelCode.empty()) {
        Log_Msg("ERROR:: Model Code is empty");
        result = failed;
    } else if (m_pScanner == nullptr) {
        result = failed;
    } else {
        std::string code = m_ModelCode;
        const int written = ScanFwd_WriteBuffer(handle, code.data(), 1, kModelCodeBuffer, 0, static_cast<int>(code.size()));
        if (written != 0) Log_Msg_Hex("Set Model: the model code was not taken", written);
        // The reboot follows in every case: the scanner may have taken the code.
        plat::SleepMs(kSettleMs);
        const int reboot = m_pScanner->Diagnostics().ColdReboot();
        if (reboot != 0) Log_Msg_Hex("Set Model: the cold reboot answered", reboot);
        plat::SleepMs(kSettleMs);
        const int ready = m_pScanner->WaitForScannerReadyAfterReboot(kRebootWaitSeconds, false);
        m_pScanner->SetBuffer2Item10On();
        plat::SleepMs(kSettleMs);
        m_pScanner->ClearInquiryPages();
        const char variant = ReadHardwareVariant();
        const bool matches = variant == m_ExpectedVariant;
        if (!matches) {
            Log_Msg("Error::Not correct Hardware Variant");
            Log_Msg_Char("Expected Hardware Variant", m_ExpectedVariant);
            Log_Msg_Char("Read Hardware Variant", variant);
        }
        if (written != 0 || ready != 0 || !matches) result = failed;
    }
    const int reserved = ScanFwd_ReserveUnit(handle);
    if (reserved != 0) Log_Msg_Hex("Set Model: the unit could not be reserved again", reserved);
    m_iResult = result;
    return result;
}

}  // namespace qln::checkbench
