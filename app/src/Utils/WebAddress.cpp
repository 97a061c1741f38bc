/*
 * Checks an address before the desktop gets it, so a file or mailto link is refused with false.
 */
#include "Utils/WebAddress.h"

#include <QDesktopServices>
#include <QtDebug>

namespace Utils {

bool openWebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    // An empty url is not valid, so it ends here too.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "Not opened: not an http or https address";
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace Utils
