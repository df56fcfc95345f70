/*
 * Reads the home, service or help page address from the stored settings and hands it to the
 * desktop's URL handler, but only when it parses strictly as an http or https address that names a
 * host.
 */
#include "ProductLinks.h"

#include <QDesktopServices>

#include "CLogs.h"
#include "SettingsStore.h"

namespace ProductLinks {

QUrl Address(Page page) {
    SettingsStore settings;
    const std::string text = page == Page::kHome      ? settings.GetHomePage()
                             : page == Page::kService ? settings.GetServicePage()
                                                      : settings.GetHelpPage();
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

bool Open(Page page) {
    const QUrl url = Address(page);
    const QString scheme = url.scheme().toLower();
    // Any other scheme, or a missing host, is logged and refused without opening anything.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
        CAPVANE_LOG_ALWAYS("not opened, not a web address: " + url.toString().toStdString());
        return false;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace ProductLinks
