// The store of result-code texts: the English texts of the error tables
// ("program texts") and their translations, both keyed by module and number.
// The category bits and bit 31 of a code take no part in a look-up, so a code
// is found whatever category bits the caller's copy carries. A store is used
// by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "errors/ErrorTables.h"
#include "errors/QlnResult.h"

class CQlnWinErrors {
public:
    CQlnWinErrors() = default;
    virtual ~CQlnWinErrors();
    CQlnWinErrors(const CQlnWinErrors&) = delete;
    CQlnWinErrors& operator=(const CQlnWinErrors&) = delete;

    // Stores the row's text under its code in `module`; a code already present
    // keeps its first text. False when the module is not a known module.
    bool AddErrorEntry(int module, const QlnErrorEntry& entry);
    // Stores a code with its text (an enumerated library message); a code
    // already present keeps its first text. False when the module is unknown.
    bool AddErrorText(QlnResult code, std::u16string_view text);
    // Stores a translation for a code whose program text is present. False when
    // the module is unknown or no program text has that module and number.
    bool SetTranslatedText(QlnResult code, std::u16string_view text);
    bool SetErrorText(QlnResult code, std::u16string_view text) { return SetTranslatedText(code, text); }
    // Empties the program texts; the translations stay.
    void ClearProgramTexts();
    // Empties both maps (a program's exit).
    void Clear();
    // Registers the test suite's table and the translations of the installed
    // language catalogue, then empties the program texts: the store holds
    // translations only. Defined in the error text client (qln_errortext).
    void LoadTestSuiteErrors();

    // With preferTranslation the translation when there is one, else the
    // program text. False (and `text` untouched) when neither map has the code.
    bool GetErrorText(QlnResult code, std::u16string& text, bool preferTranslation) const;

    // Walks the program texts in code order with one position shared by every
    // store of the process. `restart` sets the position to the first entry.
    // Returns the stored code and its text and moves on; 0 after the last.
    QlnResult GetNextError(std::u16string& text, bool restart, bool preferTranslation) const;

    std::size_t ProgramTextCount() const { return m_programTexts.size(); }
    std::size_t TranslationCount() const { return m_translations.size(); }

private:
    struct Stored {
        QlnResult code;  // the full code the text was stored with
        std::u16string text;
    };
    using TextMap = std::map<uint32_t, Stored>;  // key: ErrorKeyOf(code)

    static bool FindErrorText(QlnResult code, std::u16string& text, const TextMap& map);

    TextMap m_translations;
    TextMap m_programTexts;
};

// Adds every row of a table to a store under `module`.
void RegisterErrorTable(CQlnWinErrors& store, std::span<const QlnErrorEntry> table, int module);
