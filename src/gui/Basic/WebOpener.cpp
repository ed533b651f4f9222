/*
 * Checks and completes a web address before the desktop gets it: OpenUrl passes its text through
 * Target and returns false, opening nothing, when the result is empty.
 */
#include "gui/Basic/WebOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace System {

WebOpenerWin::WebOpenerWin() : NVComponentBase("WebOpenerWin") {}

void WebOpenerWin::Initialize()
{
    RegisterComponent();
    RegisterInterface<IWebOpener>(this);
}

QString WebOpenerWin::Target(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('-')))
        return QString();
    const QUrl parsed(trimmed);
    const QString target = parsed.scheme().isEmpty() ? QStringLiteral("http://") + trimmed : trimmed;
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QString();
    return target;
}

bool WebOpenerWin::OpenUrl(QString address)
{
    const QString target = Target(address);
    if (target.isEmpty())
        return false;
    // One address, handed over as it is: no shell and no command line.
    return QDesktopServices::openUrl(QUrl(target, QUrl::StrictMode));
}

} // namespace System
