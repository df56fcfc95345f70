/*
 * Splits a command string into arguments, and quotes arguments so that splitting gives them back.
 * JoinCommandLine quotes each argument only where SplitCommandLine would otherwise cut or change
 * it.
 */
#include "CommandLine.h"

namespace platform {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = s.size();
    while (true) {
        while (i < n && IsBlank(s[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            size_t slashes = 0;
            while (i < n && s[i] == '\\') ++slashes, ++i;
            if (i < n && s[i] == '"') {
                // Backslashes before a quote are counted first. Three backslashes then a quote, as
                // in a\\\"b, give one backslash and a literal quote: a\"b.
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            // Backslashes not followed by a quote stay as they are: C:\dir stays C:\dir.
            arg.append(slashes, '\\');
            if (i >= n) break;
            if (!quoted && IsBlank(s[i])) break;
            arg += s[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteArgument(std::string_view arg) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            // A quote after n backslashes becomes 2n+1 backslashes and the quote, so splitting
            // gives back the n backslashes and a literal quote.
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    // Backslashes before the closing quote would otherwise escape it.
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

std::string QuoteArgumentIfNeeded(std::string_view arg) {
    // A lone empty argument must be quoted, or splitting would drop it.
    if (arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos)
        return QuoteArgument(arg);
    return std::string(arg);
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += QuoteArgumentIfNeeded(a);
    }
    return out;
}

}  // namespace platform
