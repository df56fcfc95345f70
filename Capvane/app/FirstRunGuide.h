#pragma once
// The first-run guide: the program "Tourlin" beside the recorder, shown once per machine mark.
//
// At a first start (COMMON/ISINSTALLED was not set) the guide runs when the mark
// "SOFTWARE\RCUSERGUIDE" is missing; the recorder waits for it to end and then writes the mark,
// also when the guide is missing or fails to start, so it is never tried again. A mark that
// cannot be read skips the guide.

#include <string>

class FirstRunGuide {
  public:
    // The guide's path: "Tourlin" beside the recorder (build/bin, or <prefix>/bin installed).
    static std::string GuidePath();
    // Runs the start-up step; `firstStart` is whether ISINSTALLED was unset. True when the
    // guide was started.
    static bool RunIfFirstStart(bool firstStart);
};
