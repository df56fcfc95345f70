/*
 * Finds a program's version block in any file by mapping the file and searching its bytes for the
 * block's marker, then keeps the block's numbers and its texts as wide strings. GetVersionInfo
 * copies out the first hit that passes Valid, and SetFromFilename passes it on to SetFromBlock.
 * GetInstance runs that path once for the running program's own file. The other members read or
 * set only the four numbers held in the object.
 */
#include "VersionInfo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>

#include "File.h"
#include "platform/Text.h"

namespace {

// The block's marker "CAPVANE.VERSION\x01", kept here with every byte one higher and restored at
// run time, so that this library's own file never holds a marker that a scan could take for a
// block.
std::string Marker() {
    static const unsigned char kShifted[16] = {'D', 'B', 'Q', 'W', 'B', 'O', 'F', '/',
                                               'W', 'F', 'S', 'T', 'J', 'P', 'O', 0x02};
    std::string marker(16, '\0');
    for (size_t i = 0; i < marker.size(); ++i) marker[i] = static_cast<char>(kShifted[i] - 1);
    return marker;
}

// True when a zero byte lies somewhere within the field's N bytes, so a string read from the field
// cannot run past its end.
template <size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// A marker hit counts as a block only when its layout number matches and every text field ends
// inside itself; otherwise the scan goes on.
bool Valid(const tessel::VersionBlock& block) {
    return block.layout == tessel::kVersionBlockLayout && Terminated(block.productName) &&
           Terminated(block.companyName) && Terminated(block.legalCopyright) &&
           Terminated(block.originalFilename) && Terminated(block.internalName);
}

// Reads up to the first zero byte, which Valid has already placed inside the field.
std::wstring Text(const char* field) { return platform::Utf8ToWide(field); }

}  // namespace

VersionInfo::VersionInfo(const wchar_t* text) { SetFromString(text); }

VersionInfo::VersionInfo(const tessel::VersionBlock& block) { SetFromBlock(block); }

VersionInfo::VersionInfo(const VersionInfo& other) { SetFromVerInfo(other); }

VersionInfo& VersionInfo::operator=(const VersionInfo& other) {
    if (this != &other) SetFromVerInfo(other);
    return *this;
}

VersionInfo::~VersionInfo() = default;

VersionInfo* VersionInfo::GetInstance() {
    // The running file does not change its version while it runs, so it is read once.
    static VersionInfo instance = [] {
        VersionInfo info;
        info.SetFromFilename(File::FullPath());
        return info;
    }();
    return &instance;
}

std::optional<tessel::VersionBlock> VersionInfo::GetVersionInfo(const std::wstring& file) {
    const int fd = ::open(platform::WideToUtf8(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Anything but a regular file, or a file smaller than one block, cannot hold a block and is
    // rejected before mapping.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) < sizeof(tessel::VersionBlock)) {
        ::close(fd);
        return std::nullopt;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // Closing the descriptor right after mapping is fine: the mapping stays valid until munmap.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return std::nullopt;

    const std::string marker = Marker();
    const auto* begin = static_cast<const char*>(map);
    const char* end = begin + size;
    std::optional<tessel::VersionBlock> found;
    // Each pass searches from p for the next marker and stops when fewer bytes than a block
    // remain; the first valid block ends the loop.
    for (const char* p = begin; !found && p + sizeof(tessel::VersionBlock) <= end;) {
        const void* hit = ::memmem(p, static_cast<size_t>(end - p), marker.data(), marker.size());
        if (!hit) break;
        const char* at = static_cast<const char*>(hit);
        // A block that would run past the end of the file cannot be read, and no later hit could
        // fit either.
        if (at + sizeof(tessel::VersionBlock) > end) break;
        tessel::VersionBlock block;
        // Copied out because the hit may sit at any offset, unaligned for the integer fields, and
        // the result must outlive the unmapping below.
        std::memcpy(&block, at, sizeof block);
        if (Valid(block)) found = block;
        // Resuming one byte after a rejected hit still finds a marker that starts inside it.
        p = at + 1;
    }
    ::munmap(map, size);
    return found;
}

bool VersionInfo::SetFromFilename(const std::wstring& file) {
    auto block = GetVersionInfo(file);
    if (!block) return false;
    SetFromBlock(*block);
    return true;
}

void VersionInfo::SetFromBlock(const tessel::VersionBlock& block) {
    major = block.fileVersion[0];
    minor = block.fileVersion[1];
    aux = block.fileVersion[2];
    maintenance = block.fileVersion[3];
    productName = Text(block.productName);
    companyName = Text(block.companyName);
    legalCopyright = Text(block.legalCopyright);
    originalName = Text(block.originalFilename);
    internalName = Text(block.internalName);
}

void VersionInfo::SetFromVerInfo(const VersionInfo& other) {
    major = other.major;
    minor = other.minor;
    aux = other.aux;
    maintenance = other.maintenance;
    productName = other.productName;
    companyName = other.companyName;
    legalCopyright = other.legalCopyright;
}

void VersionInfo::SetFromString(const wchar_t* text) {
    if (!text) return;
    unsigned parts[4] = {};
    // count is the number of values swscanf stored. For "2.1" it is 2, so major becomes 2 and
    // minor 1; text with no leading number gives 0 or less, and nothing is set.
    const int count =
        std::swscanf(text, L"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    std::uint16_t* fields[4] = {&major, &minor, &aux, &maintenance};
    // Only the low 16 bits of each number are kept, so 70000 is stored as 4464.
    for (int i = 0; i < count && i < 4; ++i) *fields[i] = static_cast<std::uint16_t>(parts[i]);
}

std::wstring VersionInfo::AsString() const {
    return std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(aux) +
           L"." + std::to_wstring(maintenance);
}

std::wstring VersionInfo::AsStringShort() const {
    return std::to_wstring(major) + L"." + std::to_wstring(minor);
}

std::wstring VersionInfo::AsResource() const {
    return std::to_wstring(major) + L"," + std::to_wstring(minor) + L"," + std::to_wstring(aux) +
           L"," + std::to_wstring(maintenance);
}

std::wstring VersionInfo::GetExtProductName(std::wstring* out) const {
    std::wstring text = productName + L" " + AsStringShort();
    if (out) *out = text;
    return text;
}

int VersionInfo::Compare(const VersionInfo& other) const {
    const std::uint16_t mine[4] = {major, minor, aux, maintenance};
    const std::uint16_t theirs[4] = {other.major, other.minor, other.aux, other.maintenance};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i]) return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
}
