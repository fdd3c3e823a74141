// "31. LMx Communication test": starts the scanner's LMx communication test
// and shows once a second what the board reports, as text and as one
// symbol per board condition.
#pragma once
#include <QDialog>
#include <QTimer>

#include <array>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

class QLabel;
class QPushButton;
namespace qln::controls {
class CSymbolControl;
}

namespace lumalink {

class LmxStatus;

inline constexpr char kItemName[] = "31. LMx Communication test";
inline constexpr char kNoFirmwareText[] = "The firmware does not support this test.\nTry a newer firmware.";
inline constexpr char kNoResultText[] = "Result:\nNo result yet.";
// The scanner's answer to a diagnostic it does not know.
inline constexpr int kUnknownCommand = 9730;

class CLumalink_Dialog : public QDialog {
public:
    static constexpr int kTimerId = 1;
    // Labels and symbols of conditions 0 to 5, in this order.
    static constexpr std::array<int, 6> kLabelIds{1003, 1004, 1006, 1005, 1007, 1008};
    static constexpr std::array<int, 6> kSymbolIds{1014, 1009, 1010, 1011, 1012, 1013};

    explicit CLumalink_Dialog(QWidget* parent = nullptr);
    ~CLumalink_Dialog() override;

    void SetStatus(LmxStatus* status) { m_pStatus = status; }
    int DoModal();
    void OnInitDialog();
    void OnTimer(int timerId);

    QLabel* Label(int condition) const { return m_labels[static_cast<size_t>(condition)]; }
    qln::controls::CSymbolControl* Symbol(int condition) const { return m_symbols[static_cast<size_t>(condition)]; }
    QString ResultText() const;
    // The timer's period (tests shorten it; a tick counts a second all the same).
    static void SetTickIntervalForTesting(int ms);

private:
    LmxStatus* m_pStatus = nullptr;
    QPushButton* m_pExit = nullptr;
    QLabel* m_pRunning = nullptr;
    QLabel* m_pResult = nullptr;
    std::array<QLabel*, 6> m_labels{};
    std::array<qln::controls::CSymbolControl*, 6> m_symbols{};
    int m_iRunningSeconds = 0;
    bool m_bFirstReport = true;
    QTimer m_timer;
};

class CLumalink_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

std::unique_ptr<CTestItemList> MakeLumalinkItems();

}  // namespace lumalink
