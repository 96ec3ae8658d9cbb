#include "SlotGuard.h"

void SlotGuard::ReaderEnter() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_readersMayEnter.wait(lock, [this] { return !m_bWriter && m_nWritersWaiting == 0; });
    ++m_nReaders;
}

bool SlotGuard::TryReaderEnter() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bWriter || m_nWritersWaiting > 0) return false;
    ++m_nReaders;
    return true;
}

void SlotGuard::ReaderLeave() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (--m_nReaders == 0 && m_nWritersWaiting > 0) m_writerMayEnter.notify_one();
}

void SlotGuard::WriterEnter() {
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_nWritersWaiting;
    m_writerMayEnter.wait(lock, [this] { return !m_bWriter && m_nReaders == 0; });
    --m_nWritersWaiting;
    m_bWriter = true;
}

void SlotGuard::WriterLeave() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bWriter = false;
    if (m_nWritersWaiting > 0)
        m_writerMayEnter.notify_one();
    else
        m_readersMayEnter.notify_all();
}
