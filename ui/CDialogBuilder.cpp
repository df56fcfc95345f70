#include "ui/CDialogBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

#include "ui/Attributes.h"
#include "ui/CPaintManagerUI.h"
#include "ui/SkinPainter.h"

namespace ui {
namespace {

// One loader for every skin. A QUiLoader loads all the Qt Designer plugins it can find as it is
// made (the Qt Quick widget's brings the whole QML engine, tens of milliseconds); the skins use
// Qt's own widgets only, so it is made while the library path names no plugin folder.
QUiLoader& Loader() {
    static QUiLoader* loader = [] {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto* made = new QUiLoader;
        QCoreApplication::setLibraryPaths(paths);
        return made;
    }();
    return *loader;
}

}  // namespace

QWidget* CDialogBuilder::Create(const QString& skinFile, const QString& folder, QWidget* parent) {
    const QString dir = folder.isEmpty() ? CPaintManagerUI::GetResourcePath() : folder;
    QFile file(ResolveSkinPath(skinFile, dir));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("skin %s: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return nullptr;
    }
    QUiLoader& loader = Loader();
    loader.setWorkingDirectory(QDir(dir));
    QWidget* root = loader.load(&file, parent);
    if (!root) {
        qWarning("skin %s: %s", qPrintable(file.fileName()), qPrintable(loader.errorString()));
        return nullptr;
    }
    SkinPainter::SetSkinFolder(root, dir);
    root->setProperty("ui_fonts", root->property("fonts").toString());
    // Image attributes written in the skin as dynamic properties take effect like set ones.
    static const char* const kSkinAttributes[] = {"bkimage",  "foreimage",   "normalimage",
                                                  "hotimage", "pushedimage", "disabledimage",
                                                  "bkcolor",  "textcolor",   "textpadding"};
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all)
        for (const char* name : kSkinAttributes) {
            QVariant v = w->property(name);
            if (v.isValid() && !v.toString().isEmpty()) SetAttribute(w, name, v.toString());
        }
    return root;
}

}  // namespace ui
