// The printed label of a calibration sheet: a grid of 20 rows x 40 cells,
// read as 40 items of 20 cells (16 data bits and a 4-bit check value). The
// object holds the gray value sampled from each cell, decodes the label's
// fields from them and writes fields back into a cell pattern for printing.
// One thread fills and decodes an object; nothing here takes a lock.
#pragma once
#include <cstdint>
#include <string>

// The fields a label carries, as a printing program hands them over.
struct SheetLabelRecord {
    int iVersion = 8;
    double dWhiteLab[3] = {};
    double dBlackLab[3] = {};
    uint16_t wFlags = 0;
    std::string strIt8RefFile;
    std::string strBatch;
    int32_t iSheetIdSec = 0;
    int32_t iSheetIdNo = 0;
    int iSheetKind = 0;
};

class CSheetBarCode {
public:
    static constexpr int kRows = 20;
    static constexpr int kColumns = 40;
    static constexpr int kItems = 40;
    static constexpr int kCellsPerItem = 20;

    // Option flags (low byte of item 9).
    static constexpr uint16_t kFlagNoIt8Name = 0x01;
    static constexpr uint16_t kFlagThinSheet = 0x08;
    static constexpr uint16_t kFlagSheetId = 0x10;
    static constexpr uint16_t kFlagBatch = 0x20;

    CSheetBarCode();

    // Frame rows 0, 1, 18, 19 dark (threshold / 2), all other cells light
    // (threshold + 1); flags 0.
    void Clear();

    // The item's bytes from its data cells (accumulated either way); true when
    // the check value matches. An item number outside 0..39 is invalid and
    // gives 0, 0.
    bool GetItem(int item, uint8_t& high, uint8_t& low) const;
    bool GetItemDouble(int item, double& value) const;
    bool GetItemInt(int item, bool isSigned, int& value) const;

    // Decodes every field from the cells (each reset first); true when white,
    // black, version, flags, sheet ID, batch and IT8 name are all valid (the
    // sheet kind does not count).
    bool DecodeSheetBarCode();

    bool ReadVersion();
    bool ReadWhiteLab();
    bool ReadBlackLab();
    bool ReadFlags();
    bool ReadSheetId();
    bool ReadBatch();
    bool ReadSheetKind();
    bool ReadIt8RefFile();

    // h and l both 0 are written as 0, 1 (an item needs one dark data cell).
    bool SetItem(int item, uint8_t high, uint8_t low);
    // False (nothing written) for a magnitude that the item form cannot hold:
    // above 32767 for integers, 128 or more for numbers with fractions.
    bool SetItemDouble(int item, double value);
    bool SetItemInt(int item, int value);

    bool WriteVersion();
    bool WriteWhiteLab();
    bool WriteBlackLab();
    bool WriteFlags();
    bool WriteSheetId();
    bool WriteBatch();
    bool WriteSheetKind();
    bool WriteIt8RefFile();
    bool WriteAll();
    bool SetLabel(const SheetLabelRecord& label);

    int m_iCell[kRows][kColumns] = {};
    bool m_bWhiteOk = false;
    bool m_bBlackOk = false;
    bool m_bVersionOk = false;
    bool m_bFlagsOk = false;
    bool m_bSheetIdOk = false;
    bool m_bBatchOk = false;
    bool m_bKindOk = false;
    bool m_bIt8Ok = false;
    int m_iVersion = 8;
    double m_dWhiteLab[3] = {};
    double m_dBlackLab[3] = {};
    uint16_t m_wFlags = 0;
    std::string m_strIt8RefFile;
    std::string m_strBatch;
    int32_t m_iSheetIdSec = 0;
    int32_t m_iSheetIdNo = 0;
    int m_iSheetKind = 0;
    int m_iThreshold = 100;

private:
    bool ReadLab(int firstItem, double lab[3]);
    bool WriteLab(int firstItem, const double lab[3]);
};

// The sheet kind of a sheet identifier (upper-cased first), 0 when unknown.
int SheetTypeByPartNumber(const std::string& identifier);
