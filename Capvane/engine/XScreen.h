#pragma once
// The X screen the recorder grabs, as the engine checks regions against it.

#include <optional>
#include <string>

namespace engine {

class XScreen {
  public:
    struct Size {
        int width = 0, height = 0;
    };
    // The root window of `display` ("" for $DISPLAY) in device pixels; nothing when the display
    // cannot be reached.
    static std::optional<Size> RootSize(const std::string& display);
};

}  // namespace engine
