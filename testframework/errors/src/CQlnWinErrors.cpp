/*
 * Keeps program texts and translations in two ordered maps that share one key, module and number.
 * Program texts must go in first, because a translation is accepted only for a key that already
 * has one; clearing them afterwards leaves the translations usable. The error-list walk runs over
 * the program texts alone, by an index that belongs to the process and not to a store.
 */
#include "errors/CQlnWinErrors.h"

#include <atomic>
#include <iterator>

#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"

using namespace qln::errors;

namespace {

// One position for every store of the process: the error-list walk survives
// the store it started on, as callers expect.
std::atomic<std::size_t> g_nextErrorPosition{0};

}  // namespace

CQlnWinErrors::~CQlnWinErrors() = default;

bool CQlnWinErrors::AddErrorEntry(int module, const QlnErrorEntry& entry)
{
    if (!IsKnownModule(module)) return false;
    // Module 51, number 5, category 1 gives code 0x82330005 and key 0x00330005, so the same number
    // under another category meets the same entry.
    const QlnResult code = EntryCode(module, entry);
    m_programTexts.try_emplace(ErrorKeyOf(code), Stored{code, Utf8ToUtf16(entry.text ? entry.text : "")});
    return true;
}

bool CQlnWinErrors::SetTranslatedText(QlnResult code, std::u16string_view text)
{
    if (!IsKnownModule(ModuleOf(code))) return false;
    if (m_programTexts.find(ErrorKeyOf(code)) == m_programTexts.end()) return false;
    // The first translation of a key stays; a later one is dropped and the call still returns
    // true.
    m_translations.try_emplace(ErrorKeyOf(code), Stored{code, std::u16string(text)});
    return true;
}

bool CQlnWinErrors::AddErrorText(QlnResult code, std::u16string_view text)
{
    if (!IsKnownModule(ModuleOf(code))) return false;
    m_programTexts.try_emplace(ErrorKeyOf(code), Stored{code, std::u16string(text)});
    return true;
}

void CQlnWinErrors::ClearProgramTexts()
{
    m_programTexts.clear();
}

void CQlnWinErrors::Clear()
{
    m_programTexts.clear();
    m_translations.clear();
}

bool CQlnWinErrors::FindErrorText(QlnResult code, std::u16string& text, const TextMap& map)
{
    const auto it = map.find(ErrorKeyOf(code));
    if (it == map.end()) return false;
    text = it->second.text;
    return true;
}

bool CQlnWinErrors::GetErrorText(QlnResult code, std::u16string& text, bool preferTranslation) const
{
    if (preferTranslation && FindErrorText(code, text, m_translations)) return true;
    return FindErrorText(code, text, m_programTexts);
}

QlnResult CQlnWinErrors::GetNextError(std::u16string& text, bool restart, bool preferTranslation) const
{
    if (restart) g_nextErrorPosition = 0;
    const std::size_t position = g_nextErrorPosition;
    if (position >= m_programTexts.size()) return 0;
    // The position is an index, not an iterator, so it can outlive the map it was counted on. Each
    // step walks from the first entry again.
    const auto it = std::next(m_programTexts.begin(), static_cast<std::ptrdiff_t>(position));
    if (!(preferTranslation && FindErrorText(it->second.code, text, m_translations))) text = it->second.text;
    g_nextErrorPosition = position + 1;
    return it->second.code;
}

void RegisterErrorTable(CQlnWinErrors& store, std::span<const QlnErrorEntry> table, int module)
{
    for (const QlnErrorEntry& entry : table) store.AddErrorEntry(module, entry);
}
