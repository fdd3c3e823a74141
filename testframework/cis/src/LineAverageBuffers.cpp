/*
 * Keeps one byte buffer of equal length per channel. Create() drops the old buffers first; with a
 * length of 0 or less it stores just the resolution, and Buffer() then returns null.
 */
#include "cis/LineAverageBuffers.h"

void LineAverageBuffers::Create(int length, int resolution)
{
    Release();
    m_iResolution = resolution;
    if (length <= 0)
        return;
    for (auto& buffer : m_pBuffers)
        buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    // Set last, so the length stays 0 if an allocation throws.
    m_iLength = length;
}

void LineAverageBuffers::Release()
{
    for (auto& buffer : m_pBuffers)
        buffer.reset();
    m_iLength = 0;
    m_iResolution = -1;
}

uint8_t* LineAverageBuffers::Buffer(int channel)
{
    return channel >= 0 && channel < kChannels ? m_pBuffers[channel].get() : nullptr;
}

const uint8_t* LineAverageBuffers::Buffer(int channel) const
{
    return channel >= 0 && channel < kChannels ? m_pBuffers[channel].get() : nullptr;
}
