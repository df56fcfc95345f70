/*
 * Devices come from parsing a fixed listing text, and only the listed devices probe as usable.
 */
#include "engine/DeviceBackend.h"

#include "engine/DeviceListing.h"

namespace engine {

int ListingDeviceBackend::List(std::vector<DeviceRecord>& out) {
    // Cleared so that each List replaces the probe set. Whatever Parse left is appended even when
    // it reports an error.
    listed_.clear();
    int rc = DeviceListing::Parse(text_, listed_);
    out.insert(out.end(), listed_.begin(), listed_.end());
    return rc;
}

int ListingDeviceBackend::Probe(const std::string& name, DeviceKind kind) {
    for (const auto& d : listed_)
        if (d.name == name && d.kind == kind) return 0;
    return -2;  // -ENOENT: not a device of this listing
}

}  // namespace engine
