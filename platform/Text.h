#pragma once
// Text conversion between the UTF-8 used on this system (files, argv, the wire) and wide
// strings (one wchar_t per code point), and numbers as other programs read them. Pure
// functions, any thread.

#include <string>
#include <string_view>

namespace platform {

// Invalid or truncated UTF-8 sequences become U+FFFD, one per offending byte.
std::wstring Utf8ToWide(std::string_view text);

// Code points that cannot be encoded (surrogates, above U+10FFFF) become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Decodes the UTF-8 sequence starting at text[pos]. Returns the code point and sets `length` to
// the bytes consumed (at least 1). An invalid sequence gives -1 with length 1.
long DecodeUtf8At(std::string_view text, size_t pos, size_t& length);

// Appends the UTF-8 form of `codePoint` (U+FFFD for an invalid one).
void AppendUtf8(std::string& out, char32_t codePoint);

// The longest start of `text` of at most `maxBytes` bytes that does not cut a character in two
// (for text that must fit a byte limit: a log entry, a request field).
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

// True when `text` is entirely valid UTF-8.
bool IsValidUtf8(std::string_view text);

// `value` with `decimals` digits after a "." whatever the process locale ("29.970000"); empty
// when it does not fit in 64 characters.
std::string FixedDecimals(double value, int decimals);

// GB18030 (the superset of GBK, so GBK text reads unchanged), through the C library's iconv.
// Utf8ToGb18030 writes at most `maxBytes` bytes and never cuts a character in two: it stops
// before the first character that does not fit. Invalid UTF-8 bytes become "?". Every Unicode
// character has a GB18030 form, so nothing else is lost.
std::string Utf8ToGb18030(std::string_view text, size_t maxBytes = std::string_view::npos);
// Bytes that are no GB18030 character (a damaged or cut sequence) become U+FFFD, one per byte.
std::string Gb18030ToUtf8(std::string_view text);

}  // namespace platform
