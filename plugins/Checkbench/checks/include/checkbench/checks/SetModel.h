// The work of "63. Set Model" (no Qt): the two models the suite ini defines
// for the scanner's family, the scanner's hardware variant, and the switch
// itself (the model code into buffer 144, a cold reboot, the wait for the
// scanner and the check of the variant it then reports).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "errors/QlnResult.h"

class CScanner;
class CIni;
namespace qln::worker {
class CTaskSettingsCallProgram_Model_A;
}

namespace qln::checkbench {

inline constexpr int kModelAFailedError = 1117;
inline constexpr int kModelBFailedError = 1118;
// The state's model code holds this many characters.
inline constexpr std::size_t kModelCodeMaxLength = 511;
inline constexpr uint8_t kModelCodeBuffer = 144;
inline constexpr uint8_t kHardwareVariantOffset = 32;
inline constexpr char kDefaultHardwareVariant = 'A';
inline constexpr int kRebootWaitSeconds = 60;
inline constexpr char kSuiteIniName[] = "Fidello.ini";

class SetModelState {
public:
    SetModelState(CScanner* scanner, const void* hostSettings, void* hostResults);
    ~SetModelState();
    SetModelState(const SetModelState&) = delete;
    SetModelState& operator=(const SetModelState&) = delete;

    // The ini the host set as the global one, else <program folder><family
    // code>/Fidello.ini; empty when neither can be had.
    std::string SuiteIniPath() const;
    // Makes the three models' settings and reads them from the suite ini
    // (model C is a second reading of model B's section). An ini that cannot
    // be read leaves their values empty.
    void ReadModelSettings();
    void ReadModelSettings(const CIni& ini);

    // Byte 32 of inquiry page 192; "A" when the page or byte is not there.
    char ReadHardwareVariant();

    // What a switch runs with: the code (up to its first zero byte), the
    // variant expected afterwards and the error number of a failure.
    void PrepareSwitch(const std::string& modelCode, char expectedVariant, int errorNumber);
    // The switch (the worker thread's part). The unit is released for the
    // reboot and reserved again on every path; the result is 0, or the
    // error number's code when the code is empty or too long, the code's
    // write or the wait after the reboot failed, or the variant read after
    // it is not the expected one. Also kept as the state's result.
    QlnResult SwitchModel();

    CScanner* Scanner() const { return m_pScanner; }
    const worker::CTaskSettingsCallProgram_Model_A* ModelA() const { return m_pModelA.get(); }
    const worker::CTaskSettingsCallProgram_Model_A* ModelB() const { return m_pModelB.get(); }
    const worker::CTaskSettingsCallProgram_Model_A* ModelC() const { return m_pModelC.get(); }
    const std::string& ModelCode() const { return m_ModelCode; }
    bool ModelCodeTooLong() const { return m_bCodeTooLong; }
    char ExpectedVariant() const { return m_ExpectedVariant; }
    int ErrorNumber() const { return m_iErrorNumber; }

    const void* m_pHostSettings;
    void* m_pHostResults;
    QlnResult m_iResult = 0;

private:
    CScanner* m_pScanner;
    std::string m_ModelCode;
    bool m_bCodeTooLong = false;
    char m_ExpectedVariant = ' ';
    int m_iErrorNumber = kModelAFailedError;
    std::unique_ptr<worker::CTaskSettingsCallProgram_Model_A> m_pModelA;
    std::unique_ptr<worker::CTaskSettingsCallProgram_Model_A> m_pModelB;
    std::unique_ptr<worker::CTaskSettingsCallProgram_Model_A> m_pModelC;
};

}  // namespace qln::checkbench
