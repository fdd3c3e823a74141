/*
 * Gives a dialog access to its template controls by number. Build fills the id-to-widget map, and
 * the other methods look ids up in that same map, so Build has to come first.
 */
#include "optotune/oscilloscope/DialogControls.h"

#include <QDialog>
#include <QScrollBar>

#include "optotune/oscilloscope/SupportDialogs.h"

namespace qln::optotune {

void CDialogControls::Build(QDialog& dialog, const DialogTemplate& t) { m_controls = BuildTemplate(dialog, t); }

QWidget* CDialogControls::Replace(int id, QWidget* widget) { return ReplaceControl(m_controls, id, widget); }

void CDialogControls::Connect(QDialog& dialog, const std::vector<std::vector<int>>& radioGroups,
                              std::function<void(int)> onCommand, std::function<void(int, int)> onScroll)
{
    // The scroll handler receives just the bar, so it searches the map for the bar's id. The
    // lambda captures this object, which must therefore live as long as the connections do.
    ConnectTemplateControls(dialog, m_controls, radioGroups, std::move(onCommand),
                            [this, onScroll = std::move(onScroll)](QScrollBar* bar, int action) {
                                for (const auto& [id, w] : m_controls)
                                    if (w == bar)
                                        onScroll(id, action);
                            });
}

QWidget* CDialogControls::Control(int id) const { return FindControl(m_controls, id); }

QAbstractButton* CDialogControls::Button(int id) const { return ControlButton(m_controls, id); }

bool CDialogControls::IsChecked(int id) const { return IsControlChecked(m_controls, id); }

void CDialogControls::Check(int id, bool on) { CheckButton(Control(id), on); }

void CDialogControls::Show(int id, bool on) { ShowControl(m_controls, id, on); }

bool CDialogControls::IsShown(int id) const
{
    // isHidden is used instead of isVisible, so a control counts as shown even before its dialog
    // is on screen. A null widget gives false.
    const QWidget* w = Control(id);
    return w && !w->isHidden();
}

void CDialogControls::Enable(int id, bool on) { EnableControl(m_controls, id, on); }

std::string CDialogControls::Text(int id) const { return ControlText(Control(id)); }

void CDialogControls::SetText(int id, const std::string& text)
{
    if (QWidget* w = Control(id)) {
        // Signals stay blocked during the write, so text set by the program does not come back as
        // an edit command.
        const QSignalBlocker block(w);
        SetControlText(w, text);
    }
}

}  // namespace qln::optotune
