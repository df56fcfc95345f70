#pragma once
// The product's web pages, opened in the desktop's browser: the home page, the customer-service
// chat and the help page. Their addresses are settings (SettingsStore, section LINKS), so only
// an http or https address is ever opened; anything else (a file, a program's scheme) is refused
// and logged. They open through ui::SystemDialogs, so a test can stand in for the browser. UI
// thread only.

#include <QUrl>

namespace ProductLinks {

enum class Page { kHome, kService, kHelp };

QUrl Address(Page page);
// False when the address is not http(s) or the desktop could not open it.
bool Open(Page page);

}  // namespace ProductLinks
