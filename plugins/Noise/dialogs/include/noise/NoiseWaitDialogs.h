// The noise test's two small windows, each in the standard and the 593 form:
// the modeless wait window whose text the adjustment sets, and the modal
// paper dialog that asks for the test sheet and tries to take it in every
// half second for up to a minute. (The Stitch plug-in's windows of the same
// names are other windows.)
#pragma once
#include <QDialog>
#include <QTimer>
#include <functional>

class QLabel;

namespace noise {

inline constexpr char kNoiseCaption[] = "Noise Test";  // string 2304
inline constexpr char kNoFaultlexText[] = "Could not find Faultlex.DLL";                    // string 2302
inline constexpr char kNoErrorEntryText[] = "Could not find function ReturnErrorInstance";  // string 2303

// The wait window (template 340): one text, static 1000; caption "Noise
// Test", centred on the screen when shown.
class CWait_Dialog : public QDialog {
public:
    explicit CWait_Dialog(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

protected:
    CWait_Dialog(int fontPoints, QWidget* parent);
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_text = nullptr;
};

// The 593 form (template 5340): the same with the larger font.
class C593_Wait_Dialog : public CWait_Dialog {
public:
    explicit C593_Wait_Dialog(QWidget* parent = nullptr);
};

// The paper dialog (template 345): "Insert Test Sheet." and "&Cancel Test"
// (1006). Accepted when the scanner has taken the sheet in; rejected by the
// button, after 120 ticks without paper, or after any other scanner answer,
// whose text the error text library shows.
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
    // Shows a code's text (the error text library by default; tests record).
    std::function<void(int code)> m_showErrorText;

protected:
    CWait_For_Paper_Dialog(int fontPoints, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    int m_handle = -1;
    int m_ticks = 0;
    QTimer m_timer;
};

// The 593 form (template 5345).
class C593_Wait_For_Paper_Dialog : public CWait_For_Paper_Dialog {
public:
    explicit C593_Wait_For_Paper_Dialog(QWidget* parent = nullptr);
};

// The code's text through the error text library; the library's or its
// entry's absence is told with strings 2302 and 2303.
void ShowErrorTextOfCode(int code);

}  // namespace noise
