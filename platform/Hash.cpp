/*
 * Computes 64-bit FNV-1a over a string's bytes and formats the result as a fixed-width hex name.
 */
#include "Hash.h"

#include <cstdio>

namespace platform {

std::uint64_t Fnv1a64(std::string_view text, std::uint64_t basis) {
    std::uint64_t h = basis;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;  // the 64-bit FNV prime
    }
    return h;
}

std::string HashName(std::string_view text, std::uint64_t basis) {
    // Seventeen bytes hold sixteen hex digits and the terminator, and %016llx pads with zeros, so
    // every name has sixteen characters.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(Fnv1a64(text, basis)));
    return name;
}

}  // namespace platform
