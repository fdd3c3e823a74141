/*
 * Fetches the answer of a scanner self test and judges its up and down values against limits.
 * Receive fills the answer buffer and picks the limits, IsReceived then opens the getters, and
 * EvaluateLidSensor combines values and limits into one verdict. Until IsReceived has run, the
 * value getters return -1.
 */
#include "measure/KeyboardStatus.h"

#include <cstring>

#include "calport/CInquiryPages.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kDoneByte = 5;
constexpr int kFirstUpByte = 16;
constexpr int kFirstDownByte = 27;
// The model letter of the scanners with limits of their own (inquiry page
// 0xC0 byte 65) and their limit.
constexpr uint8_t kModelLetterQ = 'Q';
constexpr int kModelQLimit = 182;

}  // namespace

int KeyboardStatus::Receive()
{
    if (m_pScanner == nullptr)
        return 0;
    std::memset(m_answer, 0, sizeof m_answer);
    const int result = m_pScanner->Diagnostics().ReceiveTestResult(m_answer, kRequestBytes);
    // An answer that was not read holds no values: the getters wait for the
    // next IsReceived.
    if (result != 0)
        m_bEvaluated = false;
    if (m_pScanner->InquiryPages().GetUInt8(PageC0, 65, 0) == kModelLetterQ) {
        m_iUpLimit = kModelQLimit;
        m_iDownLimit = kModelQLimit;
    }
    // Comes after the model test so that the default limits win for a scanner that meets both
    // conditions.
    if (m_pScanner->IsFamilyGroup2()) {
        m_iUpLimit = kDefaultLimit;
        m_iDownLimit = kDefaultLimit;
    }
    return result;
}

bool KeyboardStatus::IsReceived()
{
    // Set whatever the answer holds; the return value alone tells whether the done byte is set.
    m_bEvaluated = true;
    return m_answer[kDoneByte] != 0;
}

int KeyboardStatus::LimitAsUsed(int limit)
{
    if (m_pScanner != nullptr && m_pScanner->IsFamilyGroup2())
        return limit;
    // Adding 0.5 rounds to the nearest integer: in reduced mode 182 becomes 145.6, and so 146.
    return static_cast<int>(limit * (m_bReducedMode ? 0.8 : 1.0) + 0.5);
}

int KeyboardStatus::GetLowerThreshold() { return LimitAsUsed(m_iUpLimit); }
int KeyboardStatus::GetThreshold() { return LimitAsUsed(m_iDownLimit); }

int KeyboardStatus::GetRawByte(int n) const
{
    if (!m_bEvaluated || n < 0 || n >= kValueCount)
        return -1;
    return m_answer[kFirstUpByte + n];
}

int KeyboardStatus::GetByte(int n) const
{
    if (!m_bEvaluated || n < 0 || n >= kValueCount)
        return -1;
    return m_answer[kFirstDownByte + n];
}

std::string KeyboardStatus::FormatUpValues() const
{
    std::string text = "Up\n";
    for (int k = 0; k < kValueCount; ++k)
        text += std::to_string(GetRawByte(k)) + "\n";
    return text;
}

std::string KeyboardStatus::FormatDownValues() const
{
    std::string text = "Down\n";
    for (int k = 0; k < kValueCount; ++k)
        text += std::to_string(GetByte(k)) + "\n";
    return text;
}

// Leaves m_bEvaluated as it is, so after IsReceived the getters return 0 here and not -1.
void KeyboardStatus::ClearValues() { std::memset(m_answer, 0, sizeof m_answer); }

bool KeyboardStatus::EvaluateLidSensor()
{
    if (!m_bEvaluated)
        return false;
    const int up = GetLowerThreshold(), down = GetThreshold();
    bool within = true, anyUp = false, anyDown = false;
    for (int k = 0; k < kValueCount; ++k) {
        const int u = GetRawByte(k), d = GetByte(k);
        within = within && u < up && d < down;
        anyUp = anyUp || u != 0;
        anyDown = anyDown || d != 0;
    }
    // A side that reads all zeros fails although it is below its limit; a value equal to the limit
    // fails too.
    return within && anyUp && anyDown;
}
