/*
 * Routes each static SystemDialogs call to one provider: the one given to SetProvider, or else a
 * built-in provider that wraps Qt's file dialogs and warning message boxes. Current holds the
 * replaceable pointer and Active reads it on every call, so a provider set mid-run is used from
 * the next call on. OpenUrl checks the address itself before any provider sees it.
 */
#include "ui/SystemDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace ui {
namespace {

class DesktopDialogs final : public SystemDialogs::Provider {
  public:
    QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, title, folder, filter);
    }
    QString ChooseFolder(QWidget* parent, const QString& title, const QString& folder) override {
        return QFileDialog::getExistingDirectory(parent, title, folder);
    }
    void Message(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox::warning(parent, caption, text);
    }
    bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) override {
        // No is the default button, so a plain Enter answers no; any result but Yes counts as no.
        return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    }
};

// A reference to the one static pointer, so SetProvider writes it and Active reads it; nullptr
// means the desktop dialogs.
SystemDialogs::Provider*& Current() {
    static SystemDialogs::Provider* provider = nullptr;
    return provider;
}

SystemDialogs::Provider& Active() {
    // Built on the first call of Active and kept until the program ends.
    static DesktopDialogs desktop;
    return Current() ? *Current() : desktop;
}

}  // namespace

bool SystemDialogs::Provider::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void SystemDialogs::SetProvider(Provider* provider) { Current() = provider; }

QString SystemDialogs::OpenFile(QWidget* parent, const QString& title, const QString& folder,
                                const QString& filter) {
    return Active().OpenFile(parent, title, folder, filter);
}

QString SystemDialogs::ChooseFolder(QWidget* parent, const QString& title, const QString& folder) {
    return Active().ChooseFolder(parent, title, folder);
}

void SystemDialogs::Message(QWidget* parent, const QString& text, const QString& caption) {
    Active().Message(parent, text, caption);
}

bool SystemDialogs::AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    return Active().AskYesNo(parent, text, caption);
}

bool SystemDialogs::OpenUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return false;
    return Active().OpenUrl(url);
}

}  // namespace ui
