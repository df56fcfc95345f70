#pragma once
// One command string <-> argv, by the Windows command-line rules the recorder's command strings
// are written in. Children are started from the split argv, never through a shell, so these
// rules alone decide where an argument begins and ends.
//
// Splitting: blanks (space, tab) separate arguments outside double quotes; a double quote toggles
// quoting; inside quotes a doubled quote ("") is one literal quote; 2n backslashes before a quote
// give n backslashes (and the quote toggles), 2n+1 give n backslashes and a literal quote;
// backslashes anywhere else stand for themselves.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument in double quotes, escaped so that SplitCommandLine gives back exactly `arg`.
// Text without quotes or trailing backslashes is only wrapped: "C:\a b\c.mp4".
std::string QuoteArgument(std::string_view arg);

// `arg` unchanged when it splits back to itself on its own (no blank, tab, newline or quote, not
// empty), else QuoteArgument(arg).
std::string QuoteArgumentIfNeeded(std::string_view arg);

// Joins with single blanks, quoting each argument only where needed.
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace platform
