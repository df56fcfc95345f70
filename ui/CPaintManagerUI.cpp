/*
 * Holds program-wide UI state in function-local statics. The skin folder path is set once and read
 * by later lookups, such as the res.xml index. Startup installs the message sink and the
 * application font, and the message loop functions are thin wrappers over QApplication.
 */
#include "ui/CPaintManagerUI.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QXmlStreamReader>

#include "ui/WindowRegistry.h"

namespace ui {
namespace {
QString& ResourcePath() {
    static QString path;
    return path;
}
}  // namespace

void CPaintManagerUI::Init() {
    platform::SetMessageSink(&WindowRegistry::Instance());
    // Noto Sans CJK carries Latin and Chinese in one face; without it Qt falls back per glyph.
    const QStringList families = QFontDatabase::families();
    // The first family found, in this order, becomes the application font at 13 pixels; if none is
    // installed, Qt's default font stays.
    for (const char* family : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"})
        if (families.contains(QLatin1String(family))) {
            QFont font{QString::fromLatin1(family)};
            font.setPixelSize(13);
            font.setHintingPreference(QFont::PreferVerticalHinting);
            QApplication::setFont(font);
            break;
        }
}

void CPaintManagerUI::SetResourcePath(const QString& folder) {
    ResourcePath() = folder;
    QFile theme(folder + "/theme.qss");
    // If there is no application object or no theme.qss, the current style sheet is left as it is.
    if (qApp && theme.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(theme.readAll()));
}

QString CPaintManagerUI::GetResourcePath() { return ResourcePath(); }

QStringList CPaintManagerUI::GetSkinIndex() {
    QStringList skins;
    QFile index(ResourcePath() + "/res.xml");
    if (!index.open(QIODevice::ReadOnly)) return skins;
    QXmlStreamReader xml(&index);
    // Every File element counts at any depth, with its name compared case-insensitively; a File
    // element without a name attribute adds an empty string.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name().compare(QLatin1String("File"), Qt::CaseInsensitive) == 0)
            skins << xml.attributes().value("name").toString();
    return skins;
}

int CPaintManagerUI::MessageLoop() { return QApplication::exec(); }

void CPaintManagerUI::PostQuitMessage(int code) { QApplication::exit(code); }

}  // namespace ui
