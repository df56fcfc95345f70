#pragma once
// Animated pictures: a label playing an animated image (GIF, APNG) from the skin folder.

#include "ui/CControlUI.h"

namespace ui {

class CAnimationUI : public CControlUI {
  public:
    CAnimationUI() = default;
    explicit CAnimationUI(const CControlUI& control);

    // Plays `file` (relative to the skin folder unless absolute); false when it cannot be read.
    bool Play(const QString& file);
    void Stop();
    bool IsPlaying() const;
};

}  // namespace ui
