#pragma once
// Input validators for the sign-in and feedback forms. Each is true only when the whole input
// matches its pattern (ECMAScript syntax). Patterns are compiled once; any thread.

#include <string>

#include "TesselExport.h"

class TESSEL_API RegexMatch {
  public:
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
