// Settings and result ini files: CResultBase, the store through which tasks
// write their results, and CIni, its implementation over an ini parser.
//
// Names of sections and keys compare without regard to case; values are
// single lines; the file is written as "key = value" lines under "[section]"
// heads, every line ended by CR LF, always as a whole and atomically (the old
// file stays complete when a save fails).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CResultBase {
public:
    virtual ~CResultBase() = default;
    virtual bool SetValue(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual bool IsOpen() const = 0;
    virtual void SetDelayedSave(bool delayed) { (void)delayed; }
    // Adds the key as one more line of the section, after those written
    // before, also when the key is there already (a list written as
    // repeated keys). A store that keeps one value per key replaces it.
    virtual bool AppendValue(const std::string& section, const std::string& key, const std::string& value)
    {
        return SetValue(section, key, value);
    }

    bool WriteShort(const std::string& section, const std::string& key, int16_t value);
    bool WriteInt(const std::string& section, const std::string& key, int32_t value);
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Six significant digits, fixed or exponent form as the stream chooses
    // (1.23457, 1e-07).
    bool WriteDouble(const std::string& section, const std::string& key, double value);
    // The decimal digits, never a sign.
    bool WriteUnsigned(const std::string& section, const std::string& key, uint32_t value);
    // "1" or "0".
    bool WriteBool(const std::string& section, const std::string& key, bool value);
};

class CIni : public CResultBase {
public:
    // Largest settings or result file that is read.
    static constexpr size_t kMaxFileBytes = size_t{16} << 20;

    CIni();
    ~CIni() override;
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    // Loads the whole file; a missing or unreadable file gives an empty store
    // that a later save creates. A damaged file gives an empty store that is
    // never saved over it, with a log line saying why: one with a zero byte
    // (the parser cannot read past it), and one the parser reads loosely so
    // that a save would move or rename keys (a "[" line without its "]"
    // followed by entries, a key name starting with a byte-order mark or "[",
    // anything else that does not read back as saved). The path is kept in
    // any case. A file larger than kMaxFileBytes is not read and counts as
    // damaged and too large.
    void Load(const std::string& path);
    std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // The leading integer of the value ("12ab" gives 12); the default for an
    // empty value or one that does not start with a number.
    int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
    bool GetBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // Plain reads: the default for a missing or empty value and for one that
    // does not start with a number of the type (trailing characters ignored).
    double GetDouble(const std::string& section, const std::string& key, double defaultValue) const;
    int16_t GetShort(const std::string& section, const std::string& key, int16_t defaultValue) const;
    float GetFloat(const std::string& section, const std::string& key, float defaultValue) const;
    // The first character after leading white space, unchanged ("0" gives the
    // digit, not zero); the default for an empty or all-blank value.
    char GetChar(const std::string& section, const std::string& key, char defaultValue) const;

    // Strict reads: true, with the value in `out`, when the value reads as the
    // type. A missing or empty value returns false and leaves `out` as it was;
    // a value that does not read as the type returns false with what the
    // extraction left in `out` (0 for a value that starts with no number,
    // true for a flag other than 0 and 1). A failure is remembered as the
    // failed section and key, which a caller names in its error report.
    bool TryGetInt(const std::string& section, const std::string& key, int32_t& out) const;
    bool TryGetDouble(const std::string& section, const std::string& key, double& out) const;
    // The first blank-separated word of the value.
    bool TryGetString(const std::string& section, const std::string& key, std::string& out) const;
    // The value must read as the number 0 or 1.
    bool TryGetBool(const std::string& section, const std::string& key, bool& out) const;
    // A value with a minus sign is refused (it would wrap to a huge number).
    bool TryGetUInt(const std::string& section, const std::string& key, uint32_t& out) const;
    // Section and key of the most recent strict read that failed; empty until one fails.
    const std::string& FailedSection() const { return m_failedSection; }
    const std::string& FailedKey() const { return m_failedKey; }
    // The keys of a section in the order they stand in the file, a repeated
    // key once.
    std::vector<std::string> GetSectionKeys(const std::string& section) const;
    // Every line of the section (key, value) in file order, repeated keys
    // included; the values of one key in that order. The plain reads take a
    // repeated key's last value.
    std::vector<std::pair<std::string, std::string>> GetSectionLines(const std::string& section) const;
    std::vector<std::string> GetValues(const std::string& section, const std::string& key) const;

    // Writes key prefix + key; false when the entry is refused (a name or a
    // value with a line break, a name that would read back as another line
    // kind or lose a leading byte-order mark) or, unless saving is delayed, the save failed
    // (the change stays in memory).
    // A key written with AppendValue before loses those lines for this one.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value) override;
    // As SetValue, but the key is added as one more line after those there.
    bool AppendValue(const std::string& section, const std::string& key, const std::string& value) override;
    bool IsOpen() const override { return !m_path.empty(); }
    // Switching from delayed to not delayed saves the file.
    void SetDelayedSave(bool delayed) override;
    // An empty key deletes the whole section. False when nothing was deleted.
    bool DeleteKey(const std::string& section, const std::string& key);
    bool CopySection(const std::string& source, const std::string& target);
    bool MoveSection(const std::string& source, const std::string& target);

    void SetKeyPrefix(const std::string& prefix) { m_keyPrefix = prefix; }
    const std::string& KeyPrefix() const { return m_keyPrefix; }
    const std::string& Path() const { return m_path; }
    bool IsDelayedSave() const { return m_delayed; }
    bool IsDamaged() const { return m_damaged; }
    // The last Load refused the file for its size.
    bool IsTooLarge() const { return m_tooLarge; }
    // Writes the whole content to the path now.
    bool Save();

private:
    struct Parser;
    std::string m_keyPrefix;
    std::string m_path;
    std::unique_ptr<Parser> m_parser;
    bool m_delayed = false;
    bool m_damaged = false;
    bool m_tooLarge = false;
    // Written by the strict reads, which are reads and so const.
    mutable std::string m_failedSection;
    mutable std::string m_failedKey;

    bool Write(const std::string& section, const std::string& key, const std::string& value, bool replace);
    template <class T>
    bool TryGet(const std::string& section, const std::string& key, T& out) const;
    bool RememberFailure(const std::string& section, const std::string& key) const;
};
