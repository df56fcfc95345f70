#pragma once
// The desktop's own dialogs: file and folder choosers and the plain system message box. Every
// window asks through here, so a test can put a provider in place (a native dialog would block a
// headless run). UI thread only.

#include <QString>
#include <QUrl>

class QWidget;

namespace ui {

class SystemDialogs {
  public:
    class Provider {
      public:
        virtual ~Provider() = default;
        // Empty when the user cancels.
        virtual QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) = 0;
        virtual QString ChooseFolder(QWidget* parent, const QString& title,
                                     const QString& folder) = 0;
        virtual void Message(QWidget* parent, const QString& text, const QString& caption) = 0;
        // True for "Yes".
        virtual bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
        // Opens a web address in the desktop's browser; true when it was handed over.
        virtual bool OpenUrl(const QUrl& url);
    };

    // Replaces the provider (nullptr: the desktop's dialogs again). Not owned.
    static void SetProvider(Provider* provider);

    static QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter);
    static QString ChooseFolder(QWidget* parent, const QString& title, const QString& folder);
    static void Message(QWidget* parent, const QString& text, const QString& caption);
    static bool AskYesNo(QWidget* parent, const QString& text, const QString& caption);
    // Opens `address` in the browser when it is an http or https address (anything else, a
    // file or a program's scheme, is refused: false).
    static bool OpenUrl(const QString& address);
};

}  // namespace ui
