#pragma once
// Lists whose items are built from item skins (CDialogBuilder::Create). The list owns the items
// added to it. Selecting an item reports "itemselect" (sender: the list), a double click on an
// item "itemactivate" (sender: the item). Controls inside an item report their own events; the
// item that holds such a control is found with GetItemIndex.
//
// A long list may hold rows whose items are built only when they come into view (building an
// item from its skin takes milliseconds): AddEmptyAt makes such a row, SetItemAt fills it, and
// GetVisibleRange tells which rows are in view. An empty row is selected and counted like any
// other; GetItemAt gives a null control for it.

#include <utility>

#include "ui/CControlUI.h"

namespace ui {

class CListUI : public CControlUI {
  public:
    CListUI() = default;
    explicit CListUI(const CControlUI& control);

    int GetCount() const;
    // Takes ownership of `item`; false (and the item deleted) for a null list.
    bool Add(QWidget* item);
    bool AddAt(QWidget* item, int index);
    // A row `height` high whose item comes later.
    bool AddEmptyAt(int index, int height);
    // Puts `item` into the row at `index`, which has none yet; takes ownership (deleted on
    // failure).
    bool SetItemAt(int index, QWidget* item);
    // The first and last rows in view, at least partly; (-1, -1) when there are none.
    std::pair<int, int> GetVisibleRange() const;
    bool RemoveAt(int index);
    bool Remove(const CControlUI& item);
    void RemoveAll();
    CControlUI GetItemAt(int index) const;
    int GetCurSel() const;  // -1 when none
    bool SelectItem(int index);
    // The index of the item that is or contains `control`; -1 when it is in no item of this list.
    int GetItemIndex(const CControlUI& control) const;
};

}  // namespace ui
