// The controls of an oscilloscope dialog built from its template, by id:
// the views and owner-drawn controls that take the places of their statics,
// the radio groups that act as Windows' auto radio buttons, the command and
// scroll connections, and the reading and setting of checks, visibility,
// enabling and texts. Setting a check or a text sends no change signal.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "optotune/oscilloscope/OscilloscopeRules.h"

class QAbstractButton;
class QDialog;
class QWidget;

namespace qln::optotune {

class CDialogControls {
public:
    void Build(QDialog& dialog, const DialogTemplate& t);
    // Puts the widget in the place of the control (name, geometry and
    // visibility taken over) and deletes the old one.
    QWidget* Replace(int id, QWidget* widget);
    // A click checks its button and clears the others of its group, then
    // onCommand(id); an edit's change is onCommand(id); a scroll bar's
    // action is onScroll(id, action).
    void Connect(QDialog& dialog, const std::vector<std::vector<int>>& radioGroups,
                 std::function<void(int)> onCommand, std::function<void(int, int)> onScroll);

    const std::map<int, QWidget*>& All() const { return m_controls; }
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    bool IsChecked(int id) const;
    void Check(int id, bool on);
    void Show(int id, bool on);
    bool IsShown(int id) const;
    void Enable(int id, bool on);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);

private:
    std::map<int, QWidget*> m_controls;
};

}  // namespace qln::optotune
