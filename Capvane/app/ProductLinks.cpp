/*
 * Turns each Page into the address held in the settings and hands it to the desktop through
 * ui::SystemDialogs, logging any address that did not open.
 */
#include "app/ProductLinks.h"

#include "app/CLogs.h"
#include "settings/SettingsStore.h"
#include "ui/SystemDialogs.h"

namespace ProductLinks {

QUrl Address(Page page) {
    SettingsStore settings;
    const std::string text = page == Page::kHome      ? settings.GetHomePage()
                             : page == Page::kService ? settings.GetServicePage()
                                                      : settings.GetHelpPage();
    // StrictMode leaves a malformed address invalid instead of repairing it.
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

bool Open(Page page) {
    const QUrl url = Address(page);
    if (ui::SystemDialogs::OpenUrl(url.toString())) return true;
    CAPVANE_LOG_ALWAYS("not opened (a web address only): " + url.toString().toStdString());
    return false;
}

}  // namespace ProductLinks
