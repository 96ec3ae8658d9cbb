#pragma once
// The guard of one manager slot: readers (every user of the slot's session) share it, a writer
// (creating or deleting the session) holds it alone. A waiting writer keeps new readers out, so a
// slot being freed is not held open by a stream of readers.
#include <condition_variable>
#include <mutex>

class SlotGuard {
public:
    void ReaderEnter();
    // Enters only when no writer holds or waits for the slot. Threads that a writer may be
    // waiting for (network deliveries, the microphone) use it, so they never wait for a writer.
    bool TryReaderEnter();
    void ReaderLeave();
    void WriterEnter();
    void WriterLeave();

private:
    std::mutex m_lock;
    std::condition_variable m_readersMayEnter;
    std::condition_variable m_writerMayEnter;
    int m_nReaders = 0;
    int m_nWritersWaiting = 0;
    bool m_bWriter = false;
};
