#pragma once
// A UTF-8 text and the conversions between UTF-8, wide strings and the system's multi-byte code
// page, which on this system is UTF-8 too: "ANSI" conversions therefore only repair invalid
// sequences (each bad byte becomes U+FFFD). All conversions take the whole string, embedded
// zero characters included, and give an empty result for an empty input.

#include <string>

#include "TesselExport.h"

class TESSEL_API Utf8 {
  public:
    Utf8() = default;
    Utf8(const Utf8&) = default;
    Utf8& operator=(const Utf8&) = default;
    // Text in the system code page.
    explicit Utf8(const std::string& ansi);
    Utf8& operator=(const std::string& ansi);
    // Bytes taken as UTF-8 unchanged; the flag only selects this overload.
    Utf8(const std::string& utf8, bool);
    explicit Utf8(const std::wstring& wide);
    Utf8& operator=(const std::wstring& wide);
    // Bytes taken unchanged.
    Utf8(const char* data, int length);

    const std::string& Data() const { return text; }

    std::wstring ToUtf16String() const { return Utf8ToUtf16(*this); }
    std::string ToAnsiString() const;

    static std::wstring Utf8ToUtf16(const Utf8& text);
    static std::string Utf16ToUtf8(const std::wstring& wide);
    static std::string Utf16ToAnsi(const std::wstring& wide);
    static std::wstring AnsiToUtf16(const std::string& ansi);

  private:
    std::string text;
};
