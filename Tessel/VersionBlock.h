#pragma once
// The version block every program carries: its file version and the texts a Windows version
// resource would hold, compiled into its own ELF section ".capvane_version" and found again in
// any program file by VersionInfo (which scans the file for the block's marker, so stripped or
// relinked files work too). A program defines exactly one block, in one source file:
//
//     #include "Tessel/VersionBlock.h"
//     CAPVANE_VERSION_BLOCK(2, 1, 0, 3, "Quillo录屏软件", "Capvane", "Copyright (C) Capvane",
//                           "Capvane", "Capvane")
//
// or lets CMake generate that file with capvane_version_block() (Tessel/CMakeLists.txt). Texts
// are UTF-8 and are cut to fit their fields.

#include <cstdint>

namespace tessel {

struct VersionBlock {
    char marker[16];
    std::uint32_t layout;          // kVersionBlockLayout
    std::uint16_t fileVersion[4];  // major, minor, aux, maintenance
    char productName[96];
    char companyName[96];
    char legalCopyright[160];
    char originalFilename[64];
    char internalName[64];
};

inline constexpr std::uint32_t kVersionBlockLayout = 1;

}  // namespace tessel

// The marker is spelled out character by character here only; Tessel's reader builds its copy at
// run time, so that the library's own file never holds a stray marker.
#define CAPVANE_VERSION_BLOCK(major, minor, aux, maintenance, product, company, copyright,   \
                              original, internal)                                            \
    extern "C" __attribute__((used, section(".capvane_version")))                            \
    const ::tessel::VersionBlock capvane_version_block = {                                   \
        {'C', 'A', 'P', 'V', 'A', 'N', 'E', '.', 'V', 'E', 'R', 'S', 'I', 'O', 'N', '\x01'}, \
        ::tessel::kVersionBlockLayout,                                                       \
        {major, minor, aux, maintenance},                                                    \
        product,                                                                             \
        company,                                                                             \
        copyright,                                                                           \
        original,                                                                            \
        internal};
