// The stitching test's small dialogs: the stitch value dialogs and the wait
// dialogs. Each control carries its number as its object name; the modeless
// boxes are shown and deleted by their owner.
#pragma once
#include <QDialog>
#include <QString>
#include <QTimer>

#include <array>

class QLabel;
class QPushButton;
class QSpinBox;

namespace stitch {

inline constexpr const char* kStitchCaption = "Stitching and Vertical Alignment";

// One stitch value within limits (template 191).
class CSelect_Stitch_Value_Dialog : public QDialog {
public:
    explicit CSelect_Stitch_Value_Dialog(QWidget* parent = nullptr);
    void SetValue(int value) { m_value = value; }
    void SetMinimum(int minimum) { m_minimum = minimum; }
    void SetMaximum(int maximum) { m_maximum = maximum; }
    // After Accepted: the typed value.
    int Value() const { return m_value; }

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    QSpinBox* m_edit = nullptr;
    QLabel* m_range = nullptr;
};

// The AB, BC and CD stitch values with the scanner's limits (template 199).
class CView_Stitch_Values_Dialog : public QDialog {
public:
    // Rows and columns of the nine values.
    enum Row { kNormal = 0, kFast = 1, kUltraFast = 2 };
    explicit CView_Stitch_Values_Dialog(QWidget* parent = nullptr);
    void SetHandle(int handle) { m_handle = handle; }
    void SetCameraCount(int cameras);
    // The 24-byte limits READ (data type 255, qualifier 1); false (the
    // dialog is not to be shown) when it fails or gives fewer bytes.
    bool ReadLimits();
    // The Normal values from the first 3 bytes of buffer 1; an error keeps them.
    void ReadValues();
    // After Accepted: the Normal values into the first 3 bytes of buffer 1,
    // under the "Saving Stitch Values" notice; false when the write failed.
    bool WriteValues();

    int Value(int row, int column) const { return m_values[static_cast<size_t>(row * 3 + column)]; }
    int Minimum(int row) const { return m_limits[static_cast<size_t>(row * 2)]; }
    int Maximum(int row) const { return m_limits[static_cast<size_t>(row * 2 + 1)]; }
    // Whether WriteValues showed its "Saving Stitch Values" notice.
    bool WaitNoticeShown() const { return m_noticeShown; }

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    void ResetValues();
    int m_handle = -1;
    int m_cameras = 4;
    std::array<int, 9> m_values{};
    std::array<int, 6> m_limits{};
    std::array<QSpinBox*, 9> m_edits{};
    QLabel* m_limitsField = nullptr;
    bool m_noticeShown = false;
};

// The modeless progress box of scanning, loading and printing (template 192).
class CStitch_Wait_Dialog : public QDialog {
public:
    explicit CStitch_Wait_Dialog(QWidget* parent = nullptr);
    void SetText(const QString& text);      // static 1008
    void SetProgress(const QString& text);  // static 1017

private:
    QLabel* m_text = nullptr;
    QLabel* m_progress = nullptr;
};

// Waits until a test sheet is in the scanner (template 193): Accepted when
// it is, Rejected when the operator gives up, after 120 half-second ticks
// without one, or after a scanner error (shown with "OnTimer").
class CWait_For_Paper_Dialog : public QDialog {
public:
    static constexpr int kTickMs = 500;
    static constexpr int kMaxTicks = 120;
    explicit CWait_For_Paper_Dialog(QWidget* parent = nullptr);
    void SetHandle(int handle) { m_handle = handle; }
    int Ticks() const { return m_ticks; }
    // One tick of the timer (tests call it as the timer would).
    void OnTimer();
    QTimer& Timer() { return m_timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    int m_handle = -1;
    int m_ticks = 0;
    QTimer m_timer;
};

// The modeless general waiting box (template 194).
class CWait_Dialog_Stitch : public QDialog {
public:
    explicit CWait_Dialog_Stitch(const QString& text = QString(), QWidget* parent = nullptr);
    void SetText(const QString& text);  // static 1064

private:
    QLabel* m_text = nullptr;
};

// The modeless notice shown while stitch values are written (template 207).
class CAdjustingWaitDialog : public QDialog {
public:
    explicit CAdjustingWaitDialog(QWidget* parent = nullptr);
    ~CAdjustingWaitDialog() override;
    void SetText(const QString& text);  // static 1008
    bool IsRunning() const { return m_running; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_running = true;
    QLabel* m_text = nullptr;
};

}  // namespace stitch
