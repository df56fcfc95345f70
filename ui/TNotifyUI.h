#pragma once
// One control event as a window's Notify receives it.

#include <QString>

#include "ui/CControlUI.h"
#include "ui/UiDefs.h"

namespace ui {

struct TNotifyUI {
    // "click", "selectchanged", "itemselect", "valuechanged", "textchanged", "killfocus",
    // "dbclick", "itemactivate", "return", "link", "timer".
    QString sType;
    CControlUI pSender;  // the control; its skin name is pSender.GetName()
    WParam wParam = 0;
    LParam lParam = 0;
};

}  // namespace ui
