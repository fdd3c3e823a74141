// The SET WINDOW parameter list as the pipeline reads and writes it: an
// 8-byte header and one window descriptor, big-endian fields reached by key.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace nsCSIL {

// Keys of the descriptor fields, in the order of the field table.
enum eSetWindowParm : int {
    eDpiX = 0, eDpiY = 1, eDpi = 2, eOffsetX = 3, eOffsetY = 4, eWidth = 5, eLength = 6,
    eImageComposition = 7, eBitsPerPixel = 8, eLong44 = 9, eLong48 = 10, eColorComposition = 11,
    eByte32 = 12, eSpeed = 13, eByte63 = 14, eColorSpace = 15, eSaturationLevel = 16,
    eByPassSelection = 17, eRewindLines = 18, eByte74 = 19, eLightCycleMode = 20,
    eLightCycleLines = 21, eLightCycleMask = 22, eScanWithoutLight = 23, eAdaptScanSpeed = 24,
    eWarmupBeforeScanning = 25, eMultiExposuresPerLine = 26,
};
inline constexpr int kSetWindowHeaderSize = 8;

class CSetWindowParms {
public:
    struct tField {
        int Offset;  // from the start of the descriptor (list byte 8)
        int Width;   // 1, 2 or 4 bytes; 0 for the combined key eDpi
        int32_t Value;
    };

    // A zero-filled copy of `length` bytes.
    explicit CSetWindowParms(uint16_t length);
    virtual ~CSetWindowParms();
    CSetWindowParms(const CSetWindowParms&) = delete;
    CSetWindowParms& operator=(const CSetWindowParms&) = delete;

    // Fills the field table with every key (values 0).
    void InitParameters();
    // The key is in the table and the list is long enough for its field.
    bool IsAvailable(int key) const;
    // Stores the value when the field is present; eDpi stores both resolutions.
    void SetValue(int key, int value);
    // The stored value; -1 when the field is absent; eDpi gives eDpiX.
    int GetValue(int key) const;
    // Present fields from the copy, absent ones 0.
    void ReadFromBuffer();
    // Descriptor length into bytes 6-7, every present field into the copy.
    void WriteToBuffer();

    uint16_t Length() const { return m_Length; }
    unsigned char* Buffer() { return m_pBuffer; }
    const unsigned char* Buffer() const { return m_pBuffer; }

private:
    bool Present(const tField& f) const;

    uint16_t m_Length;
    unsigned char* m_pBuffer;
    std::map<int, tField> m_Fields;
};

}  // namespace nsCSIL
