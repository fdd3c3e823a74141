// "6. Motor Test": drives the paper-transport motor forward, in reverse or
// stopped at the minimum, the maximum or a typed step frequency, and shows
// the direction the scanner reports once a second. The standard dialog also
// sets motor current, micro-steps and fast current decay on scanners of
// types 3, 8 and 9 (Start mode); the 593 family's dialog has none of these,
// never leaves the motor test and may offer a special maximum frequency.
#pragma once
#include <QDialog>
#include <QTimer>

#include <string>

#include "basic/Reports.h"
#include "scanner/CScanner.h"

class QLineEdit;
class QSpinBox;

namespace basic {

class MotorDialogBase : public QDialog {
public:
    static constexpr int kExit = 2, kReverse = 1015, kForward = 1016, kStop = 1017, kMinimum = 1018,
                         kMaximum = 1019, kFrequencyBox = 1020, kDirectionText = 1027, kSpeedText = 1028,
                         kMinText = 1029, kMaxText = 1030, kSpin = 1031, kFeeder = 1032, kGear = 1033,
                         kStatic = 1034, kRamping = 1035;
    static constexpr int kTimerId = 1;
    static constexpr int kPollMs = 1000;

    int DoModal();
    virtual void OnInitDialog() = 0;
    // Every 1000 ms: the motor state report; a direction the scanner changed
    // by itself is shown.
    void OnTimer(int timerId);
    virtual void OnCancel() = 0;
    virtual void OnFrequencyChanged() = 0;

    void OnMinimumSpeed();
    void OnMaximumSpeed();
    void OnForward();
    void OnReverse();
    void OnStop();
    void OnRamping();
    void OnFeeder();
    void OnGear();
    // The first WM_PAINT: from then on texts are shown and the controls act.
    void OnFirstPaint();

    const MotorBlock& Block() const { return m_block; }
    const FrequencyRange& Range() const { return m_range; }
    bool Painted() const { return m_painted; }
    QString Text(int id) const;
    // Types into the step frequency box (its change handler runs).
    void TypeFrequency(const QString& text);
    void SetCheck(int id, bool checked);
    void Click(int id);

protected:
    MotorDialogBase(int scannerHandle, int dialogId, const char* caption, QWidget* parent);
    ~MotorDialogBase() override;
    virtual void Send() = 0;
    // The block, reported on failure; the texts after it on success.
    bool SendBlock();
    void ReadFrequencyReport();
    void ShowTexts();
    void SetBoxText(int value);
    std::string BoxText(std::size_t max) const;
    bool Checked(int id) const;
    void paintEvent(QPaintEvent* event) override;
    void reject() override { OnCancel(); }
    bool IsStartMode() { return m_scanner.IsType3Or8Or9(); }
    bool RampingSupported() { return m_scanner.InquiryPages().GetFlag(PageC1, 92, 1, false); }
    virtual int SpinMaximum() const = 0;
    virtual void OnTextsShown() {}

    CScanner m_scanner;
    int m_handle;
    MotorBlock m_block;
    FrequencyRange m_range;
    bool m_painted = false;
    std::string m_directionText;
    std::string m_speedText;
    QSpinBox* m_spin = nullptr;
    bool m_spinRangeSet = false;
    int m_spinMax = 0;
    QTimer m_timer;
    QLineEdit* m_box = nullptr;
    QWidget* m_leftColumn = nullptr;
};

class CMotor_Test_Dialog : public MotorDialogBase {
public:
    static constexpr int kDialogId = 162;
    static constexpr int kCurrentGroup = 1048, kStepsGroup = 1049, kFastDecay = 1047;
    static constexpr int kCurrent0 = 1036;  // 1036-1039: currents 0-3
    static constexpr int kSteps1 = 1040;    // 1040-1046: 1, 2, 4 ... 64 micro-steps

    explicit CMotor_Test_Dialog(int scannerHandle, QWidget* parent = nullptr);
    // Leaves the motor test when a command was sent.
    ~CMotor_Test_Dialog() override;

    void OnInitDialog() override;
    void OnCancel() override;
    void OnFrequencyChanged() override;
    void OnCurrent(int current);
    void OnSteps(int steps);
    void OnFastDecay();
    int TestState() const { return m_testState; }

protected:
    void Send() override { Send(0); }
    void Send(int testState);
    int SpinMaximum() const override { return m_range.max + 10; }

private:
    int m_testState = 1;  // 1: no command sent
};

class C593_Motor_Test_Dialog : public MotorDialogBase {
public:
    static constexpr int kDialogId = 168;
    static constexpr int kSpecialGroup = 1049, kSpecialBox = 1048;
    static constexpr char kSpecialFrequencyFile[] = "SpecialFrequency.on";

    explicit C593_Motor_Test_Dialog(QWidget* parent = nullptr);
    void SetScannerHandle(int handle);

    void OnInitDialog() override;
    void OnCancel() override;
    void OnFrequencyChanged() override;
    void OnSpecialFrequencyChanged();
    bool SpecialFrequency() const { return m_specialFrequency; }
    int SpinRangeMaximum() const;

    // Tests: box 1048 is written once in the life of the loaded plug-in.
    static void ResetSpecialBoxForTesting();

protected:
    void Send() override;
    int SpinMaximum() const override { return m_range.max; }
    void OnTextsShown() override;

private:
    bool m_specialFrequency = false;
};

}  // namespace basic
