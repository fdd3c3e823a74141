// The scanner's linearity table (item 0x001F of the item list, buffer id 0xEB)
// and its X and Y scaling corrections, in thousandths of a percent.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

class CALPORT_API CLinearity {
public:
    static constexpr int IndexCount = 9;
    static constexpr int ColorCount = 4;

    struct Entry {
        int16_t first = 0;
        int16_t second = 0;
    };
    using Camera = std::array<std::array<Entry, ColorCount>, IndexCount>;
    using Table = std::vector<Camera>;

    explicit CLinearity(CScannerInterface& scanner) : m_scanner(scanner) {}

    // The table's size is the number of cameras read; an empty table is
    // refused (kCalportParameterError) without asking the scanner.
    int Get(Table& table);
    int Set(const Table& table);
    static bool IsDefault(const Table& table);
    // Reads the table of `cameras` cameras and tells whether it is the
    // default one; fewer than one camera is refused.
    int IsDefault(bool& isDefault, int cameras);
    static std::vector<Entry> Extract(const Table& table, int camera, int colour);

private:
    CScannerInterface& m_scanner;
};

class CALPORT_API CScaling {
public:
    enum CorrectionType : int { Other = 0, Calibration = 1, User = 2 };

    explicit CScaling(CScannerInterface& scanner) : m_scanner(scanner) {}

    int GetX_ThousandsOfAPercent(int& value, CorrectionType type);
    int SetX_ThousandsOfAPercent(int value, CorrectionType type);
    int GetY_ThousandsOfAPercent(int& value, CorrectionType type);
    int SetY_ThousandsOfAPercent(int value, CorrectionType type);
    int GetX_Percent(double& value, CorrectionType type);
    int GetY_Percent(double& value, CorrectionType type);
    // A percent that is no number or whose thousandths do not fit 32 bits is
    // refused (kCalportParameterError) before anything is written.
    int SetX_Percent(double value, CorrectionType type);
    int SetY_Percent(double value, CorrectionType type);
    int GetY_PerMode_ThousandsOfAPercent(int* values, int count);
    int SetY_PerMode_ThousandsOfAPercent(const int* values, int count);
    int RememberCalibrationX();
    int RestoreCalibrationX();

private:
    int GetX_ThousandsOfAPercent_Other(int& value, uint32_t offset);
    int GetX_ThousandsOfAPercent_User(int& value);
    int SetX_ThousandsOfAPercent_User(int value);
    int GetY_ThousandsOfAPercent_User(int& value);
    int SetY_ThousandsOfAPercent_User(int value);
    int SetX_ThousandsOfAPercent_Calibration(int value);
    int GetItem(uint16_t item, int& value);
    int SetItem(uint16_t item, int value);

    CScannerInterface& m_scanner;
    int m_calibrationX = 0;
};
