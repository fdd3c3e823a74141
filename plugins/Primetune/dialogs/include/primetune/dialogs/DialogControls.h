// The dialogs are built in code from their templates: each control with its
// text (mnemonics as "&"), its position in dialog units and its id as the
// object name; hidden controls are created hidden. Radio buttons are not
// exclusive by themselves: the dialogs check and uncheck them as their
// templates' handlers do.
#pragma once
#include <QString>
#include <QWidget>

#include <string>

class QAbstractButton;
class QDialog;

namespace primetune {

inline constexpr int DluX(int x) { return (x * 6 + 2) / 4; }
inline constexpr int DluY(int y) { return (y * 13 + 4) / 8; }

enum class ControlKind {
    Button,
    MultiLineButton,
    Static,       // left-aligned text
    CentredText,
    Frame,        // the place of a custom view
    Group,
    Radio,
    Check,
    Edit,
    MultiEdit,
    HScroll,
};

struct ControlSpec {
    int id;  // -1: no id (no object name)
    ControlKind kind;
    const char* text;
    int x, y, w, h;
    bool hidden = false;
};

// Creates one control on the dialog.
QWidget* AddControl(QDialog& dialog, const ControlSpec& spec);

// The control of an id (null when there is none).
QWidget* Control(const QWidget& dialog, int id);
QAbstractButton* Button(const QWidget& dialog, int id);

// Text of a static, edit, multi-line edit or button control.
std::string ControlText(const QWidget& dialog, int id);
void SetControlText(QWidget& dialog, int id, const std::string& text);
void EnableControl(QWidget& dialog, int id, bool on);
void ShowControl(QWidget& dialog, int id, bool on);
void CheckControl(QWidget& dialog, int id, bool on);
bool IsChecked(const QWidget& dialog, int id);

}  // namespace primetune
