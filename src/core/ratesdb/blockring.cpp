/*
 * Hands blocks from a feeding thread to a parsing thread through Blocks fixed slots guarded by one
 * mutex and one condition variable. The feeding side calls emptyBlock then filled, and the parsing
 * side calls next then done; end and quit release whatever the other side waits on.
 */
#include "blockring.h"

#include <QElapsedTimer>

BlockRing::BlockRing() = default;
BlockRing::~BlockRing() = default;

int BlockRing::emptyBlock(qint64 &waitedNs)
{
    std::unique_lock lock(m_mutex);
    // Time is measured only when the call really waits, and it adds to waitedNs across calls.
    if (m_filled == Blocks && !m_quit) {
        QElapsedTimer waited;
        waited.start();
        m_changed.wait(lock, [this] { return m_filled < Blocks || m_quit; });
        waitedNs += waited.nsecsElapsed();
    }
    if (m_quit)
        return -1;
    // The slot just past the filled ones: with head 6 and 3 filled, it is slot 1.
    return (m_head + m_filled) % Blocks;
}

char *BlockRing::memory(int slot)
{
    // Only the feeding side allocates and writes it; a reader of a mapped file never needs it.
    if (!m_memory)
        m_memory = std::make_unique<char[]>(size_t(BlockSize) * Blocks);
    return m_memory.get() + qint64(slot) * BlockSize;
}

void BlockRing::filled(const Block &block)
{
    const std::lock_guard lock(m_mutex);
    m_blocks[(m_head + m_filled) % Blocks] = block;
    ++m_filled;
    m_changed.notify_all();
}

void BlockRing::end(bool whole)
{
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    m_whole = whole;
    m_changed.notify_all();
}

bool BlockRing::next(Block &block)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_filled > 0 || m_ended; });
    // After end(), blocks still filled are handed out first; false comes only once none remain.
    if (m_filled == 0)
        return false;
    // The block stays counted in m_filled until done(), so its slot is not handed back to the
    // feeding side while it is being parsed.
    block = m_blocks[m_head];
    return true;
}

void BlockRing::done()
{
    const std::lock_guard lock(m_mutex);
    m_head = (m_head + 1) % Blocks;
    --m_filled;
    m_changed.notify_all();
}

void BlockRing::quit()
{
    const std::lock_guard lock(m_mutex);
    m_quit = true;
    m_changed.notify_all();
}

bool BlockRing::whole()
{
    const std::lock_guard lock(m_mutex);
    return m_ended && m_whole;
}
