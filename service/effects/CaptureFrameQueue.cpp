/*
 * Adds bytes at the back; dropping a block shifts the rest down.
 */
#include "CaptureFrameQueue.h"

#include <cstddef>

void CaptureFrameQueue::Append(const uint8_t* data, uint32_t count) {
    m_bytes.insert(m_bytes.end(), data, data + static_cast<size_t>(count) * kFrameBytes);
}

void CaptureFrameQueue::DropBlock() {
    // With less than a block, the erase would overrun.
    if (!IsFull()) return;
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_threshold * kFrameBytes));
}
