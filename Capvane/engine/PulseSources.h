#pragma once
// The sources the sound server offers, as it describes them itself: which are monitors of an
// output (never a microphone, whatever their name) and which is the user's default.

#include <string>
#include <vector>

namespace engine {

class PulseSources {
  public:
    struct Source {
        std::string name;
        std::string description;
        bool monitor = false;  // the monitor of an output
    };

    // Fills `sources` (the default first) and returns 0, or a negative value when no sound
    // server answered within `timeoutMs` (then `sources` stays empty).
    static int List(std::vector<Source>& sources, int timeoutMs = 2000);
};

}  // namespace engine
