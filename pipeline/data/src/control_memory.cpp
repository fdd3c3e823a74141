// The scanner's control memory built from the line mask: one bit per output
// position, least significant bit first, one byte-aligned run per camera, and
// the odd/even layouts with their pixel order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/line_mask.h"

namespace pipral {
namespace {

// A bit field that grows as bits are set, so the size a build needs is known
// before anything is written to the caller's buffer.
class CBitField {
public:
    // Position 10 lands in byte 1 as mask 0x04, since the lowest bit of a byte is its first
    // position. Setting goes through Byte, so a position past the end grows the field with zero
    // bytes.
    void Set(int64_t pos) { Byte(pos / 8) |= static_cast<uint8_t>(1u << (pos % 8)); }
    void Clear(int64_t pos) { Byte(pos / 8) &= static_cast<uint8_t>(~(1u << (pos % 8))); }
    // A position past the end reads as unset and does not grow the field, so scanning a whole run
    // never changes Size().
    bool Get(int64_t pos) const
    {
        size_t b = static_cast<size_t>(pos / 8);
        return b < m_bytes.size() && (m_bytes[b] >> (pos % 8)) & 1;
    }
    // Growing may move the storage, so use the returned reference at once and don't keep it across
    // another call that can grow the field.
    uint8_t& Byte(int64_t index)
    {
        if (index < 0) throw CDataError("Invalid control memory position");
        if (static_cast<size_t>(index) >= m_bytes.size()) m_bytes.resize(static_cast<size_t>(index) + 1, 0);
        return m_bytes[static_cast<size_t>(index)];
    }
    uint8_t ByteOr0(int64_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_bytes.size() ? m_bytes[static_cast<size_t>(index)] : 0;
    }
    // Unlike std::vector::reserve this changes Size(), so the zero bytes added here count towards
    // the size demanded from the caller's buffer.
    void Reserve(int64_t bytes)
    {
        if (bytes > 0 && static_cast<size_t>(bytes) > m_bytes.size()) m_bytes.resize(static_cast<size_t>(bytes), 0);
    }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

// Walks the cameras from left to right with one cursor, sets bits in a local field, and closes a
// byte-aligned run per camera or camera pair. The odd/even layouts then rearrange each finished
// run. Results stay in locals until the size checks at the end, after which the caller's arrays
// and the members are written. pOffset, pLength and pNrBytes must each hold nrCamSupported
// entries; those beyond m_NrCam receive 0.
void CLineMask::CreateControlRAMBufferFromLineMask(int nrCamSupported, int* pOffset, int* pLength, int* pNrBytes,
                                                   unsigned char* pBuffer, int bufferLength, bool bUpsampled,
                                                   bool bCameraPairs, bool bNonImagePixels, eOddEvenPixels type,
                                                   int oddEvenGap, int bytesPerSample, unsigned char* pOddEvenBits,
                                                   int oddEvenBitsLength)
{
    tModeMask& mode = CurrentMode();
    if (nrCamSupported < m_NrCam) m_pLog->Error("Not enough cameras supported");
    if (!pOffset || !pLength || !pNrBytes || (!pBuffer && bufferLength > 0) || bufferLength < 0)
        m_pLog->Error("Invalid control memory arguments");
    const bool oddEven = type == eOE_PerCamera || type == eOE_PerSegment;
    // The gap is later applied as oddEvenGap / 8 whole bytes and added to the cursor, which must
    // stay on a byte boundary for the next camera's offset.
    if (type == eOE_PerCamera && (oddEvenGap < 0 || oddEvenGap % 8 != 0)) m_pLog->Error("Invalid odd/even gap");
    // Output positions per cursor step: the cursor counts pixels before upsampling, so image
    // positions and run offsets are multiplied by this.
    const int e = bUpsampled ? 2 : 1;
    const eScanMode sm = m_ScanMode;

    std::vector<int> off(static_cast<size_t>(nrCamSupported), 0), len(off), nrBytes(off);
    int64_t totalPositions = m_NrCam;
    for (int c = 0; c < m_NrCam; ++c) totalPositions += std::max(mode.pCamMask[c].NrTotalPxs, 0);
    std::vector<int32_t> list;
    // -1 marks a slot that has not been filled; writeList uses it to detect double writes and the
    // log at the end skips such slots.
    if (oddEven) list.assign(static_cast<size_t>(totalPositions), -1);
    std::vector<uint8_t> oeBits;  // bit t: delivered pixel t comes from the odd stream
    CBitField buf, work;
    int64_t firstPos = -1, lastPos = -1;
    // Cursor over the whole line in positions before upsampling. It carries on from camera to
    // camera and is never reset.
    int64_t f = 0;
    // ordinal numbers the delivered pixels across the cameras, while listBase is the first list
    // slot of the camera or segment being rearranged.
    int ordinal = 0, listBase = 0;
    // True when the previous run was closed on a byte boundary, so the next camera may start a run
    // of its own.
    bool aligned = true;

    // nrBytes serves as a pixel counter while positions are being set and is turned into bytes
    // once the camera is complete.
    auto setPosition = [&](int64_t pos, int c) {
        buf.Set(pos);
        ++nrBytes[c];
    };
    auto writeList = [&](int64_t index, int value) {
        if (index < 0 || index >= static_cast<int64_t>(list.size())) m_pLog->Error("May never occur");
        if (list[index] != -1) m_pLog->Error("May never occur");
        list[index] = value;
    };
    auto setOE = [&](int t, bool odd) {
        size_t b = static_cast<size_t>(t / 8);
        if (b >= oeBits.size()) oeBits.resize(b + 1, 0);
        if (odd)
            oeBits[b] |= static_cast<uint8_t>(1u << (t % 8));
        else
            oeBits[b] &= static_cast<uint8_t>(~(1u << (t % 8)));
    };
    // maskIndex is a reference, so the next segment continues in the mask where this one stopped.
    // Unselected pixels still advance the cursor, which keeps later pixels in place. With
    // upsampling, cursor 10 and shift 1 give position 21.
    auto imagePixels = [&](const tCamMask& cm, int c, int& maskIndex, int count) {
        const int64_t shift = bUpsampled ? cm.PixelShift[sm] : 0;
        for (int i = 0; i < count; ++i, ++maskIndex, ++f) {
            if (maskIndex >= static_cast<int>(cm.pMask.size()) || cm.pMask[maskIndex] != 1) continue;
            const int64_t pos = e * f + shift;
            setPosition(pos, c);
            // First and last positions follow image pixels, not dummies or reference pixels, and
            // are taken before any odd/even rearrangement of the run.
            lastPos = pos;
            if (firstPos < 0) firstPos = pos;
        }
    };
    auto segmentPart = [&](const tSegment& seg, eSegmentPart part, int c) {
        int count = 0;
        switch (part) {
        case eRef: count = seg.Ref; break;
        case eDummyStart: count = seg.DummyStart; break;
        case eDummyEnd: count = seg.DummyEnd; break;
        default: m_pLog->Error("Unhandled SgPart");
        }
        bool omitted = false;
        if (bNonImagePixels) {
            for (int i = 0; i < count; ++i) {
                // The limit is compared with the position in the line, not with the index in the
                // part. With limit 16, cursor 10 and count 8, positions 10 to 15 stay clear, 16
                // and 17 are set, and the cursor still moves on to 18.
                if (f + i < m_PaddingAlignment[0][0]) {
                    omitted = true;
                    continue;
                }
                setPosition(f + i, c);
            }
            if (m_pLog->Above(2))
                m_pLog->Line(2, "  Showing segment part ", ConvertSegmentPartToString(part), " : ", count,
                             omitted ? ", bPaddingBytesOmitted : true" : "");
        }
        f += count;
    };

    for (int c = 0; c < m_NrCam; ++c) {
        const tCamMask& cm = mode.pCamMask[c];
        nrBytes[c] = 0;
        if (aligned) {
            // The cursor is a multiple of 8 here, so the division loses nothing. The offset is
            // taken before PipeLineOffset is added, so those leading positions belong to the
            // camera's run.
            off[c] = static_cast<int>(e * (f / 8));
        } else if (bCameraPairs) {
            // The second camera of a pair takes over the start of the shared run, and -1 tells
            // readers that the first has no run of its own.
            off[c] = off[c - 1];
            off[c - 1] = -1;
        }
        f += cm.PipeLineOffset[sm];
        if (bNonImagePixels)
            for (int i = 0; i < cm.NrDummyStartPxs; ++i) setPosition(f + i, c);
        f += std::max(cm.NrDummyStartPxs, 0);
        int maskIndex = 0;
        if (cm.NrSegments == 0) {
            imagePixels(cm, c, maskIndex, std::max(cm.NrPxs, 0));
            // What is left of the camera after its leading dummies and image pixels. The cursor
            // must pass it even when these pixels are not requested, or the following cameras
            // would shift.
            const int rest = cm.NrTotalPxs - cm.NrDummyStartPxs - cm.NrPxs;
            if (rest < 0) m_pLog->Error("Invalid camera layout in line mask");
            if (bNonImagePixels) {
                for (int i = 0; i < rest; ++i) setPosition(f + i, c);
                m_pLog->Line(2, "  Showing NrDummyStart : ", cm.NrDummyStartPxs);
                m_pLog->Line(2, "  Showing RestPixels : ", rest);
            }
            f += rest;
        } else {
            if (static_cast<int>(cm.SegmentLayout[sm].size()) != cm.NrSegments) m_pLog->Error("Invalid segment layout");
            // Each segment is laid out as reference, leading dummies, image pixels, trailing
            // dummies. This order fixes the bit positions.
            for (const tSegment& seg : cm.SegmentLayout[sm]) {
                segmentPart(seg, eRef, c);
                segmentPart(seg, eDummyStart, c);
                imagePixels(cm, c, maskIndex, seg.ImagePixels);
                segmentPart(seg, eDummyEnd, c);
            }
        }
        if (bCameraPairs && c % 2 == 0) {
            // The first camera of a pair is not rounded up to a byte, so the second one's
            // positions follow directly behind it.
            len[c] = -1;
            aligned = false;
        } else {
            // Rounds up to a whole byte: a cursor of 13 becomes 16, so a run that began at 0 is 2
            // bytes long, or 4 when upsampled.
            f = (f + 7) / 8 * 8;
            len[c] = static_cast<int>(e * (f / 8) - off[c]);
            aligned = true;
        }
        // From pixel count to bytes: 100 pixels in colour at 2 bytes per sample give 600.
        nrBytes[c] *= (sm == eColor ? 3 : 1) * bytesPerSample;

        if (type == eOE_PerCamera && len[c] > 0) {
            // The camera's odd pixels first, then its even pixels, the even
            // half shifted by the gap.
            const int n = len[c];
            const int64_t run = off[c];
            std::vector<uint8_t> oddHalf(static_cast<size_t>(n / 2 + 1), 0), evenHalf(oddHalf);
            // The odd pixels have to be counted first, because the even pixels' list slots start
            // right behind the last odd one.
            int oddCount = 0, setCount = 0;
            for (int64_t k = 0; k < 8LL * n; ++k)
                if (buf.Get(run * 8 + k)) ++setCount, oddCount += (k % 2 == 1);
            int oddIdx = 0, evenIdx = 0;
            for (int64_t k = 0; k < 8LL * n; ++k) {
                if (!buf.Get(run * 8 + k)) continue;
                // Ordinals follow the position in the line, list slots the delivery order. With
                // positions 0 to 3 set, the odd ones fill slots 0 and 1 with 1 and 3, the even
                // ones slots 2 and 3 with 0 and 2.
                const int t = ordinal++;
                const int64_t h = k / 2;
                if (k % 2 == 1) {
                    oddHalf[h / 8] |= static_cast<uint8_t>(1u << (h % 8));
                    writeList(listBase + oddIdx++, t);
                    setOE(t, true);
                } else {
                    evenHalf[h / 8] |= static_cast<uint8_t>(1u << (h % 8));
                    writeList(listBase + oddCount + evenIdx++, t);
                    setOE(t, false);
                }
            }
            listBase += setCount;
            // Both halves have been collected by now, so the run can be wiped; otherwise old bits
            // would mix with the new layout.
            for (int i = 0; i < n; ++i) buf.Byte(run + i) = 0;
            for (int i = 0; i < n / 2 + 1; ++i) buf.Byte(run + i) = oddHalf[i];
            // For a run of 10 bytes and a gap of 16, the odd half takes bytes 0 to 5, the even
            // half starts at byte 6, and the length becomes 12.
            const int64_t evenStart = run + n - n / 2 - 1 + oddEvenGap / 8;
            for (int i = 0; i < n / 2 + 1; ++i) buf.Byte(evenStart + i) |= evenHalf[i];
            len[c] += oddEvenGap / 8;
            // The cursor takes the gap as well, so the next camera's run begins behind the shifted
            // even half.
            f += oddEvenGap;
        } else if (type == eOE_PerSegment) {
            if (cm.NrSegments < 1 || cm.NrSegments > 3) m_pLog->Error("Invalid segment layout");
            // This layout has a fixed-size slot per camera, so the length and offset computed from
            // the cursor are replaced.
            len[c] = kPerSegmentCameraBytes;
            off[c] = c * kPerSegmentCameraBytes;
            const int b = (cm.NrTotalPxs / cm.NrSegments) / 8;
            if (b <= 0) m_pLog->Error("Invalid segment layout");
            // At least 226 because the copy loops below read indices up to 225 however short the
            // segment is. A segment of 300 bytes gives max(152, 226) = 226.
            const int halfBytes = std::max(b / 2 + 2, 226);
            work.Reserve(int64_t{c + 1} * kPerSegmentCameraBytes);
            for (int s = 0; s < cm.NrSegments; ++s) {
                // Segments are found by counting back from the end of the camera. With three
                // segments of 300 bytes they start 7200, 4800 and 2400 positions before the
                // cursor.
                const int64_t start = f - int64_t{cm.NrSegments - s} * 8 * b;
                if (start < 0) m_pLog->Error("Invalid segment layout");
                std::vector<uint8_t> oddHalf(static_cast<size_t>(halfBytes), 0), evenHalf(oddHalf);
                int oddCount = 0, setCount = 0;
                for (int64_t k = 0; k < 8LL * b; ++k)
                    if (buf.Get(start + k)) ++setCount, oddCount += (k % 2 == 1);
                int oddIdx = 0, evenIdx = 0;
                for (int64_t k = 0; k < 8LL * b; ++k) {
                    if (!buf.Get(start + k)) continue;
                    const int t = ordinal++;
                    if (k % 2 == 1) {
                        const int64_t h = k / 2;
                        oddHalf[h / 8] |= static_cast<uint8_t>(1u << (h % 8));
                        writeList(listBase + oddIdx++, t);
                    } else {
                        const int64_t h = (k - 1) / 2;
                        evenHalf[h / 8] |= static_cast<uint8_t>(1u << (h % 8));
                        writeList(listBase + oddCount + evenIdx++, t);
                    }
                }
                listBase += setCount;
                // Every segment has a 512-byte block in the camera's slot, with the odd bytes from
                // 10 and the even bytes from 236. For segment 1 that is 522 and 748 within the
                // slot.
                const int64_t block = int64_t{c} * kPerSegmentCameraBytes + s * 512;
                for (int i = 0; i < 226; ++i) work.Byte(block + 10 + i) = oddHalf[i];
                for (int i = 1; i <= 225; ++i) work.Byte(block + 236 + i - 1) = evenHalf[i];
            }
        }
    }

    const CBitField& result = type == eOE_PerSegment ? work : buf;
    // The runs the scanner reads, whether or not their last bytes hold bits.
    int64_t needed = static_cast<int64_t>(result.Size());
    // Negative values mark the first camera of a pair, whose bits are covered by the second one's
    // run.
    for (int c = 0; c < m_NrCam; ++c)
        if (off[c] >= 0 && len[c] >= 0) needed = std::max<int64_t>(needed, int64_t{off[c]} + len[c]);
    if (needed > bufferLength) {
        m_pLog->Line(0, "Control memory needs ", needed, " bytes, buffer has ", bufferLength);
        m_pLog->Error("Control memory buffer too small");
    }
    if (type == eOE_PerCamera && pOddEvenBits == nullptr && !oeBits.empty()) m_pLog->Error("Invalid odd/even bit array");
    // A negative oddEvenBitsLength means that no length was given, and the size is then not
    // compared.
    if (type == eOE_PerCamera && oddEvenBitsLength >= 0 && static_cast<int64_t>(oeBits.size()) > oddEvenBitsLength)
        m_pLog->Error("Odd/even bit array too small");

    // Everything checked: hand the results over.
    if (bufferLength > 0) std::memset(pBuffer, 0, static_cast<size_t>(bufferLength));
    if (result.Size() > 0) std::memcpy(pBuffer, result.Bytes().data(), result.Size());
    std::copy(off.begin(), off.end(), pOffset);
    std::copy(len.begin(), len.end(), pLength);
    std::copy(nrBytes.begin(), nrBytes.end(), pNrBytes);
    if (type == eOE_PerCamera && pOddEvenBits) {
        // Just the bits of delivered pixels are set or cleared; bits behind the last one keep the
        // caller's values.
        for (int t = 0; t < ordinal; ++t) {
            const bool odd = static_cast<size_t>(t / 8) < oeBits.size() && ((oeBits[t / 8] >> (t % 8)) & 1);
            if (odd)
                pOddEvenBits[t / 8] |= static_cast<uint8_t>(1u << (t % 8));
            else
                pOddEvenBits[t / 8] &= static_cast<uint8_t>(~(1u << (t % 8)));
        }
    }
    // Without an odd/even layout the existing list stays as it was.
    if (oddEven) m_ListOfIndices = std::move(list);
    // Byte 0, bit 0 is also stored when no image pixel was selected, so it does not prove that
    // position 0 is set. Position 21 is stored as byte 2, bit 5.
    m_FirstSetByteNr = firstPos < 0 ? 0 : static_cast<int>(firstPos / 8);
    m_FirstSetBitNr = firstPos < 0 ? 0 : static_cast<int>(firstPos % 8);
    m_LastSetByteNr = lastPos < 0 ? 0 : static_cast<int>(lastPos / 8);
    m_LastSetBitNr = lastPos < 0 ? 0 : static_cast<int>(lastPos % 8);

    if (m_bLogMatlabData) {
        for (int c = 0; c < m_NrCam; ++c) {
            m_pLog->Line(-1, "  pOffset[", c, "]    : ", pOffset[c]);
            m_pLog->Line(-1, "  pLength[", c, "]    : ", pLength[c]);
            m_pLog->Line(-1, "  pNrBytes[", c, "]   : ", pNrBytes[c]);
        }
        if (oddEven) {
            m_pLog->Line(-1, "ListOfIndices:");
            for (size_t i = 0; i < m_ListOfIndices.size(); ++i)
                if (m_ListOfIndices[i] != -1)
                    m_pLog->Line(-1, i, " , ", m_ListOfIndices[i], ", ", m_ListOfIndices[i] % 2 ? "odd" : "even");
        }
    }
    if (!bNonImagePixels && m_pLog->Above(3)) {
        m_pLog->Line(3, "  m_FirstSetByteNr: ", m_FirstSetByteNr);
        m_pLog->Line(3, "  m_FirstSetBitNr: ", m_FirstSetBitNr);
        m_pLog->Line(3, "  m_LastSetByteNr: ", m_LastSetByteNr);
        m_pLog->Line(3, "  m_LastSetBitNr: ", m_LastSetBitNr);
    }
}

// Returns what CreateControlRAMBufferFromLineMask stored, so build the control memory first.
// Either pointer may be null.
void CLineMask::GetFirstSetByteAndBitNr(int* byteNr, int* bitNr) const
{
    if (byteNr) *byteNr = m_FirstSetByteNr;
    if (bitNr) *bitNr = m_FirstSetBitNr;
}

void CLineMask::GetLastSetByteAndBitNr(int* byteNr, int* bitNr) const
{
    if (byteNr) *byteNr = m_LastSetByteNr;
    if (bitNr) *bitNr = m_LastSetBitNr;
}

// Fills the list with the identity order, overwriting the entries an odd/even build left behind.
void CLineMask::MakeDefaultListOfIndices()
{
    m_ListOfIndices.resize(kDefaultListOfIndices);
    for (int i = 0; i < kDefaultListOfIndices; ++i) m_ListOfIndices[i] = i;
}

void CLineMask::LogControlRAMBuffer(int nrCam, const int* pOffset, const int* pLength, const unsigned char* pBuffer,
                                    int bufferLength, bool bCameraPairs, int logControlRamMask)
{
    const bool dump = logControlRamMask == 1;
    if (pBuffer == nullptr || bufferLength < 0) return;
    // The bit count is logged at a high log level or when a dump is asked for; the rows per camera
    // need the dump flag itself.
    if (!(m_pLog->Above(2) || (m_pLog->Above(0) && dump))) return;
    int bits = 0;
    for (int i = 0; i < bufferLength; ++i) bits += __builtin_popcount(pBuffer[i]);
    m_pLog->Line(-1, "Logging buffer, length: ", bufferLength);
    m_pLog->Line(-1, "NrActivePixels in ControlRAM mask: ", bits);
    if (!dump || pOffset == nullptr || pLength == nullptr) return;
    std::vector<int> perCamera(static_cast<size_t>(std::max(nrCam, 0)), 0);
    char hex[8];
    for (int c = 0; c < nrCam; ++c) {
        // In camera pairs the second camera's run holds the pair.
        if (bCameraPairs && c % 2 == 0) continue;
        // The total of a pair is booked on its first camera, so the second one shows 0 in the
        // summary below.
        const int number = bCameraPairs ? c - 1 : c;
        const int offset = pOffset[c], length = pLength[c];
        // Runs that are absent or reach outside the buffer are skipped. The sum is made in 64 bits
        // so it cannot overflow before the comparison.
        if (offset < 0 || length <= 0 || int64_t{offset} + length > bufferLength) continue;
        m_pLog->Line(-1, "Camera: ", number, " (start)");
        int running = 0, rowBits = 0;
        std::string row;
        for (int i = 0; i < length; ++i) {
            // The row label gives the first bit address counted from 0 and the byte address
            // counted from 1: byte 8 shows 64 and 9.
            if (i % 8 == 0) row = " (adr " + std::to_string(i * 8) + ") (adr " + std::to_string(i + 1) + ")";
            std::snprintf(hex, sizeof hex, "%X", pBuffer[offset + i]);
            row += (bCameraPairs ? " - " : " ") + std::string(hex);
            const int n = __builtin_popcount(pBuffer[offset + i]);
            rowBits += n, running += n;
            // A row ends after 8 bytes or at the end of the run, so a short last row is logged
            // too. rowBits restarts per row while running keeps the camera's total.
            if (i % 8 == 7 || i == length - 1) {
                m_pLog->Line(-1, row, " - ", rowBits, " - ", running);
                rowBits = 0;
            }
        }
        m_pLog->Line(-1, "Camera: ", number, " (end)");
        perCamera[static_cast<size_t>(number)] = running;
    }
    for (int c = 0; c < nrCam; ++c) m_pLog->Line(-1, "NrPixels[", c, "]: ", perCamera[static_cast<size_t>(c)]);
}

}  // namespace pipral
