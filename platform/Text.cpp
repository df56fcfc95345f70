#include "Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace platform {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

long DecodeUtf8At(std::string_view text, size_t pos, size_t& length) {
    length = 1;
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return b0;
    size_t need;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    if (pos + need >= text.size()) return -1;
    for (size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(b)) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past the Unicode range are not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    length = need + 1;
    return static_cast<long>(cp);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t len;
        long cp = DecodeUtf8At(text, pos, len);
        out += static_cast<wchar_t>(cp < 0 ? kReplacement : static_cast<char32_t>(cp));
        pos += len;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

bool IsValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t len;
        if (DecodeUtf8At(text, pos, len) < 0) return false;
        pos += len;
    }
    return true;
}

std::string FixedDecimals(double value, int decimals) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

namespace {

// One conversion descriptor per call: iconv_t holds shift state, so it is not shared between
// threads, and opening one costs microseconds against a file of a few kilobytes.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts as much of [in, in + inLeft) as fits into [out, out + outLeft); advances all four.
    // errno after a stop: E2BIG (out is full), EILSEQ (a bad sequence), EINVAL (a cut one).
    size_t Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
        char* src = const_cast<char*>(in);
        const size_t rc = iconv(cd_, &src, &inLeft, &out, &outLeft);
        in = src;
        return rc;
    }

  private:
    iconv_t cd_;
};

}  // namespace

namespace {

// `text` converted into at most `limit` bytes, stopping before a character that does not fit;
// each byte that is no character of `from` becomes `replacement`.
std::string Convert(const char* to, const char* from, std::string_view text, size_t limit,
                    std::string_view replacement) {
    Iconv cd(to, from);
    std::string out;
    if (!cd.Ok()) return out;
    out.resize(limit);
    const char* in = text.data();
    size_t inLeft = text.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (cd.Convert(in, inLeft, dst, outLeft) != static_cast<size_t>(-1)) break;
        // E2BIG: the next character does not fit.
        if (errno == E2BIG || outLeft < replacement.size()) break;
        std::memcpy(dst, replacement.data(), replacement.size());
        dst += replacement.size();
        outLeft -= replacement.size();
        ++in;
        --inLeft;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string Utf8ToGb18030(std::string_view text, size_t maxBytes) {
    // Four bytes per character at most: the whole text fits unless the caller limits it.
    return Convert("GB18030", "UTF-8", text, std::min(maxBytes, text.size() * 4), "?");
}

std::string Gb18030ToUtf8(std::string_view text) {
    // A GB18030 byte becomes at most three UTF-8 bytes (U+FFFD included), a four-byte character
    // four.
    return Convert("UTF-8", "GB18030", text, text.size() * 3, "\xEF\xBF\xBD");
}

}  // namespace platform
