// The scanner's diagnostics channel: test mode in and out, reboots, USB
// reconnect, the built-in tests and their results, and the scanner's list of
// diagnostics errors.
//
// SEND DIAGNOSTIC list: command code (16 bits), parameter count n (16 bits),
// n parameter bytes; all big-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

class CALPORT_API CDiagnostics {
public:
    enum DiagnosticsType : uint16_t {
        Exit = 0x0000,
        TestMode = 0x0001,
        ColdBoot = 0x0003,
        UsbReconnect = 0x0005,
        LampTest = 0x0013,
        MotorTest = 0x0014,
        OriginalGuideSensorTest = 0x0015,
        AutoGuideCurrentTest = 0x001F,
        CalibrateATACTest = 0x0020,
        LifeTest = 0x0081,
    };

    enum LifeTestMode : uint8_t {};

    struct AutoGuideCurrentTestResult {
        uint8_t MaxCurrentUp = 0;
        uint8_t LimitCurrentUp = 0;
        uint8_t MaxCurrentDown = 0;
        uint8_t LimitCurrentDown = 0;
        uint8_t TestCount = 0;
        uint8_t LatestUpCurrent = 0;
        uint8_t LatestDownCurrent = 0;
        bool NoAutoGuideSupport = false;
        bool CommunicationError = false;
        bool HwSafetyOn = false;
    };

    // One entry of the diagnostics error list; text is the entry's 62 bytes
    // as they stand (zeros included, the last one forced to zero).
    struct Result {
        int code = 0;
        int result = 0;
        std::string text;
    };

    explicit CDiagnostics(CScannerInterface& scanner) : m_scanner(scanner) {}

    int EnterTestMode();
    int ExitTest();
    int ExitTestMode();
    int WarmReboot();
    int ColdReboot();
    int ReconnectUSB();
    int EnterOriginalGuideSensorTest();
    int EnterCalibrateATACTest();
    int EnterLampTest(bool on);
    int EnterMotorTest(bool flag);
    int EnterAutoGuideCurrentTest(uint8_t first, uint8_t second);
    int EnterLifeTest(uint16_t a, uint16_t b, uint8_t c, uint8_t d, LifeTestMode mode);

    int ReceiveTestResult(uint8_t* buffer, uint16_t length);
    int ReceiveLampTestResult(bool& good, int& value);
    int ReceiveAutoGuideCurrentTestResult(AutoGuideCurrentTestResult& result);
    // Read failures are logged; the entries the buffer holds are returned.
    std::vector<Result> ReceiveDiagnosticErrors();
    // The same, with the first failed read's code in `result` (0 when both
    // reads succeeded), so a caller can tell an empty list from an unread one.
    std::vector<Result> ReceiveDiagnosticErrors(int& result);

    static std::string CombineText(const std::vector<Result>& results);

private:
    int SendDiagnostic(DiagnosticsType type);
    int SendCommand(uint16_t code, const std::vector<uint8_t>& parameters);

    CScannerInterface& m_scanner;
};
