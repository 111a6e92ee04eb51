// Captured frames waiting for the analysis: a growable array of 4-byte
// stereo frames that is taken from in blocks of a fixed size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CaptureFrameQueue {
public:
    explicit CaptureFrameQueue(uint32_t blockFrames = 2400) : m_threshold(blockFrames) {}

    void SetThreshold(uint32_t blockFrames) { m_threshold = blockFrames; }
    uint32_t Threshold() const { return m_threshold; }
    // Appends count frames of 4 bytes each read from data.
    void Append(const uint8_t* data, uint32_t count);
    // At least one block is held.
    bool IsFull() const { return Size() >= m_threshold; }
    // The first block (threshold frames, 4 bytes each), where it is held:
    // valid until the queue changes. Only when IsFull.
    const uint8_t* Block() const { return m_bytes.data(); }
    // Drops the first block and keeps the rest in order. Only when IsFull.
    void DropBlock();
    size_t Size() const { return m_bytes.size() / kFrameBytes; }
    // The frames still missing from a block; 0 when one is held.
    uint32_t FramesToFull() const { return IsFull() ? 0 : m_threshold - static_cast<uint32_t>(Size()); }
    void Clear() { m_bytes.clear(); }

private:
    static constexpr size_t kFrameBytes = 4;
    std::vector<uint8_t> m_bytes;
    uint32_t m_threshold;
};
