#pragma once
// A stable hash for names made from text (a program home's lock file, its volatile store):
// 64-bit FNV-1a, the same across runs, builds and machines, which std::hash does not promise.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::uint64_t kFnv1a64Basis = 14695981039346656037ull;

// FNV-1a of the bytes; `basis` other than the standard offset basis only to recompute names
// made with another one.
std::uint64_t Fnv1a64(std::string_view text, std::uint64_t basis = kFnv1a64Basis);

// The hash as 16 lower-case hex digits.
std::string HashName(std::string_view text, std::uint64_t basis = kFnv1a64Basis);

}  // namespace platform
