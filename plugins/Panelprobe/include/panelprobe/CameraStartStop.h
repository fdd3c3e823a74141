// "54. Reset Camera Start Stop": the start and stop pixel of every camera go
// back to what the scanner itself proposes (item 0x17 of buffer 235), mode by
// mode from the last resolution mode down to the first, the stitch values of
// each mode cleared on the way, and then everything is committed to flash.
#pragma once
#include <QDialog>

#include <array>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

class CScanner;
class QLabel;
class QPushButton;

namespace panelprobe {

inline constexpr int kMaxCameras = 8;
// Sense 0x2602: the firmware does not know item 0x17.
inline constexpr int kStartStopItemMissing = 9730;
inline constexpr char kOldFirmwareText[] =
    "Spanlar does not support this feature.\n\nYou need to install Spanlar version 4.1 or newer.";
inline constexpr char kResetFailedText[] = "An error occurred and the Start Stop values was not changed.";

// The camera count a reset takes: 1 to 8 cameras, else 9729 (a camera
// beyond A-H, as the scanner wrapper refuses it): nothing is written for a
// count the arrays do not hold, nor for a scanner without cameras.
int CheckedCameraCount(int cameras);

// One resolution mode of the reset: the mode's resolution written, its
// stitch values cleared, the start/stop the scanner proposes read into the
// arrays and written as the mode's table. `readFailed` tells a failed read
// (or a camera count the arrays cannot hold) from a failed write.
struct ModeReset {
    int result = 0;
    bool readFailed = false;
};
ModeReset ResetModeStartStop(CScanner& scanner, int mode, std::array<int, kMaxCameras>& starts,
                             std::array<int, kMaxCameras>& stops);

class CCameraStartStop_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 1507;
    static constexpr int kMessageId = 1007;

    explicit CCameraStartStop_Dialog(CScanner* scanner, QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();
    void OnReset();
    void OnExit();

    int Result() const { return m_result; }
    QString Message() const;
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* ExitButton() const { return m_exit; }

protected:
    void reject() override { OnExit(); }

private:
    CScanner* m_pScanner;
    int m_result = 0;
    std::array<int, kMaxCameras> m_starts{};
    std::array<int, kMaxCameras> m_stops{};
    QLabel* m_message = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_exit = nullptr;
};

class CCameraStartStop_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int) override { return -1; }
};

std::unique_ptr<BaseTestItem> MakeCameraStartStopItem();

}  // namespace panelprobe
