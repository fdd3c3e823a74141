// The thread entries of the gray test and the conversions of its values.
#include "primetune/GrayTestThread.h"

#include <atomic>
#include <cmath>

#include "calport/CalportRecords.h"

namespace {

// Clears the record's running flag as the entry's last action, on every way
// out (an exception included).
class RunningGuard {
public:
    explicit RunningGuard(ScannerThreadParameter* parameter) : m_parameter(parameter) {}
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
    ~RunningGuard()
    {
        if (m_parameter)
            std::atomic_ref<int32_t>(m_parameter->running).store(0, std::memory_order_release);
    }

private:
    ScannerThreadParameter* m_parameter;
};

CGrayTest* TestOf(ScannerThreadParameter* parameter)
{
    return parameter ? static_cast<CGrayTest*>(parameter->object) : nullptr;
}

}  // namespace

int GrayTestThread(ScannerThreadParameter* parameter)
{
    RunningGuard guard(parameter);
    if (CGrayTest* test = TestOf(parameter)) {
        test->Reset();
        test->DoTest_Impl();
        test->Finish();
    }
    return 0;
}

int GrayTestThread_DoTest(ScannerThreadParameter* parameter)
{
    RunningGuard guard(parameter);
    if (CGrayTest* test = TestOf(parameter))
        test->DoTest_Impl();
    return 0;
}

int GrayTestThread_Reset(ScannerThreadParameter* parameter)
{
    RunningGuard guard(parameter);
    if (CGrayTest* test = TestOf(parameter))
        test->Reset();
    return 0;
}

int GrayTestThread_Finish(ScannerThreadParameter* parameter)
{
    RunningGuard guard(parameter);
    if (CGrayTest* test = TestOf(parameter))
        test->Finish();
    return 0;
}

uint8_t GrayToByte(double value)
{
    // NaN counts as unmeasured.
    if (!(value >= 0.0))
        return 0;
    if (value > 254.5)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(value + 0.5));
}

int32_t GrayToMilli(double value)
{
    if (!(value >= 0.0))
        value = 0.0;
    if (value > 254.5)
        value = 255.0;
    return static_cast<int32_t>(value * 1000.0);
}

void GrayToMilliBigEndian(double value, uint8_t* destination)
{
    const auto v = static_cast<uint32_t>(GrayToMilli(value));
    destination[0] = static_cast<uint8_t>(v >> 24);
    destination[1] = static_cast<uint8_t>(v >> 16);
    destination[2] = static_cast<uint8_t>(v >> 8);
    destination[3] = static_cast<uint8_t>(v);
}

bool IsWithinTolerance(double a, double b, double tolerance)
{
    const double d = a - b;
    return -tolerance <= d && d <= tolerance;
}

uint16_t GrayTo256th(double value)
{
    // Unmeasured values are not limited: -1.0 gives -256 in 16 bits. Values
    // beyond what 32 bits hold (never measured) wrap like any other.
    const double scaled = value * 256.0 + 0.5;
    if (!std::isfinite(scaled) || scaled >= 2147483647.0 || scaled <= -2147483648.0)
        return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(scaled));
}
