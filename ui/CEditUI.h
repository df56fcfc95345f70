#pragma once
// One-line and multi-line edits. The user's typing reports "textchanged", leaving the edit
// "killfocus", Enter in a one-line edit "return"; SetText reports nothing.

#include "ui/CControlUI.h"

namespace ui {

class CEditUI : public CControlUI {
  public:
    CEditUI() = default;
    explicit CEditUI(const CControlUI& control);

    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    void SetMaxChar(int chars);  // one-line edits only
    void SetPasswordMode(bool password);
};

}  // namespace ui
