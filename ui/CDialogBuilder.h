#pragma once
// Builds controls from a skin: a Qt Designer UI file in the skin folder, named as the programs
// name their skins ("Msgbox.xml", "listitemschedule.xml"). Every control's skin name is its
// objectName. UI thread only.

#include <QString>

class QWidget;

namespace ui {

class CDialogBuilder {
  public:
    // The skin's root control, owned by the caller (or by `parent` when given); nullptr when the
    // file is missing or not a valid skin. An empty folder means CPaintManagerUI's resource path.
    static QWidget* Create(const QString& skinFile, const QString& folder = QString(),
                           QWidget* parent = nullptr);
};

}  // namespace ui
