/*
 * Converts between UTF-8, wide and system code page text by passing every conversion through wide
 * strings and the platform's UTF-8/wide pair. Because that pair serves the ANSI side too, ANSI
 * input is decoded and encoded again rather than copied.
 */
#include "Utf8.h"

#include "platform/Text.h"

Utf8::Utf8(const std::string& ansi) : text(Utf16ToUtf8(AnsiToUtf16(ansi))) {}

Utf8& Utf8::operator=(const std::string& ansi) {
    text = Utf16ToUtf8(AnsiToUtf16(ansi));
    return *this;
}

Utf8::Utf8(const std::string& utf8, bool) : text(utf8) {}

Utf8::Utf8(const std::wstring& wide) : text(Utf16ToUtf8(wide)) {}

Utf8& Utf8::operator=(const std::wstring& wide) {
    text = Utf16ToUtf8(wide);
    return *this;
}

// A null pointer or a length of zero or less gives an empty text.
Utf8::Utf8(const char* data, int length)
    : text(data && length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string()) {}

std::string Utf8::ToAnsiString() const { return Utf16ToAnsi(ToUtf16String()); }

std::wstring Utf8::Utf8ToUtf16(const Utf8& text) { return platform::Utf8ToWide(text.text); }

std::string Utf8::Utf16ToUtf8(const std::wstring& wide) { return platform::WideToUtf8(wide); }

std::string Utf8::Utf16ToAnsi(const std::wstring& wide) { return platform::WideToUtf8(wide); }

std::wstring Utf8::AnsiToUtf16(const std::string& ansi) { return platform::Utf8ToWide(ansi); }
