/*
 * Implements Memory's ownership of one malloc'd block that ends with a zero byte. Constructors and
 * copy assignment allocate size + 1 bytes, and copies go through CopyBlock. Moves hand the pointer
 * over and leave the source null with size 0. Append grows the block with realloc.
 */
#include "Memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Http {
namespace {

// A block of `size` bytes followed by a zero byte, holding a copy of `bytes`.
char* CopyBlock(const char* bytes, std::size_t size) {
    // size + 1 would wrap to 0 here, so the largest size is refused.
    if (size == std::numeric_limits<std::size_t>::max()) return nullptr;
    auto* block = static_cast<char*>(std::malloc(size + 1));
    if (!block) return nullptr;
    if (size) std::memcpy(block, bytes, size);
    block[size] = '\0';
    return block;
}

}  // namespace

Memory::Memory() : data(static_cast<char*>(std::malloc(1))), size(0) {
    if (!data) throw std::bad_alloc();
    data[0] = '\0';
}

Memory::Memory(const Memory& other) : data(CopyBlock(other.data, other.size)), size(other.size) {
    if (!data) throw std::bad_alloc();
}

Memory::Memory(Memory&& other) noexcept : data(other.data), size(other.size) {
    other.data = nullptr;
    other.size = 0;
}

Memory& Memory::operator=(const Memory& other) {
    // The new block is made before the old one is freed, so a failed allocation leaves *this
    // unchanged. Self-assignment copies nothing.
    if (this != &other) {
        char* block = CopyBlock(other.data, other.size);
        if (!block) throw std::bad_alloc();
        std::free(data);
        data = block;
        size = other.size;
    }
    return *this;
}

Memory& Memory::operator=(Memory&& other) noexcept {
    if (this != &other) {
        std::free(data);
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }
    return *this;
}

Memory::~Memory() {
    std::free(data);
    data = nullptr;
}

bool Memory::Append(const void* bytes, std::size_t count, std::size_t limit) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // size + count + 1 must neither wrap nor pass the limit.
    if (count > kMax - 1 - size || size + count > limit) return false;
    auto* block = static_cast<char*>(std::realloc(data, size + count + 1));
    // When realloc fails, the old block stays valid and owned, so nothing is lost.
    if (!block) return false;
    data = block;
    if (count) std::memcpy(data + size, bytes, count);
    size += count;
    data[size] = '\0';
    return true;
}

}  // namespace Http
