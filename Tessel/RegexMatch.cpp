/*
 * Implements the form validators as patterns that are compiled on their first use and then shared.
 * Every check goes through Whole, which refuses any text longer than kMaxInputLength before the
 * matcher runs. Match instead compiles the caller's pattern on each call and turns any regex_error
 * into false.
 */
#include "RegexMatch.h"

#include <regex>

namespace {

// The length test comes first, so the recursive standard matcher never sees a text longer than 254
// characters. regex_match, unlike regex_search, succeeds only when the pattern covers the whole
// text.
bool Whole(const std::wstring& text, const std::wregex& pattern) {
    return text.size() <= RegexMatch::kMaxInputLength && std::regex_match(text, pattern);
}

}  // namespace

bool RegexMatch::Email(const std::wstring& text) {
    // Each pattern is a function-local static, so it is compiled on the first call only, and C++
    // guarantees a single initialization even when threads race to that first call.
    static const std::wregex kPattern(LR"((\w+)(\.|_)?(\w*)@(\w+)(\.(\w+))+)");
    return Whole(text, kPattern);
}

bool RegexMatch::MobilePhone(const std::wstring& text) {
    static const std::wregex kPattern(LR"(^(?:1[3-9])\d{9}$)");
    return Whole(text, kPattern);
}

bool RegexMatch::DeskPhone(const std::wstring& text) {
    static const std::wregex kPattern(LR"(^((\d{3,4}-)|\d{3,4}-)?\d{7,8}$)");
    return Whole(text, kPattern);
}

// The || short-circuits, so a text that is already a mobile number is never tried against the
// desk-phone pattern.
bool RegexMatch::Phone(const std::wstring& text) { return MobilePhone(text) || DeskPhone(text); }

bool RegexMatch::IDCardNO(const std::wstring& text) {
    static const std::wregex kPattern(LR"(^([0-9]){7,18}(x|X)?$)");
    return Whole(text, kPattern);
}

bool RegexMatch::IPAddress(const std::wstring& text) {
    static const std::wregex kPattern(
        LR"(\b(?:(?:2[0-4]\d|25[0-5]|[01]?\d\d?)\.){3}(?:2[0-4]\d|25[0-5]|[01]?\d\d?)\b)");
    return Whole(text, kPattern);
}

bool RegexMatch::FloatNum(const std::wstring& text) {
    static const std::wregex kPattern(LR"(^[1-9]\d*\.\d*|0\.\d*[1-9]\d*$)");
    return Whole(text, kPattern);
}

bool RegexMatch::PositiveInt(const std::wstring& text) {
    static const std::wregex kPattern(LR"(^[1-9]\d*$)");
    return Whole(text, kPattern);
}

bool RegexMatch::Number(const std::wstring& text) {
    static const std::wregex kPattern(LR"(^[\d]+[\.]?[\d+]?$)");
    return Whole(text, kPattern);
}

bool RegexMatch::Number(const std::wstring& text, int digits) {
    // The pattern is built on every call: for example, digits 6 gives ^\d{6}$, which Match
    // compiles anew each time.
    return Match(text, L"^\\d{" + std::to_wstring(digits) + L"}$");
}

bool RegexMatch::qq(const std::wstring& text) {
    static const std::wregex kPattern(LR"([1-9][0-9]{4,14})");
    return Whole(text, kPattern);
}

// The catch covers both the wregex constructor rejecting a malformed pattern and any regex_error
// thrown while matching, so either reads as no match.
bool RegexMatch::Match(const std::wstring& text, const std::wstring& pattern) {
    try {
        return Whole(text, std::wregex(pattern));
    } catch (const std::regex_error&) {
        return false;
    }
}
