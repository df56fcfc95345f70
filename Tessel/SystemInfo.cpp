/*
 * Reads facts about the machine from the system: the interface list for a hardware address, the
 * os-release files or the kernel release for a version text, and uname's machine name for the word
 * size. Each function stands alone and keeps no state between calls.
 */
#include "SystemInfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

std::string GetMac() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string mac;
    // The loop stops at the first interface that produced text; freeifaddrs still runs after it.
    for (const ifaddrs* it = list; it && mac.empty(); it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        if (it->ifa_flags & IFF_LOOPBACK) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        const int length = link->sll_halen;
        // sll_addr holds 8 bytes, so a longer length is skipped rather than read past its end.
        if (length <= 0 || length > 8) continue;
        bool allZero = true;
        for (int i = 0; i < length; ++i) allZero = allZero && link->sll_addr[i] == 0;
        if (allZero) continue;
        for (int i = 0; i < length; ++i) {
            char byte[4];
            // The first byte gets no leading "-"; four bytes hold "-XX" and its terminator.
            std::snprintf(byte, sizeof byte, i ? "-%02X" : "%02X", link->sll_addr[i]);
            mac += byte;
        }
    }
    ::freeifaddrs(list);
    return mac;
}

namespace {

// A value of an os-release file, its quotes taken off; empty when missing.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The key and "=" must start the line, so "ID" matches neither "VERSION_ID=" nor
        // "ID_LIKE=".
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // Quotes come off only when both ends carry the same kind: "\"12\"" gives 12, while a lone
        // quote stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

std::string SystemVersionText() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string id = OsReleaseValue(text, "ID");
        const std::string version = OsReleaseValue(text, "VERSION_ID");
        // "ID=debian" and "VERSION_ID=\"12\"" give "debian 12"; a missing ID falls back to
        // "linux".
        if (!version.empty()) return (id.empty() ? "linux" : id) + " " + version;
        // A readable file with no VERSION_ID ends the search, so the second file is tried only
        // when the first cannot be opened.
        break;
    }
    utsname name{};
    if (::uname(&name) == 0 && name.release[0]) return std::string("linux ") + name.release;
    return "linux";
}

bool Is64BitSystem() {
    // A 64-bit build returns false at once; only a 32-bit build goes on to ask the kernel for its
    // machine name.
    if (sizeof(void*) != 4) return false;
    utsname name{};
    if (::uname(&name) != 0) return false;
    static const char* const k64BitMachines[] = {"x86_64", "aarch64", "ppc64",  "ppc64le",
                                                 "s390x",  "riscv64", "mips64", "loongarch64"};
    for (const char* machine : k64BitMachines)
        if (std::strcmp(name.machine, machine) == 0) return true;
    return false;
}

int ChangeWndMessageFilterOk(unsigned int, int) { return 1; }
