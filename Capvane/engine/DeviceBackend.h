#pragma once
// Where the engine's devices come from and how one is tried. The engine asks once, at
// construction, for the list, and probes a device each time a recording is prepared with it.

#include <memory>
#include <string>
#include <vector>

#include "engine/DeviceRecord.h"

namespace engine {

class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;
    // Appends the devices in the order a user should meet them. 0 or a negative code.
    virtual int List(std::vector<DeviceRecord>& out) = 0;
    // Opens the device and closes it again: 0 when it can be recorded, else a negative code.
    virtual int Probe(const std::string& name, DeviceKind kind) = 0;
};

// No devices at all: a machine without capture devices.
class NoDeviceBackend final : public DeviceBackend {
  public:
    int List(std::vector<DeviceRecord>&) override { return 0; }
    int Probe(const std::string&, DeviceKind) override { return -2; /* -ENOENT */ }
};

// Devices read from a recorder device-listing text; every listed device probes as usable.
class ListingDeviceBackend final : public DeviceBackend {
  public:
    explicit ListingDeviceBackend(std::string listingText) : text_(std::move(listingText)) {}
    int List(std::vector<DeviceRecord>& out) override;
    int Probe(const std::string& name, DeviceKind kind) override;

  private:
    std::string text_;
    std::vector<DeviceRecord> listed_;
};

}  // namespace engine
