// The yardstick of the start-up benchmark: the least a Qt widgets program does to show a window
// with Chinese text on this display (the application, the CJK font the recorder uses, a label),
// so that app_bench can time the recorder's start against it in the same run.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QLabel label(QStringLiteral("Quillo录屏软件"));
    label.setWindowTitle(QStringLiteral("Quillo录屏软件"));
    label.resize(400, 120);
    label.show();
    return QApplication::exec();
}
