/*
 * Holds a cached match index beside the pattern list and derives validity, the matched id and the
 * palette from it. SetFilters replaces the lists and judges the text it sets; after that a user
 * edit or a call of UpdateMatch refreshes the index. FindMatch and MatchesPattern read the live
 * text instead, so they can differ from the cached state until the next refresh.
 */
#include "checkbench/station/FilterEdit.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>

#include "checkbench/station/SerialPattern.h"

namespace qln::checkbench {
namespace {

// QLineEdit's own largest length: no limit of the control's.
constexpr int kNoLengthLimit = 32767;

}  // namespace

// m_noMatchBk copies m_matchBk, which works because the class declares m_matchBk first: members
// are initialised in declaration order, not in the order of this list.
CFilterEdit::CFilterEdit(QWidget* parent)
    : QLineEdit(parent),
      m_matchBk(qln::controls::RefFromColor(QApplication::palette().color(QPalette::Button))),
      m_noMatchBk(m_matchBk)
{
    // A typed character is judged at once.
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_matchIndex = FindMatch();
        ApplyState();
    });
    ApplyState();
}

void CFilterEdit::SetFilter(const std::string& pattern)
{
    if (pattern.empty())
        SetFilters({}, {});
    else
        SetFilters({0}, {pattern});
}

void CFilterEdit::SetFilters(const std::vector<int>& ids, const std::vector<std::string>& patterns)
{
    const size_t count = std::min(ids.size(), patterns.size());
    m_ids.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count));
    m_patterns.assign(patterns.begin(), patterns.begin() + static_cast<std::ptrdiff_t>(count));
    // Setting the text below can emit textChanged, and a handler may then call GetMatchId. The
    // index has to fit the new lists by then, because an old one could point past the end of
    // m_ids.
    m_matchIndex = FindMatch();
    ApplyState();
    size_t longest = 0;
    for (const std::string& pattern : m_patterns)
        longest = std::max(longest, pattern.size());
    // Set before the text, since QLineEdit cuts a text to the limit in force and an older, shorter
    // one would clip a fixed pattern.
    setMaxLength(longest == 0 ? kNoLengthLimit : static_cast<int>(std::min<size_t>(longest, kNoLengthLimit)));
    if (IsFixedPattern())
        setText(QString::fromStdString(m_patterns.front()));
    else
        clear();
    // The text just set is judged as well, so a fixed pattern is valid at once.
    m_matchIndex = FindMatch();
    ApplyState();
}

int CFilterEdit::FindMatch() const { return FindSerialPatternMatch(m_patterns, text().toStdString()); }

bool CFilterEdit::MatchesPattern(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_patterns.size())
        return false;
    return MatchesSerialPattern(m_patterns[static_cast<size_t>(index)], text().toStdString());
}

void CFilterEdit::UpdateMatch()
{
    m_matchIndex = FindMatch();
    ApplyState();
    repaint();
}

bool CFilterEdit::IsValid() const { return m_patterns.empty() || m_matchIndex >= 0; }

int CFilterEdit::GetMatchId() const
{
    if (m_patterns.empty() || m_matchIndex < 0)
        return -1;
    return m_ids[static_cast<size_t>(m_matchIndex)];
}

bool CFilterEdit::IsFixedPattern() const
{
    return m_patterns.size() == 1 && m_patterns.front().find('?') == std::string::npos;
}

// Leaves the cached index as it is: setText and clear do not emit textEdited, so the colours
// follow once UpdateMatch runs.
void CFilterEdit::ShowFixedPattern()
{
    if (IsFixedPattern())
        setText(QString::fromStdString(m_patterns.front()));
    else
        clear();
}

void CFilterEdit::SetMatchBkColor(COLORREF colour)
{
    m_matchBk = colour;
    ApplyState();
}

void CFilterEdit::SetNoMatchBkColor(COLORREF colour)
{
    m_noMatchBk = colour;
    ApplyState();
}

void CFilterEdit::SetMatchTextColor(COLORREF colour)
{
    m_matchText = colour;
    ApplyState();
}

void CFilterEdit::SetNoMatchTextColor(COLORREF colour)
{
    m_noMatchText = colour;
    ApplyState();
}

void CFilterEdit::ApplyState()
{
    const bool valid = IsValid();
    QPalette colours = palette();
    colours.setColor(QPalette::Base, qln::controls::ColorFromRef(valid ? m_matchBk : m_noMatchBk));
    colours.setColor(QPalette::Text, qln::controls::ColorFromRef(valid ? m_matchText : m_noMatchText));
    setPalette(colours);
    update();
}

}  // namespace qln::checkbench
