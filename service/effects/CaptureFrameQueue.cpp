#include "CaptureFrameQueue.h"

#include <cstring>

void CaptureFrameQueue::Append(const uint8_t* data, uint32_t count) {
    if (count == 0) return;
    size_t old = m_frames.size();
    m_frames.resize(old + count);
    std::memcpy(m_frames.data() + old, data, static_cast<size_t>(count) * sizeof(uint32_t));
}

void CaptureFrameQueue::TakeBlock(uint8_t* dest) {
    if (!IsFull()) return;
    std::memcpy(dest, m_frames.data(), static_cast<size_t>(m_threshold) * sizeof(uint32_t));
    m_frames.erase(m_frames.begin(), m_frames.begin() + m_threshold);
}
