#pragma once
// The bytes of 3.dat on their way from the thread that gets them (unpacking an archive, reading a
// file) to the parse on a thread of its own.
#include "datafiles.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// A ring of a few blocks taken in turn: the memory in flight stays small whatever the file's size,
// and the feeding side waits when the parse falls behind.
class BlockRing {
public:
    static constexpr qint64 BlockSize = 128 * 1024;
    static constexpr int Blocks = 8;

    struct Block {
        const char *bytes = nullptr;
        qint64 size = 0;
        const KursPiece *piece = nullptr; // the block's lines, already read by the feeding side
    };

    BlockRing();
    ~BlockRing();
    BlockRing(const BlockRing &) = delete;
    BlockRing &operator=(const BlockRing &) = delete;

    // Feeding side: the slot of the next block, waiting while all are full; -1 once the parsing
    // side reads no more.
    int emptyBlock(qint64 &waitedNs);
    // The slot's own BlockSize bytes, for bytes that are nowhere else (unpacked ones).
    char *memory(int slot);
    // The slot's piece, for lines the feeding side reads ahead.
    KursPiece &piece(int slot) { return m_pieces[slot]; }
    // The slot from emptyBlock() holds block.
    void filled(const Block &block);
    // No more blocks; whole: the file reached its end.
    void end(bool whole);

    // Parsing side: the oldest filled block, waiting for one; false at the end.
    bool next(Block &block);
    // The block from next() is read and its slot may be filled again.
    void done();
    // The parsing side reads no more blocks.
    void quit();
    bool whole();

private:
    std::unique_ptr<char[]> m_memory; // allocated on first use
    KursPiece m_pieces[Blocks];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Block m_blocks[Blocks];
    int m_head = 0;   // the oldest filled block
    int m_filled = 0; // filled blocks from m_head on
    bool m_ended = false;
    bool m_whole = false;
    bool m_quit = false;
};
