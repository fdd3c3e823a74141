/*
 * Reads and writes the scanner's colour matrices, nine coefficients of 18 bytes for each type, in
 * one block of 54 bytes. A coefficient is a signed big-endian 16-bit number in steps of 1/256. The
 * overloads for doubles convert to whole numbers and those for whole numbers to bytes, so single
 * matrices reach the scanner through the byte versions of Get and Set. Writes go to buffer 7;
 * reads come from buffer 7 or buffer 4, as the caller chooses, and the whole block is read from
 * buffer 4.
 */
#include "calport/CColorMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "Sharedstate/Logger.h"

namespace {
constexpr uint8_t kWriteBuffer = 7;
constexpr uint8_t kReadBuffer = 4;
}  // namespace

std::string CColorMatrix::TypeName(ColorMatrixType type)
{
    switch (type) {
    case ColorMatrixNTSC: return "NTSC";
    case ColorMatrixSRGB: return "sRGB";
    default: return "Unknown(" + std::to_string(static_cast<int>(type)) + ")";
    }
}

std::string CColorMatrix::DataText(const uint8_t* data, int length)
{
    std::string text;
    for (int i = 0; i < length; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\t0x%X", static_cast<unsigned>(data[i]));
        text += hex;
    }
    return text;
}

int CColorMatrix::Get(ColorMatrixType type, uint8_t (&data)[18], bool fromBuffer4)
{
    if (!ValidType(type))
        return kCalportParameterError;
    // The type is also the matrix's place in the block: type value 1 starts at byte 18. ValidType
    // must therefore run first, or the offset could point outside the block.
    const int result = m_scanner.ScanReadBuffer(data, 1, fromBuffer4 ? kReadBuffer : kWriteBuffer,
                                                static_cast<uint32_t>(kMatrixBytes * type), kMatrixBytes);
    Log_Msg("CColorMatrix::Get, matrixType: " + TypeName(type) + ", ret: " + std::to_string(result) +
            ", data: " + DataText(data, kMatrixBytes));
    return result;
}

int CColorMatrix::Get(ColorMatrixType type, int16_t (&values)[9], bool fromBuffer4)
{
    uint8_t data[18] = {};
    const int result = Get(type, data, fromBuffer4);
    // The conversion also runs after an error. A refused type leaves the bytes zero, so the caller
    // gets nine zeros beside the error code.
    for (int i = 0; i < 9; ++i)
        values[i] = static_cast<int16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    return result;
}

int CColorMatrix::Get(ColorMatrixType type, double (&values)[9], bool fromBuffer4)
{
    int16_t fixed[9] = {};
    const int result = Get(type, fixed, fromBuffer4);
    // 256 stands for 1.0: the bytes 01 00 give 1.0, and FF 80 (-128) gives -0.5.
    for (int i = 0; i < 9; ++i)
        values[i] = fixed[i] / 256.0;
    return result;
}

int CColorMatrix::GetAll(uint8_t (&data)[54])
{
    const int result = m_scanner.ScanReadBuffer(data, 1, kReadBuffer, 0, kBlockBytes);
    Log_Msg("CColorMatrix::GetAll, ret: " + std::to_string(result) + ", data: " + DataText(data, kBlockBytes));
    return result;
}

int CColorMatrix::Set(ColorMatrixType type, const uint8_t (&data)[18])
{
    if (!ValidType(type))
        return kCalportParameterError;
    Log_Msg("CColorMatrix::Set, matrixType: " + TypeName(type) + ", data: " + DataText(data, kMatrixBytes));
    uint8_t copy[18];
    std::memcpy(copy, data, sizeof copy);
    return m_scanner.ScanWriteBuffer(copy, 1, kWriteBuffer, static_cast<uint32_t>(kMatrixBytes * type), kMatrixBytes);
}

int CColorMatrix::Set(ColorMatrixType type, const int16_t (&values)[9])
{
    uint8_t data[18];
    for (int i = 0; i < 9; ++i) {
        // Limits a coefficient to ten signed bits, -2.0 to about 1.996 in matrix terms. A value
        // outside is silently set to the nearest limit, not refused.
        const int16_t v = std::clamp<int16_t>(values[i], -512, 511);
        data[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        data[2 * i + 1] = static_cast<uint8_t>(v);
    }
    return Set(type, data);
}

int CColorMatrix::Set(ColorMatrixType type, const double (&values)[9])
{
    // A coefficient that is no number has no nearest value the matrix holds.
    for (const double v : values)
        if (!std::isfinite(v)) {
            // All nine are checked before anything is sent, so one bad coefficient leaves the
            // scanner's matrix untouched.
            Log_Msg("CColorMatrix::Set, matrixType: " + TypeName(type) + ": a coefficient is not a finite number");
            return kCalportParameterError;
        }
    int16_t fixed[9];
    for (int i = 0; i < 9; ++i) {
        // The cast below cuts off the fraction, so half a step away from zero is added first:
        // 0.299 gives 76.544 + 0.5 and becomes 77, -0.5 gives -128.5 and becomes -128. The clamp
        // must come before the cast, as a large double does not fit an int16_t.
        const double v = values[i] >= 0 ? values[i] * 256 + 0.5 : values[i] * 256 - 0.5;
        fixed[i] = static_cast<int16_t>(std::clamp(v, -512.0, 511.0));
    }
    return Set(type, fixed);
}

int CColorMatrix::SetAll(const uint8_t (&data)[54])
{
    Log_Msg("CColorMatrix::SetAll, data: " + DataText(data, kBlockBytes));
    uint8_t copy[54];
    std::memcpy(copy, data, sizeof copy);
    return m_scanner.ScanWriteBuffer(copy, 1, kWriteBuffer, 0, kBlockBytes);
}

int CColorMatrix::SetUnity(ColorMatrixType type)
{
    const double unity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return Set(type, unity);
}

int CColorMatrix::SetUnityAll()
{
    Log_Msg("CColorMatrix::SetUnityAll");
    const int first = SetUnity(ColorMatrixNTSC);
    const int second = SetUnity(ColorMatrixSRGB);
    // The second matrix is written even when the first failed; the first error is the one
    // reported.
    return first != 0 ? first : second;
}

int CColorMatrix::LoadUnityAll(uint8_t (&data)[54])
{
    // The block is read before the command goes out, so the caller receives the matrices as they
    // were before it. If they cannot be read, the command is not sent.
    const int result = GetAll(data);
    if (result != 0)
        return result;
    return m_scanner.ScanSend(nullptr, 0, 0xFD, 0x11);
}

int CColorMatrix::Remember(ColorMatrixType type)
{
    if (!ValidType(type))
        return kCalportParameterError;
    m_isRemembered[type] = true;
    // Reads buffer 7, the one Set writes, so that Restore puts the values back where they came
    // from.
    return Get(type, m_remembered[type], false);
}

int CColorMatrix::Restore(ColorMatrixType type)
{
    // Nothing remembered counts as success here, unlike CEdgeAdjust::Restore, which returns an
    // error.
    if (!ValidType(type) || !m_isRemembered[type])
        return 0;
    return Set(type, m_remembered[type]);
}

// Copies the whole block from buffer 4 to buffer 7. The copy is made only after a good read,
// otherwise the zeroed block would overwrite the matrices.
int CColorMatrix::RestoreToFlash()
{
    uint8_t block[54] = {};
    const int result = GetAll(block);
    return result != 0 ? result : SetAll(block);
}
