#pragma once
// The first-run guide: the program "Tourlin" beside the recorder, shown once per machine mark.
//
// At a first start (COMMON/ISINSTALLED was not set) the guide runs when the mark
// "SOFTWARE\RCUSERGUIDE" is missing, and the recorder waits for it, but never for good: a guide
// whose window has not come up within kComeUpMs is ended and counts as failed; one whose window
// went from the screen while its process goes on is ended too (it holds the recorder's instance
// lock) and counts as shown. The mark is written after a guide that was shown (its window came
// up, or it ended well) and when there is no guide to run; a failed guide writes nothing, so the
// next start tries it again. A mark that cannot be read skips the guide.

#include <string>

class FirstRunGuide {
  public:
    enum class Outcome {
        kSkipped,  // not a first start, the mark is there or cannot be read, or no guide
        kShown,
        kFailed,  // it did not start, did not come up, or ended with an error
    };
    // How long a guide's window may take to come up.
    static constexpr int kComeUpMs = 5000;

    // The guide's path: "Tourlin" beside the recorder (build/bin, or <prefix>/bin installed).
    static std::string GuidePath();
    // Runs the start-up step; `firstStart` is whether ISINSTALLED was unset.
    static Outcome RunIfFirstStart(bool firstStart);
};
