#pragma once
// A growable byte buffer that owns one block from the C allocator. The block always holds at
// least size + 1 bytes and the byte after the data is zero, so a received body (or a copy of it
// handed to a window) can be read as a C string. Not thread-safe: one owner at a time.

#include <cstddef>

#include "NetworkExport.h"

namespace Http {

class NETWORK_API Memory {
  public:
    Memory();
    Memory(const Memory& other);
    Memory(Memory&& other) noexcept;
    Memory& operator=(const Memory& other);
    Memory& operator=(Memory&& other) noexcept;
    virtual ~Memory();

    // The block; null only after the object was moved from or an allocation failed.
    char* MemoryAddr() const { return data; }
    // Replaces the pointer without freeing the old block; the caller owns what it replaced and
    // vouches that the new block holds at least Size() + 1 bytes.
    void MemoryAddr(char* block) { data = block; }

    std::size_t Size() const { return size; }
    // Sets the count without touching the block; it must not exceed the block.
    void Size(std::size_t count) { size = count; }

    // Appends `count` bytes and keeps the trailing zero byte. False, with nothing changed, when
    // the total would not fit in memory or would exceed `limit` bytes.
    bool Append(const void* bytes, std::size_t count,
                std::size_t limit = static_cast<std::size_t>(-1));

    // Identity, not contents: the same block and the same size.
    bool operator==(const Memory& other) const { return data == other.data && size == other.size; }

  private:
    char* data;
    std::size_t size;
};

}  // namespace Http
