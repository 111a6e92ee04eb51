// The newest entries of what a model was sent, for the tests and the
// viewer. A rig that runs for hours (the demo with an animated effect)
// keeps no more than kHistoryLength of them per model; the oldest go first.
#pragma once
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace sim {

inline constexpr size_t kHistoryLength = 4096;

template <class T>
class History {
public:
    void Add(T entry) {
        if (m_entries.size() >= kHistoryLength) m_entries.pop_front();
        m_entries.push_back(std::move(entry));
    }
    std::vector<T> Entries() const { return std::vector<T>(m_entries.begin(), m_entries.end()); }
    void Clear() { m_entries.clear(); }

private:
    std::deque<T> m_entries;
};

}  // namespace sim
