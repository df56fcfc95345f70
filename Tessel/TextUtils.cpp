/*
 * Inserts dots into wide text and splits it into pieces, either returning new strings or appending
 * to the caller's container, which is never cleared first.
 */
#include "TextUtils.h"

std::wstring InsertDotToInterval(std::wstring text) {
    if (text.size() < 2) return text;
    std::wstring out;
    // n characters take n - 1 dots, so the result has 2n - 1 characters.
    out.reserve(text.size() * 2 - 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i) out += L'.';
        out += text[i];
    }
    return out;
}

std::vector<std::wstring>& Split(const std::wstring& text, char delimiter,
                                 std::vector<std::wstring>& out) {
    // Going through unsigned char maps bytes above 127 to U+0080..U+00FF instead of sign-extending
    // them to negative values.
    const wchar_t d = static_cast<wchar_t>(static_cast<unsigned char>(delimiter));
    size_t start = 0;
    // "a,,b," gives "a", "" and "b": the loop ends at the text's end, so a final delimiter adds no
    // piece, and empty text adds none.
    while (start < text.size()) {
        size_t end = text.find(d, start);
        if (end == std::wstring::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void Split(const std::wstring& text, std::list<std::wstring>& out, const std::wstring& delimiters) {
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::wstring::npos) {
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::wstring::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}
