#include "SystemInfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

std::string GetMac() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string mac;
    for (const ifaddrs* it = list; it && mac.empty(); it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        if (it->ifa_flags & IFF_LOOPBACK) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        const int length = link->sll_halen;
        if (length <= 0 || length > 8) continue;
        bool allZero = true;
        for (int i = 0; i < length; ++i) allZero = allZero && link->sll_addr[i] == 0;
        if (allZero) continue;
        for (int i = 0; i < length; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, i ? "-%02X" : "%02X", link->sll_addr[i]);
            mac += byte;
        }
    }
    ::freeifaddrs(list);
    return mac;
}

bool Is64BitSystem() {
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
