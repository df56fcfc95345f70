#pragma once
// Checks a downloaded update before anything may hand it to the system's installer: its size and
// SHA-256 are the ones the version reply promised, it is a Debian binary package (an "ar"
// archive whose members are "debian-binary" 2.x, "control.tar*" and "data.tar*", filling the
// file exactly), and its control file names our package at the promised version, which is newer
// than the running one. The control fields are read with `dpkg-deb --field`, which only reads
// the control member; nothing of the package is unpacked to disk or run. Blocking (a few tens of
// milliseconds for tens of MiB): call it off the UI thread. Any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "TesselExport.h"
#include "VersionInfo.h"

namespace Json {
class Value;
}

namespace tessel {

// What the version reply said about the package.
struct UpdateOffer {
    std::string version;     // "1.2.3.4"
    std::string url;         // where it is fetched from
    std::int64_t size = -1;  // bytes; -1 when the reply named none
    std::string sha256;      // 64 hexadecimal digits; empty when the reply named none
};

class TESSEL_API UpdatePackage {
  public:
    enum class Verdict {
        kGood,
        kUnreadable,     // the file cannot be read
        kWrongSize,      // not the promised size, or no size was promised
        kWrongChecksum,  // not the promised SHA-256, or none was promised
        kNotAPackage,    // not a Debian binary package
        kWrongPackage,   // another package's name, or another version than promised
        kNotNewer,       // the promised version is not newer than the running one
    };

    // The offer in a version reply (its "result"'s "version", "url", "size" and "sha256"); a
    // member that is missing or of another type stays empty (size -1). Any reply, never throws.
    static UpdateOffer ReadOffer(const Json::Value& reply);

    // 1 to 4 decimal numbers of at most 65535 separated by "." and nothing else; nothing for any
    // other text (a Debian revision, letters, blanks).
    static std::optional<VersionInfo> ParseVersion(const std::string& text);

    // The offer can be checked at all: an http(s) link, a size, a 64-digit SHA-256, a version
    // newer than `running`.
    static bool IsCheckable(const UpdateOffer& offer, const VersionInfo& running);

    // Lower-case hexadecimal SHA-256 of the file; empty when it cannot be read.
    static std::string Sha256File(const std::string& path);

    // The file is an "ar" archive laid out as a Debian binary package.
    static bool IsDebianArchive(const std::string& path);

    // "Package" and "Version" of the package's control file (by dpkg-deb); nothing when
    // dpkg-deb cannot read them.
    struct Control {
        std::string package;
        std::string version;
    };
    static std::optional<Control> ReadControl(const std::string& path);

    // Every check above, cheapest first; `packageName` is ours ("capvane").
    static Verdict Verify(const std::string& path, const UpdateOffer& offer,
                          const std::string& packageName, const VersionInfo& running);

    // The verdict in words, for the log.
    static const char* Words(Verdict verdict);
};

}  // namespace tessel
