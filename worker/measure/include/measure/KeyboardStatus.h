// The scanner's answer to its ATAC calibration test: whether the calibration
// has finished and the eleven "Up" and eleven "Down" sensor values, judged
// against two limits. The worker's ATAC calibration task and the ATAC test
// plug-in own one object each; in the plug-in's terms IsReceived is IsDone,
// GetRawByte GetUpValue, GetByte GetDownValue, GetLowerThreshold GetUpLimit,
// GetThreshold GetDownLimit, SetReducedMode SetReducedLimits and
// EvaluateLidSensor Evaluate.
#pragma once
#include <cstdint>
#include <string>

class CScanner;

class KeyboardStatus {
public:
    static constexpr int kAnswerBytes = 2000;
    static constexpr uint16_t kRequestBytes = 66;
    static constexpr int kValueCount = 11;
    static constexpr int kDefaultLimit = 184;

    KeyboardStatus() = default;
    explicit KeyboardStatus(CScanner* scanner) : m_pScanner(scanner) {}

    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    CScanner* GetScanner() const { return m_pScanner; }

    // Clears the answer and reads the test result (66 bytes); then sets the
    // limits of models that have their own. The read's result code; 0 and
    // nothing read without a scanner.
    int Receive();
    // True when the answer says the calibration has finished; from the first
    // call on the value getters answer.
    bool IsReceived();
    // The Up and Down limits as they are used.
    int GetLowerThreshold();
    int GetThreshold();
    // Up value n (0-10) and Down value n; -1 before IsReceived or for n
    // outside 0-10.
    int GetRawByte(int n) const;
    int GetByte(int n) const;
    // Every value below its limit and at least one Up and one Down value
    // above 0; false before IsReceived.
    bool EvaluateLidSensor();
    // Whether IsReceived has been asked since the last failed read.
    bool IsEvaluated() const { return m_bEvaluated; }
    // "Up\n" and "Down\n", then the eleven values as "%d\n" each (-1 before
    // IsReceived): what the ATAC dialog shows and logs.
    std::string FormatUpValues() const;
    std::string FormatDownValues() const;
    // Zeroes the answer before a repeated run; the evaluated flag and the
    // limits stay.
    void ClearValues();

    void SetReducedMode(bool reduced) { m_bReducedMode = reduced; }
    void SetLowerThreshold(int limit) { m_iUpLimit = limit; }
    void SetThreshold(int limit) { m_iDownLimit = limit; }

private:
    int LimitAsUsed(int limit);

    CScanner* m_pScanner = nullptr;
    uint8_t m_answer[kAnswerBytes] = {};
    bool m_bEvaluated = false;
    int m_iUpLimit = kDefaultLimit;
    int m_iDownLimit = kDefaultLimit;
    bool m_bReducedMode = false;
};
