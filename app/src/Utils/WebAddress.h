#pragma once
// Opening an address in the system browser.
#include <QUrl>

namespace Utils {

// Opens url in the system browser, but only an http or https one.
bool openWebAddress(const QUrl &url);

} // namespace Utils
