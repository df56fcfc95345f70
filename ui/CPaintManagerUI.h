#pragma once
// Program-wide state of the window framework: the skin folder, the theme, the message sink, the
// message loop. UI thread only, after the QApplication exists.

#include <QString>
#include <QStringList>

namespace ui {

class CPaintManagerUI {
  public:
    // Installs the window message sink for platform::PostMessage/SendMessage, the program font
    // (a CJK-capable sans-serif, so Chinese texts render) and the theme of the skin folder.
    static void Init();

    // The skin folder ("layout" beside the program). Loads its "theme.qss", when present, as
    // the program's style sheet.
    static void SetResourcePath(const QString& folder);
    static QString GetResourcePath();

    // The skin files the folder's index "res.xml" lists (<File name="…"/>), in its order.
    static QStringList GetSkinIndex();

    // Runs the message loop until PostQuitMessage; returns its code.
    static int MessageLoop();
    static void PostQuitMessage(int code = 0);
};

}  // namespace ui
