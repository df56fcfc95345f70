#pragma once
// The options every program answers before it starts anything: "--help" (or "-h") prints its
// usage, "--version" the version of its own version block. For programs only: it names the block
// that CAPVANE_VERSION_BLOCK defines in the program file itself (capvane_program() in CMake), so
// it reads nothing and needs no library.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "VersionBlock.h"

extern "C" const tessel::VersionBlock capvane_version_block;

namespace tessel {

// "1.2.3.4": the block's four numbers.
inline std::string VersionNumbers(const VersionBlock& block) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        text += std::to_string(block.fileVersion[i]);
    }
    return text;
}

// When argv holds "--help", "-h" or "--version" (before a "--"), prints the answer to standard
// output and returns 0 for the caller to exit with; nothing otherwise. `usage` is printed as is.
// The version answer is "<internal name> (<product name>) <numbers>", then the copyright.
inline std::optional<int> AnswerInfoOptions(int argc, char** argv, std::string_view usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        if (arg == "--version") {
            const VersionBlock& block = capvane_version_block;
            std::printf("%.*s (%.*s) %s\n%.*s\n", int(sizeof block.internalName),
                        block.internalName, int(sizeof block.productName), block.productName,
                        VersionNumbers(block).c_str(), int(sizeof block.legalCopyright),
                        block.legalCopyright);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace tessel
