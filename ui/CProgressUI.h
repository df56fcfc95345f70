#pragma once
// Progress bars and sliders: an integer value in a range. Setting the value is not a user's
// change: only the user moving a slider reports "valuechanged" (once, when the move ends).

#include "ui/CControlUI.h"

namespace ui {

class CProgressUI : public CControlUI {
  public:
    CProgressUI() = default;
    explicit CProgressUI(const CControlUI& control);

    int GetValue() const;
    void SetValue(int value);
    int GetMinValue() const;
    int GetMaxValue() const;
    void SetMinValue(int value);
    void SetMaxValue(int value);
};

// Sliders have the same operations.
using CSliderUI = CProgressUI;

}  // namespace ui
