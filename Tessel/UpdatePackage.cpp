/*
 * Judges a downloaded file against the offer in a version reply, cheapest test first: file type
 * and size from stat, a full SHA-256 through OpenSSL, a walk over the ar headers, the version
 * numbers, and last of all a dpkg-deb child process. ReadOffer and IsCheckable work on the reply
 * alone, before any download; Verify is the check after it, and Words turns its verdict into text
 * for the log. Every function is static and opens its own descriptors, so nothing is shared
 * between calls.
 */
#include "UpdatePackage.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "Network/URL.h"
#include "ReplyFields.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

namespace tessel {
namespace {

// Reads exactly `size` bytes at `offset`; false on a short read.
bool ReadAt(int fd, std::int64_t offset, char* out, std::size_t size) {
    // pread leaves the descriptor's position untouched, so reads at any offset need no seek;
    // reaching the end before size bytes gives false.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, offset + std::int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '/')) text.pop_back();
    return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "control.tar", "data.tar" with no compression or one dpkg knows.
bool IsTarMember(const std::string& name, const char* base) {
    // The empty suffix also accepts an uncompressed tar.
    for (const char* suffix : {"", ".gz", ".xz", ".zst", ".bz2", ".lzma"})
        if (name == std::string(base) + suffix) return true;
    return false;
}

bool IsHexDigest(const std::string& text) {
    // Exactly 64 hexadecimal digits of either case; Verify lowers the offer's digits to match
    // Sha256File's lower-case output.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<VersionInfo> UpdatePackage::ParseVersion(const std::string& text) {
    std::array<std::uint32_t, 4> parts{};
    std::size_t count = 0, digits = 0;
    // i runs one past the end, so the last number closes the same way as one ended by ".". "1.20"
    // gives 1, 20, 0, 0; "", "1." and "1..2" fail on a number with no digits, and "1.2.3.4.5"
    // fails at its fourth ".".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || count == 4) return std::nullopt;
            ++count;
            digits = 0;
            continue;
        }
        const char c = text[i];
        if (c < '0' || c > '9' || count >= 4) return std::nullopt;
        parts[count] = parts[count] * 10 + std::uint32_t(c - '0');
        // More than five digits, or a value above 65535, fails, so each part fits the 16-bit
        // setters: "65536" is refused and "00001" is read as 1.
        if (++digits > 5 || parts[count] > 65535) return std::nullopt;
    }
    VersionInfo version;
    // Parts that are not given stay 0, so "2.1" becomes 2.1.0.0.
    version.SetMajor(std::uint16_t(parts[0]));
    version.SetMinor(std::uint16_t(parts[1]));
    version.SetAux(std::uint16_t(parts[2]));
    version.SetMaintenance(std::uint16_t(parts[3]));
    return version;
}

UpdateOffer UpdatePackage::ReadOffer(const Json::Value& reply) {
    const Json::Value& result = reply::Member(reply, "result");
    UpdateOffer offer;
    offer.version = reply::AsText(reply::Member(result, "version"));
    offer.url = reply::AsText(reply::Member(result, "url"));
    // A missing size, or one that is not a count, becomes -1, which both IsCheckable and Verify
    // refuse.
    offer.size = reply::AsCount(reply::Member(result, "size")).value_or(-1);
    offer.sha256 = reply::AsText(reply::Member(result, "sha256"));
    return offer;
}

bool UpdatePackage::IsCheckable(const UpdateOffer& offer, const VersionInfo& running) {
    const auto version = ParseVersion(offer.version);
    // Compare above 0 means strictly newer, so an offer of the running version cannot be checked.
    return version && version->Compare(running) > 0 && Http::URL::IsHttpAddress(offer.url) &&
           offer.size > 0 && IsHexDigest(offer.sha256);
}

std::string UpdatePackage::Sha256File(const std::string& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
    // Large reads keep the system calls few; the file was just written, so it is in the cache.
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        // An interrupted read is retried; any other error gives empty text, which never equals a
        // 64-digit digest.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(n)) != 1) return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0x0f becomes "0f".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bool UpdatePackage::IsDebianArchive(const std::string& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Only a regular file counts; a directory or a device fails before any of its bytes are read.
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::int64_t fileSize = st.st_size;
    char magic[8];
    if (!ReadAt(fd.Get(), 0, magic, sizeof magic) || std::memcmp(magic, "!<arch>\n", 8) != 0)
        return false;

    // Members in dpkg's order: "debian-binary", then "control.tar*", then "data.tar*"; their
    // headers and (even-padded) bodies fill the file.
    std::int64_t offset = 8;
    int index = 0;
    while (offset < fileSize) {
        char header[60];
        // Each member header is 60 bytes: the name in bytes 0 to 15, the decimal size in 48 to 57,
        // and "`\n" in 58 and 59.
        if (!ReadAt(fd.Get(), offset, header, sizeof header) || header[58] != '`' ||
            header[59] != '\n')
            return false;
        const std::string name = Trim(std::string(header, 16));
        const std::string sizeText = Trim(std::string(header + 48, 10));
        std::int64_t size = 0;
        if (sizeText.empty()) return false;
        // The size field has at most 10 digits, so it fits in 64 bits; any non-digit fails.
        for (char c : sizeText) {
            if (c < '0' || c > '9') return false;
            size = size * 10 + (c - '0');
        }
        const std::int64_t body = offset + 60;
        // A member that claims more bytes than are left fails before its body is read.
        if (body + size > fileSize) return false;
        switch (index) {
            case 0: {
                char text[4] = {};
                // debian-binary must hold 4 to 64 bytes and begin with "2."; only its first 4
                // bytes are read.
                if (name != "debian-binary" || size < 4 || size > 64 ||
                    !ReadAt(fd.Get(), body, text, 4) || std::memcmp(text, "2.", 2) != 0)
                    return false;
                break;
            }
            case 1:
                if (!IsTarMember(name, "control.tar")) return false;
                break;
            case 2:
                if (!IsTarMember(name, "data.tar")) return false;
                break;
            // A fourth member ends the walk: the file is not a package.
            default:
                return false;
        }
        ++index;
        // A body of odd size is followed by one pad byte; a 4-byte debian-binary whose header is
        // at 8 puts the next header at 8 + 60 + 4 = 72.
        offset = body + size + (size % 2);
    }
    // The last member's padding byte may be left out.
    return index == 3 && (offset == fileSize || offset == fileSize + 1);
}

std::optional<UpdatePackage::Control> UpdatePackage::ReadControl(const std::string& path) {
    // Without dpkg-deb on the PATH, no control fields can be read.
    const std::string dpkgDeb = platform::FindInPath("dpkg-deb");
    if (dpkgDeb.empty()) return std::nullopt;
    platform::Process process;
    platform::ProcessOptions options;
    options.pipeInput = false;
    // The package's texts must not depend on the user's language settings.
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    // dpkg-deb prints only the named fields, one "Field: value" line each.
    if (process.Start(dpkgDeb, {"--field", path, "Package", "Version"}, options) != 0)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    for (;;) {
        const long n = process.ReadOutput(buffer, sizeof buffer, 10000);
        if (n <= 0) break;
        output.append(buffer, std::size_t(n));
        // Reading stops once the output passes 65536 bytes, so it cannot grow without bound.
        if (output.size() > 65536) break;
    }
    // A child that does not end in time is killed, so none is left running.
    if (!process.Wait(10000)) {
        process.Kill();
        return std::nullopt;
    }
    if (process.ExitCode() != 0) return std::nullopt;
    Control control;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        // "Package: foo" gives "foo"; 9 is the length of the prefix.
        if (StartsWith(line, "Package: ")) control.package = line.substr(9);
        if (StartsWith(line, "Version: ")) control.version = line.substr(9);
        start = end + 1;
    }
    if (control.package.empty() || control.version.empty()) return std::nullopt;
    return control;
}

UpdatePackage::Verdict UpdatePackage::Verify(const std::string& path, const UpdateOffer& offer,
                                             const std::string& packageName,
                                             const VersionInfo& running) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Verdict::kUnreadable;
    // A missing size (-1) fails even for an empty file, and this test comes before any hashing.
    if (offer.size <= 0 || st.st_size != offer.size) return Verdict::kWrongSize;
    // The costly archive and dpkg-deb checks only run on exactly the promised bytes.
    if (!IsHexDigest(offer.sha256) || Sha256File(path) != Lower(offer.sha256))
        return Verdict::kWrongChecksum;
    if (!IsDebianArchive(path)) return Verdict::kNotAPackage;
    const auto offered = ParseVersion(offer.version);
    // The version is checked before dpkg-deb, so no child process starts for an offer that is not
    // newer.
    if (!offered || offered->Compare(running) <= 0) return Verdict::kNotNewer;
    const auto control = ReadControl(path);
    if (!control) return Verdict::kNotAPackage;
    const auto packaged = ParseVersion(control->version);
    // The packaged version must equal the offered one, parsed the same way, so a version with a
    // Debian revision such as "1.2-1" fails ParseVersion and gives kWrongPackage.
    if (control->package != packageName || !packaged || packaged->Compare(*offered) != 0)
        return Verdict::kWrongPackage;
    return Verdict::kGood;
}

const char* UpdatePackage::Words(Verdict verdict) {
    switch (verdict) {
        case Verdict::kGood:
            return "verified";
        case Verdict::kUnreadable:
            return "the file cannot be read";
        case Verdict::kWrongSize:
            return "not the promised size";
        case Verdict::kWrongChecksum:
            return "not the promised SHA-256";
        case Verdict::kNotAPackage:
            return "not a Debian package";
        case Verdict::kWrongPackage:
            return "another package or version than promised";
        case Verdict::kNotNewer:
            return "not newer than the running version";
    }
    // A value outside the enumerators, for example one made by a cast, falls through the switch to
    // here.
    return "unknown";
}

}  // namespace tessel
