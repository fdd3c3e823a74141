// CFilterEdit: the serial-number edit of the production-station dialogs. It
// checks its text against a list of input patterns (SerialPattern.h) and
// shows the outcome by its colours: one background and text colour while the
// text is valid, another while it is not. Typed text is judged at once;
// text set by the program or pasted is judged when the owner calls
// UpdateMatch from its textChanged handler.
#pragma once
#include <QLineEdit>

#include <string>
#include <vector>

#include "controls/Gdi.h"

namespace qln::checkbench {

class CFilterEdit : public QLineEdit {
public:
    using COLORREF = qln::controls::COLORREF;

    // No patterns; both backgrounds the application's button colour, both
    // text colours black.
    explicit CFilterEdit(QWidget* parent = nullptr);

    // One pattern with id 0, or none for an empty pattern; then as SetFilters.
    void SetFilter(const std::string& pattern);
    // Replaces the ids and patterns (lists of equal length; a longer list's
    // tail is dropped), limits the input to the longest pattern (no limit
    // without patterns) and sets the text: a single pattern without "?" is
    // shown as the text, otherwise the text is emptied.
    void SetFilters(const std::vector<int>& ids, const std::vector<std::string>& patterns);
    // The first pattern in list order that the current text matches; -1.
    int FindMatch() const;
    bool MatchesPattern(int index) const;
    // Judges the current text and repaints at once.
    void UpdateMatch();
    // True without patterns or while a pattern matches.
    bool IsValid() const;
    // The matched pattern's id; -1 without patterns or without a match.
    int GetMatchId() const;
    // Exactly one pattern, holding no "?".
    bool IsFixedPattern() const;
    // The fixed pattern as the text, else an empty text.
    void ShowFixedPattern();
    void SetMatchBkColor(COLORREF colour);
    void SetNoMatchBkColor(COLORREF colour);
    void SetMatchTextColor(COLORREF colour);
    void SetNoMatchTextColor(COLORREF colour);

    int MatchIndex() const { return m_matchIndex; }
    const std::vector<std::string>& Patterns() const { return m_patterns; }

private:
    // The palette of the current state, repainted.
    void ApplyState();

    int m_matchIndex = -1;
    std::vector<int> m_ids;
    std::vector<std::string> m_patterns;
    COLORREF m_matchBk;
    COLORREF m_noMatchBk;
    COLORREF m_matchText = 0;
    COLORREF m_noMatchText = 0;
};

}  // namespace qln::checkbench
