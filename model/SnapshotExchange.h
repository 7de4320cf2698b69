#pragma once
// Three copies of a value handed from one writer to readers without either waiting for the
// other: the writer fills its back copy and swaps it with the middle one, marked fresh; a reader
// swaps a fresh middle copy with its front one and reads that. Each swap is one atomic exchange,
// so a reader never waits for the writer to finish a copy, and the writer never waits for a read.
// Writers must be serialised by the caller; readers are serialised here, among themselves only.

#include <atomic>
#include <mutex>

template <class T>
class CSnapshotExchange {
public:
    // Writer: fill Back(), then Publish().
    T& Back() { return m_slots[m_back]; }
    void Publish() { m_back = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel) & kIndex; }

    // Reader: the last published value (a default T before the first).
    T Latest() {
        std::lock_guard<std::mutex> lock(m_readers);
        if ((m_middle.load(std::memory_order_relaxed) & kFresh) != 0)
            m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & kIndex;
        return m_slots[m_front];
    }

private:
    static constexpr unsigned kIndex = 3, kFresh = 4;
    T m_slots[3] = {};
    unsigned m_back = 0;               // the writer's
    std::atomic<unsigned> m_middle{1}; // the shared one, with the fresh mark
    unsigned m_front = 2;              // the readers'
    std::mutex m_readers;
};
