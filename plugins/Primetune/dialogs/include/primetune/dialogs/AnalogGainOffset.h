// The analog gain and offset values of the scanner's front ends (buffer 56):
// CAnalogGainOffsetValues holds the two sets of four tables, reads them from
// the scanner, formats the dialog's columns and reads and writes the ".ago"
// file; CAnalogGainOffset_Dialog is its window.
//
// Buffer 56 holds, per camera, three colour entries of 8 bytes (even and odd
// pixel of red, green and blue), then one gray entry of 8 bytes per camera;
// each 4-byte pair gives the first value (the offset) and the second (the
// gain). The tables therefore hold colour c of camera i at 6i + 2c (even)
// and 6i + 2c + 1 (odd), and the gray of camera j at 6C + 2j and 6C + 2j + 1.
#pragma once
#include <QDialog>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CScanner;
class QLabel;
class QPushButton;

namespace primetune {

inline constexpr int kGainOffsetValues = 256;
inline constexpr int kAgoFileBytes = 96;
inline constexpr int kAgoValuesPerTable = 24;

class CAnalogGainOffsetValues {
public:
    // The origin text of a failed read.
    static constexpr const char* kReadOrigin = "CAnalogGainOffset_Dialog::GetAnalogGainOffset()";
    using ErrorReporter = std::function<void(int code, int handle, const char* origin)>;

    // ReportErrorCode unless a test gives its own.
    explicit CAnalogGainOffsetValues(ErrorReporter reporter = {});

    CScanner* m_pScanner = nullptr;
    int16_t m_SecondValuesA[kGainOffsetValues] = {};
    int16_t m_FirstValuesA[kGainOffsetValues] = {};
    int16_t m_SecondValuesB[kGainOffsetValues] = {};
    int16_t m_FirstValuesB[kGainOffsetValues] = {};
    bool m_bSetAValid = false;
    bool m_bSetBValid = false;

    // Clears the first 16 x cameras values of all four tables and reads the
    // first set; the read's code (reported when non-zero).
    int ReadScannerValues();
    // Reads one set (0 first, 1 second with the full form); its code.
    int GetAnalogGainOffset(int set);
    // ReadScannerValues, then the four tables in the order second A, first A,
    // second B, first B (512 bytes each).
    int GetValues(int16_t* secondA, int16_t* firstA, int16_t* secondB, int16_t* firstB);

    int CameraCount() const;
    // The label and colour columns.
    std::string LabelColumn() const;
    std::string ColourColumn() const;
    // The even (odd = false) or odd column of a set, with its header.
    std::string ValueColumn(int set, bool odd) const;
    // The difference columns; empty unless both sets are valid.
    std::string DifferenceColumn(bool odd) const;

    // The ".ago" content of a set: 24 first values, then 24 second values,
    // 16-bit little-endian.
    std::vector<uint8_t> AgoBytes(int set) const;
    // Takes a ".ago" content into a set; anything but exactly 96 bytes is
    // refused (false) and nothing changes.
    bool LoadAgo(int set, std::span<const uint8_t> bytes);

private:
    int16_t* First(int set) { return set == 0 ? m_FirstValuesA : m_FirstValuesB; }
    int16_t* Second(int set) { return set == 0 ? m_SecondValuesA : m_SecondValuesB; }
    const int16_t* First(int set) const { return set == 0 ? m_FirstValuesA : m_FirstValuesB; }
    const int16_t* Second(int set) const { return set == 0 ? m_SecondValuesA : m_SecondValuesB; }
    void ClearSet(int set, int cameras);
    int Report(int code);
    ErrorReporter m_report;
    mutable int m_cameras = -1;
};

// Dialog 217 "Analog Offset/Gain".
class CAnalogGainOffset_Dialog : public QDialog {
public:
    explicit CAnalogGainOffset_Dialog(QWidget* parent = nullptr,
                                      CAnalogGainOffsetValues::ErrorReporter reporter = {});
    ~CAnalogGainOffset_Dialog() override;

    // The opener sets the scanner, then shows the dialog (exec, which runs
    // OnInitDialog first) or uses it as a reader.
    void SetScanner(CScanner* scanner) { m_values.m_pScanner = scanner; }
    void OnInitDialog();
    int exec() override;
    int GetValues(int16_t* secondA, int16_t* firstA, int16_t* secondB, int16_t* firstB)
    {
        return m_values.GetValues(secondA, firstA, secondB, firstB);
    }
    void ShowValues(int set);
    void ShowDifferences();
    void OnLoad(int set);
    void OnSave(int set);
    void OnReadScanner();

    CAnalogGainOffsetValues& Values() { return m_values; }
    QLabel* Column(int id) const;

private:
    CAnalogGainOffsetValues m_values;
    QLabel* m_columns[10] = {};  // ids 1017, 1018, 1021-1026
};

}  // namespace primetune
