// The dialogs of "12. Adjust Y-Axis Scaling". Each value is a group of a
// visible edit in percent (three decimals), a hidden edit in thousandths and
// a spin whose buddy is the hidden edit: a spin arrow steps 0.001 %.
// Changes count only after the dialog has painted once; a change of the
// hidden edit that the dialog made itself is ignored once.
#pragma once
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class CScanner;
class QLineEdit;
class QSpinBox;
class QLabel;
class QPushButton;
namespace qln::optotune {
class C593_Keyboard_Control;
}

namespace feedscale {

inline constexpr char kItemName[] = "12. Adjust Y-Axis Scaling";
inline constexpr char kOutOfRangeText[] = "Value out of range";

struct ScalingGroup {
    int visibleId = 0;
    int hiddenId = 0;
    int spinId = 0;
    double minPercent = 0;
    double maxPercent = 0;
    int minThousandths = 0;
    int maxThousandths = 0;
    double percent = 0;
    int thousandths = 0;
    QLineEdit* visible = nullptr;
    QLineEdit* hidden = nullptr;
    QSpinBox* spin = nullptr;
};

// The mechanism the three dialogs share.
class CScalingDialogBase : public QDialog {
public:
    // How the spin's first position comes from the percent value.
    enum class FirstPosition { Truncated, Rounded };

    QWidget* Control(int id) const;
    QLineEdit* Edit(int id) const;
    QSpinBox* Spin(int id) const;
    QPushButton* Button(int id) const;
    bool PaintedOnce() const { return m_bPaintedOnce; }
    bool IgnoreNextChange() const { return m_bIgnoreNextChange; }
    // Runs the dialog: OnInitDialog, then the modal loop; QDialog::Accepted
    // (IDOK) or QDialog::Rejected (IDCANCEL).
    int DoModal();
    virtual void OnInitDialog() = 0;
    virtual void OnOK();
    // The dialog framework's exchange from the edits into the values with
    // the groups' ranges; a refused edit shows the framework's message,
    // gets the focus and keeps the dialog open (false).
    bool ExchangeAndValidate();

protected:
    explicit CScalingDialogBase(FirstPosition first, QWidget* parent);
    ScalingGroup& AddGroup(const ScalingGroup& group, QRect visible, QRect spin);
    ScalingGroup* Group(int visibleId);
    QLabel* AddLabel(int id, const QString& text, QRect where);
    QPushButton* AddButton(int id, const QString& text, QRect where, bool isDefault);
    void WriteVisible(ScalingGroup& group, const std::string& text);
    void FocusAndSelect(int id);
    // The groups whose edits take part in the exchange.
    virtual bool Exchanged(const ScalingGroup& group) const { (void)group; return true; }
    virtual void OnVisibleChanged(ScalingGroup& group);
    void OnHiddenChanged(ScalingGroup& group);
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    std::vector<std::unique_ptr<ScalingGroup>> m_groups;
    bool m_bPaintedOnce = false;
    bool m_bIgnoreNextChange = false;

private:
    void SetSpinPosition(ScalingGroup& group, int position);

    FirstPosition m_first;
};

// Dialog 155 "Adjust Y-Axis Scaling": the first calibration Y value.
class CFeedscale_Scaling_Dialog : public CScalingDialogBase {
public:
    explicit CFeedscale_Scaling_Dialog(QWidget* parent = nullptr);
    void SetPercent(double percent) { m_groups[0]->percent = percent; }
    double Percent() const { return m_groups[0]->percent; }
    int Thousandths() const { return m_groups[0]->thousandths; }
    void OnInitDialog() override;
};

// Dialog 158 "Manual X/Y-Axis scaling": the user Y value (type 2) and the
// calibration Y value (type 1), read and written by the dialog itself.
class C593_Manual_XY_Scaling_Dialog : public CScalingDialogBase {
public:
    enum : int { kUserY, kUserX, kCalibrationY, kCalibrationX };

    explicit C593_Manual_XY_Scaling_Dialog(QWidget* parent = nullptr);
    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    double Percent(int group) const { return m_groups[static_cast<size_t>(group)]->percent; }
    void OnInitDialog() override;
    void OnOK() override;

    bool m_bShowUserX = false;
    bool m_bShowCalibrationX = false;

protected:
    bool Exchanged(const ScalingGroup& group) const override;
    void OnVisibleChanged(ScalingGroup& group) override;

private:
    void EnableInput(bool on);

    CScanner* m_pScanner = nullptr;
};

// Dialog 157 "Y-Axis scaling": the calibration Y and X values that the item
// reads and writes, with an on-screen keyboard typing into the Y edit.
class C593_Feedscale_Scaling_Dialog : public CScalingDialogBase {
public:
    explicit C593_Feedscale_Scaling_Dialog(QWidget* parent = nullptr);
    ~C593_Feedscale_Scaling_Dialog() override;
    void SetPercent(double y, double x)
    {
        m_groups[0]->percent = y;
        m_groups[1]->percent = x;
    }
    double PercentY() const { return m_groups[0]->percent; }
    double PercentX() const { return m_groups[1]->percent; }
    qln::optotune::C593_Keyboard_Control* Keyboard() const { return m_pKeyboard; }
    void OnInitDialog() override;
    // The keyboard's key callback: "ENTER" runs OK on the open dialog.
    static void OnKey(const std::string& key);
    // The dialog the keyboard's callback reaches (null once it has closed).
    static C593_Feedscale_Scaling_Dialog* OpenDialog();

protected:
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    qln::optotune::C593_Keyboard_Control* m_pKeyboard = nullptr;
};

}  // namespace feedscale
