/*
 * Drives a QListWidget whose rows each carry an item widget. Adding a row is two steps: AddEmptyAt
 * inserts a row of a given height, and SetItemAt puts the widget in it, sizes the row from the
 * widget and passes its controls to the window. Indexes are row numbers. Every call checks the
 * list and the index, and fails quietly (false, -1 or a null control) when they do not fit.
 */
#include "ui/CListUI.h"

#include <QListWidget>

#include "ui/WindowImplBase.h"

namespace ui {
namespace {
QListWidget* List(const QPointer<QWidget>& w) { return qobject_cast<QListWidget*>(w.data()); }
}  // namespace

CListUI::CListUI(const CControlUI& control) {
    if (auto* list = qobject_cast<QListWidget*>(control.Widget())) widget_ = list;
}

int CListUI::GetCount() const { return List(widget_) ? List(widget_)->count() : 0; }

bool CListUI::Add(QWidget* item) { return AddAt(item, GetCount()); }

// Both direct adds and rows that are filled later go through the same two steps; the placeholder
// height 0 is replaced when SetItemAt sizes the row.
bool CListUI::AddAt(QWidget* item, int index) {
    if (!item) return false;
    // The caller gave up the item with this call, so a failed insert deletes it rather than
    // leaking it.
    if (!AddEmptyAt(index, 0)) {
        delete item;
        return false;
    }
    return SetItemAt(index, item);
}

bool CListUI::AddEmptyAt(int index, int height) {
    QListWidget* list = List(widget_);
    if (!list || index < 0 || index > list->count()) return false;
    auto* row = new QListWidgetItem;
    row->setSizeHint(QSize(0, height));
    list->insertItem(index, row);
    return true;
}

bool CListUI::SetItemAt(int index, QWidget* item) {
    QListWidget* list = List(widget_);
    if (!item) return false;
    QListWidgetItem* row =
        list && index >= 0 && index < list->count() ? list->item(index) : nullptr;
    // A row that already holds a widget is refused, so one item never replaces another.
    if (!row || list->itemWidget(row)) {
        delete item;
        return false;
    }
    // The row takes the item's size hint, grown to at least its minimum size. A height set by an
    // explicit resize (WA_Resized) wins when it is taller: for example, a hint of 40 with a resize
    // to 60 gives a row 60 high.
    QSize hint = item->sizeHint().expandedTo(item->minimumSize());
    if (item->height() > hint.height() && item->testAttribute(Qt::WA_Resized))
        hint.setHeight(item->height());
    row->setSizeHint(QSize(hint.width(), hint.height()));
    list->setItemWidget(row, item);
    WindowImplBase::AdoptControls(item);
    return true;
}

std::pair<int, int> CListUI::GetVisibleRange() const {
    QListWidget* list = List(widget_);
    if (!list || list->count() == 0) return {-1, -1};
    const QRect view = list->viewport()->rect();
    // The rows under points 1 pixel inside the viewport's top-left and bottom-left corners count
    // as the first and last rows at least partly in view.
    const int first = list->indexAt(QPoint(view.left() + 1, view.top() + 1)).row();
    if (first < 0) return {-1, -1};
    const int last = list->indexAt(QPoint(view.left() + 1, view.bottom() - 1)).row();
    // If no row lies under the bottom point, the rows end above it, so the list's last row is the
    // last one in view.
    return {first, last < 0 ? list->count() - 1 : last};
}

bool CListUI::RemoveAt(int index) {
    QListWidget* list = List(widget_);
    if (!list || index < 0 || index >= list->count()) return false;
    delete list->takeItem(index);  // the item widget goes with its row
    return true;
}

bool CListUI::Remove(const CControlUI& item) { return RemoveAt(GetItemIndex(item)); }

void CListUI::RemoveAll() {
    if (QListWidget* list = List(widget_)) list->clear();
}

CControlUI CListUI::GetItemAt(int index) const {
    QListWidget* list = List(widget_);
    if (!list || index < 0 || index >= list->count()) return {};
    return CControlUI(list->itemWidget(list->item(index)));
}

int CListUI::GetCurSel() const { return List(widget_) ? List(widget_)->currentRow() : -1; }

bool CListUI::SelectItem(int index) {
    QListWidget* list = List(widget_);
    if (!list || index < 0 || index >= list->count()) return false;
    list->setCurrentRow(index);
    return true;
}

int CListUI::GetItemIndex(const CControlUI& control) const {
    QListWidget* list = List(widget_);
    if (!list) return -1;
    // Climbs from the control to the ancestor whose parent is the list's viewport, which is an
    // item widget, then finds its row by a linear scan. The walk stops at the list itself.
    for (QWidget* w = control.Widget(); w && w != list; w = w->parentWidget()) {
        if (w->parentWidget() != list->viewport()) continue;
        for (int i = 0; i < list->count(); ++i)
            if (list->itemWidget(list->item(i)) == w) return i;
    }
    return -1;
}

}  // namespace ui
