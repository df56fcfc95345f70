#pragma once
// Tab layouts: a stack of pages of which one shows (QStackedWidget or QTabWidget).

#include "ui/CControlUI.h"

namespace ui {

class CTabLayoutUI : public CControlUI {
  public:
    CTabLayoutUI() = default;
    explicit CTabLayoutUI(const CControlUI& control);

    int GetCurSel() const;  // -1 for a null handle
    bool SelectItem(int index);
    int GetCount() const;
    CControlUI GetItemAt(int index) const;
};

}  // namespace ui
