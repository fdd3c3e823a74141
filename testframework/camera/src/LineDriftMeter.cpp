/*
 * Sums camera lines in blocks per channel and reports how far each pixel has moved since the first
 * block. AddLines picks the channels; AddChannel collects a full block, then writes one result
 * line and starts the next. Alloc has to come first, as it sizes the buffers and arms the
 * reference; until then the empty sums make AddChannel drop its lines.
 */
#include "camera/LineDriftMeter.h"

#include <algorithm>

CLineDriftMeter::CLineDriftMeter() = default;

CLineDriftMeter::~CLineDriftMeter() { Free(); }

void CLineDriftMeter::Free()
{
    for (int c = 0; c < kChannels; ++c) {
        m_Result[c] = {};
        m_Sum[c] = {};
        m_Reference[c] = {};
    }
}

void CLineDriftMeter::Alloc(int length)
{
    Free();
    if (length <= 0)
        return;
    m_iLength = length;
    const size_t n = static_cast<size_t>(length);
    for (int c = 0; c < kChannels; ++c) {
        m_Result[c].assign(n, 0);
        m_Sum[c].assign(n, 0);
        m_Reference[c].assign(n, 0);
        m_iCount[c] = 0;
        m_bTakeReference[c] = true;
    }
}

void CLineDriftMeter::AddLines(int colourMode, const uint8_t* red, const uint8_t* greenOrGray, const uint8_t* blue,
                               const uint8_t* /*fourth*/)
{
    if (colourMode == 4) {
        AddChannel(kGray, greenOrGray);
        return;
    }
    AddChannel(0, red);
    AddChannel(1, greenOrGray);
    AddChannel(2, blue);
}

void CLineDriftMeter::AddChannel(int channel, const uint8_t* line)
{
    std::vector<int32_t>& sum = m_Sum[channel];
    std::vector<int32_t>& reference = m_Reference[channel];
    std::vector<uint8_t>& result = m_Result[channel];
    const size_t n = sum.size();
    if (line == nullptr || n == 0 || m_iBlockSize <= 0 || reference.size() != n || result.size() != n)
        return;
    int32_t& count = m_iCount[channel];
    if (count < m_iBlockSize) {
        for (size_t x = 0; x < n; ++x)
            sum[x] += line[x];
        ++count;
    }
    if (count < m_iBlockSize)
        return;
    // The first full block becomes the reference, so its own result is 50 throughout.
    if (m_bTakeReference[channel]) {
        reference = sum;
        m_bTakeReference[channel] = false;
    }
    for (size_t x = 0; x < n; ++x) {
        // Ten units stand for one grey level of mean change: with a block of 4, sums of 408
        // against 400 give 8 * 10 / 4 + 50 = 70. Changes beyond five levels are clamped.
        const int64_t drift = (static_cast<int64_t>(sum[x]) - reference[x]) * 10 / m_iBlockSize + 50;
        result[x] = static_cast<uint8_t>(std::clamp<int64_t>(drift, 0, 100));
        sum[x] = 0;
    }
    count = 0;
}
