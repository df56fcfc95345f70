#pragma once
// Options and check boxes: checkable buttons (radio buttons, check boxes, checkable push
// buttons). Options sharing a "group" (a dynamic property of the skin, or Qt's radio-button
// siblings) select one at a time. A user's click reports "click" and then "selectchanged".

#include "ui/CControlUI.h"

namespace ui {

class COptionUI : public CControlUI {
  public:
    COptionUI() = default;
    explicit COptionUI(const CControlUI& control);

    bool IsSelected() const;
    // Changes the selection; with triggerEvent the window gets "selectchanged" when it changed.
    void Selected(bool selected, bool triggerEvent = true);
    bool GetCheck() const { return IsSelected(); }
    void SetCheck(bool check, bool triggerEvent = true) { Selected(check, triggerEvent); }
    QString GetGroup() const;
};

}  // namespace ui
