#pragma once
// Combo boxes. The user's choice reports "itemselect"; SelectItem reports it too unless told
// not to, like a choice.

#include <QStringList>

#include "ui/CControlUI.h"

namespace ui {

class CComboUI : public CControlUI {
  public:
    CComboUI() = default;
    explicit CComboUI(const CControlUI& control);

    int GetCurSel() const;  // -1 when nothing is selected
    bool SelectItem(int index, bool triggerEvent = true);
    int GetCount() const;
    QString GetItemText(int index) const;
    // The first item whose text equals `text`, optionally without regard to case; -1 if none.
    int FindItem(const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    void AddItem(const QString& text);
    void RemoveAll();
};

}  // namespace ui
