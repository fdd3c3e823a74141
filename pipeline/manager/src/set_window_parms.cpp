/*
 * Keeps a map from field keys to integer values and moves those values to and from a byte buffer,
 * high byte first. InitParameters must run first, because the map is empty until then.
 * ReadFromBuffer fills the values from the bytes and WriteToBuffer puts them back, while SetValue
 * and GetValue touch only the map. Each access depends on the buffer length: a field that does not
 * fit wholly in the buffer counts as absent.
 */
#include "pipeline/manager/set_window_parms.h"

namespace nsCSIL {

namespace {
// Offset counts from the byte after the header, so the field at 60 lies at buffer index
// kSetWindowHeaderSize + 60.
struct tKeyField {
    int Key, Offset, Width;
};
// Offsets from the start of the descriptor; eDpi has no field of its own.
constexpr tKeyField kFields[] = {
    {eDpiX, 2, 2},           {eDpiY, 4, 2},           {eDpi, 0, 0},
    {eOffsetX, 6, 4},        {eOffsetY, 10, 4},       {eWidth, 14, 4},
    {eLength, 18, 4},        {eImageComposition, 25, 1}, {eBitsPerPixel, 26, 1},
    {eLong44, 44, 4},        {eLong48, 48, 4},        {eColorComposition, 52, 1},
    {eByte32, 32, 1},        {eSpeed, 60, 1},         {eByte63, 63, 1},
    {eColorSpace, 68, 1},    {eSaturationLevel, 69, 1}, {eByPassSelection, 71, 2},
    {eRewindLines, 73, 1},   {eByte74, 74, 1},        {eLightCycleMode, 75, 1},
    {eLightCycleLines, 76, 1}, {eLightCycleMask, 77, 4}, {eScanWithoutLight, 82, 1},
    {eAdaptScanSpeed, 83, 1}, {eWarmupBeforeScanning, 84, 1}, {eMultiExposuresPerLine, 85, 1},
};
}  // namespace

// A length of 0 still allocates one zeroed byte, so m_pBuffer always points to an array that
// delete[] can release.
CSetWindowParms::CSetWindowParms(uint16_t length) : m_Length(length), m_pBuffer(new unsigned char[length ? length : 1]())
{
}

CSetWindowParms::~CSetWindowParms()
{
    m_Fields.clear();
    delete[] m_pBuffer;
}

void CSetWindowParms::InitParameters()
{
    m_Fields.clear();
    for (const auto& f : kFields) m_Fields[f.Key] = tField{f.Offset, f.Width, 0};
}

bool CSetWindowParms::Present(const tField& f) const
{
    // The last byte must fit too: eLong44 needs 48 bytes after the header. Width 0 keeps eDpi from
    // being present by itself.
    return f.Width > 0 && static_cast<int>(m_Length) >= f.Offset + f.Width + kSetWindowHeaderSize;
}

bool CSetWindowParms::IsAvailable(int key) const
{
    auto it = m_Fields.find(key);
    if (it == m_Fields.end())
        return false;
    if (key == eDpi)
        return IsAvailable(eDpiX) && IsAvailable(eDpiY);
    return Present(it->second);
}

void CSetWindowParms::SetValue(int key, int value)
{
    if (key == eDpi) {
        // Both resolutions at once, without the presence test (as the lists
        // that carry a resolution always hold both fields).
        for (int k : {static_cast<int>(eDpiX), static_cast<int>(eDpiY)}) {
            auto it = m_Fields.find(k);
            if (it != m_Fields.end())
                it->second.Value = value;
        }
        return;
    }
    auto it = m_Fields.find(key);
    // A value for an unknown or absent field is dropped silently.
    if (it != m_Fields.end() && Present(it->second))
        it->second.Value = value;
}

int CSetWindowParms::GetValue(int key) const
{
    if (key == eDpi)
        return GetValue(eDpiX);
    auto it = m_Fields.find(key);
    // A four-byte field can hold -1 itself, so ask IsAvailable to tell that from an absent field.
    if (it == m_Fields.end() || !Present(it->second))
        return -1;
    return it->second.Value;
}

void CSetWindowParms::ReadFromBuffer()
{
    for (auto& [key, f] : m_Fields) {
        if (!Present(f)) {
            f.Value = 0;
            continue;
        }
        const unsigned char* p = m_pBuffer + kSetWindowHeaderSize + f.Offset;
        uint32_t v = 0;
        switch (f.Width) {
        case 1: v = p[0]; break;
        // Bytes 2 and 88 give 2 * 256 + 88 = 600.
        case 2: v = (static_cast<uint32_t>(p[0]) << 8) | p[1]; break;
        case 4:
            v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                (static_cast<uint32_t>(p[2]) << 8) | p[3];
            break;
        default: continue;
        }
        // Only four-byte fields can turn negative here; two bytes of 0xFF read as 65535.
        f.Value = static_cast<int32_t>(v);
    }
}

void CSetWindowParms::WriteToBuffer()
{
    if (m_Length >= kSetWindowHeaderSize) {
        // The length field excludes the header: 300 bytes after it are written as 1 and 44.
        const unsigned d = static_cast<unsigned>(m_Length - kSetWindowHeaderSize);
        m_pBuffer[6] = static_cast<unsigned char>(d >> 8);
        m_pBuffer[7] = static_cast<unsigned char>(d);
    }
    for (const auto& [key, f] : m_Fields) {
        if (!Present(f))
            continue;
        unsigned char* p = m_pBuffer + kSetWindowHeaderSize + f.Offset;
        const uint32_t v = static_cast<uint32_t>(f.Value);
        switch (f.Width) {
        // Higher bits are cut off, so 300 is stored as 44.
        case 1: p[0] = static_cast<unsigned char>(v); break;
        case 2:
            p[0] = static_cast<unsigned char>(v >> 8);
            p[1] = static_cast<unsigned char>(v);
            break;
        case 4:
            p[0] = static_cast<unsigned char>(v >> 24);
            p[1] = static_cast<unsigned char>(v >> 16);
            p[2] = static_cast<unsigned char>(v >> 8);
            p[3] = static_cast<unsigned char>(v);
            break;
        default: break;
        }
    }
}

}  // namespace nsCSIL
