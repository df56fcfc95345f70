// Command strings split by the Windows rules: whatever an argument holds, quoting it gives it
// back whole, and a joined argv splits back into the same argv. Any text splits without fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/CommandLine.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::SplitCommandLine(text);

    // Argument texts are C strings on the way to the child: the input's NUL bytes separate them.
    fuzzsupport::Pieces pieces(data, size);
    std::vector<std::string> args;
    while (!pieces.Empty() || args.empty()) args.emplace_back(pieces.Next());

    for (const std::string& arg : args) {
        const std::vector<std::string> quoted =
            platform::SplitCommandLine(platform::QuoteArgument(arg));
        Check(quoted.size() == 1 && quoted[0] == arg, "split(quote(x)) != x");
        const std::vector<std::string> needed =
            platform::SplitCommandLine(platform::QuoteArgumentIfNeeded(arg));
        Check(needed.size() == 1 && needed[0] == arg, "split(quote if needed(x)) != x");
    }
    Check(platform::SplitCommandLine(platform::JoinCommandLine(args)) == args,
          "split(join(argv)) != argv");
    return 0;
}
