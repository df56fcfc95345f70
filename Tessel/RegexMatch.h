#pragma once
// Input validators for the sign-in and feedback forms. Each is true only when the whole input
// matches its pattern (ECMAScript syntax). Patterns are compiled once; any thread.
//
// The standard library's matcher recurses once per input character for patterns like "(\w+)",
// so a long pasted text would overflow the stack. No text these forms take is longer than an
// e-mail address (254 characters), so longer inputs are refused without matching.

#include <cstddef>
#include <string>

#include "TesselExport.h"

class TESSEL_API RegexMatch {
  public:
    // Longer inputs match nothing.
    static constexpr size_t kMaxInputLength = 254;

    static bool Email(const std::wstring& text);
    static bool MobilePhone(const std::wstring& text);
    static bool DeskPhone(const std::wstring& text);
    // MobilePhone or DeskPhone.
    static bool Phone(const std::wstring& text);
    static bool IDCardNO(const std::wstring& text);
    static bool IPAddress(const std::wstring& text);
    static bool FloatNum(const std::wstring& text);
    static bool PositiveInt(const std::wstring& text);
    static bool Number(const std::wstring& text);
    // Exactly `digits` decimal digits.
    static bool Number(const std::wstring& text, int digits);
    static bool qq(const std::wstring& text);
    // False for a pattern that does not compile.
    static bool Match(const std::wstring& text, const std::wstring& pattern);
};
