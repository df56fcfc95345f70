#pragma once
// Date and time pickers (QDateTimeEdit, QDateEdit, QTimeEdit), in local time.

#include <QDateTime>

#include "ui/CControlUI.h"

namespace ui {

class CDateTimeUI : public CControlUI {
  public:
    CDateTimeUI() = default;
    explicit CDateTimeUI(const CControlUI& control);

    QDateTime GetTime() const;  // invalid for a null handle
    void SetTime(const QDateTime& time);
};

}  // namespace ui
