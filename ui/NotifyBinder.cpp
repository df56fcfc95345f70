/*
 * Connects each control's Qt signals to lambdas that call Emit, which passes a Notify type, the
 * sender and optional wParam and lParam to the sink given at construction. Bind walks a widget
 * tree and marks each widget with the "ui_bound" property, so repeated calls bind only new
 * controls. Option toggles are collected in pendingSelections_ and flushed after the click that
 * caused them, or by a queued call when no click comes. Edits are also watched through eventFilter
 * for focus loss.
 */
#include "ui/NotifyBinder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

NotifyBinder::NotifyBinder(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {}

void NotifyBinder::Bind(QWidget* tree) {
    if (!tree) return;
    QList<QWidget*> all = tree->findChildren<QWidget*>();
    all.prepend(tree);
    for (QWidget* w : all)
        if (!w->property("ui_bound").toBool()) {
            w->setProperty("ui_bound", true);
            BindOne(w);
        }
}

void NotifyBinder::Emit(const QString& type, QWidget* sender, WParam wParam, LParam lParam) {
    // Nothing is reported without a sink or without a sender.
    if (sink_ && sender) sink_(type, sender, wParam, lParam);
}

void NotifyBinder::FlushSelections() {
    // The list is moved out first: a sink that toggles buttons appends to a fresh list and queues
    // a new flush instead of changing the list being walked. QPointer entries skip buttons deleted
    // meanwhile.
    auto pending = std::move(pendingSelections_);
    pendingSelections_.clear();
    for (const auto& button : pending)
        if (button) Emit("selectchanged", button);
}

void NotifyBinder::BindOne(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QString group = button->property("group").toString();
        if (button->isCheckable() && !group.isEmpty()) {
            // One QButtonGroup per group name, owned by the binder; QButtonGroup is exclusive by
            // default, so checking one option unchecks the others.
            QButtonGroup*& g = groups_[group];
            if (!g) g = new QButtonGroup(this);
            g->addButton(button);
        }
        connect(button, &QAbstractButton::toggled, this, [this, button](bool) {
            // Held until the click that caused it has been reported; a toggle without a click
            // (the group clearing the old choice) is reported on the next turn of the loop.
            if (pendingSelections_.isEmpty())
                QMetaObject::invokeMethod(this, &NotifyBinder::FlushSelections,
                                          Qt::QueuedConnection);
            pendingSelections_.append(button);
        });
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // The sink may delete the button while handling "click"; the flush is then left to the
            // queued call, which skips deleted buttons.
            QPointer<QAbstractButton> guard(button);
            Emit("click", button);
            if (guard) FlushSelections();
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // activated fires only for the user's choice, not for setCurrentIndex.
        connect(combo, qOverload<int>(&QComboBox::activated), this,
                [this, combo](int index) { Emit("itemselect", combo, WParam(index)); });
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        connect(slider, &QAbstractSlider::valueChanged, this, [this, slider](int value) {
            // Changes while the handle is dragged are not reported; sliderReleased then reports
            // the final value once. Keyboard and wheel changes, with the slider not down, are
            // reported at once.
            if (!slider->isSliderDown()) Emit("valuechanged", slider, WParam(value));
        });
        connect(slider, &QAbstractSlider::sliderReleased, this,
                [this, slider] { Emit("valuechanged", slider, WParam(slider->value())); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // textEdited skips programmatic setText.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { Emit("textchanged", edit); });
        connect(edit, &QLineEdit::returnPressed, this, [this, edit] { Emit("return", edit); });
        edit->installEventFilter(this);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
        connect(text, &QPlainTextEdit::textChanged, this,
                [this, text] { Emit("textchanged", text); });
        text->installEventFilter(this);
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        connect(rich, &QTextEdit::textChanged, this, [this, rich] { Emit("textchanged", rich); });
        rich->installEventFilter(this);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        connect(list, &QListWidget::currentRowChanged, this, [this, list](int row) {
            // Row -1 (list cleared or no current item) is not reported.
            if (row >= 0) Emit("itemselect", list, WParam(row));
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list](QListWidgetItem* item) {
            QWidget* itemWidget = list->itemWidget(item);
            int row = list->row(item);
            // The item's own widget, when it has one, is the sender; "dbclick" always comes before
            // "itemactivate".
            Emit("dbclick", itemWidget ? itemWidget : list, WParam(row));
            Emit("itemactivate", itemWidget ? itemWidget : list, WParam(row));
        });
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        connect(label, &QLabel::linkActivated, this,
                [this, label](const QString&) { Emit("link", label); });
    }
}

bool NotifyBinder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        if (auto* w = qobject_cast<QWidget*>(watched)) Emit("killfocus", w);
    return false;
}

}  // namespace ui
