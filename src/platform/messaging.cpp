/*
 * Builds sms, mailto and tel addresses from free text and keeps the slot of the service that hands
 * them over. Each part is percent-encoded before it is joined with the separators added here, so a
 * separator inside a text stays part of that text.
 */
#include "platform/messaging.h"

#include <QUrlQuery>

namespace platform {
namespace {

ServiceSlot<IMessaging>& Slot()
{
    static ServiceSlot<IMessaging>* const slot = new ServiceSlot<IMessaging>(&MakeSystemMessaging);
    return *slot;
}

// Everything but unreserved characters is encoded, "&", "=", "?" and "+" included.
QString Encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QUrl WithQuery(const QString& scheme, const QString& path, const QString& query)
{
    QUrl url;
    url.setScheme(scheme);
    // Strict mode takes the path as already encoded; the default mode would encode its percent
    // signs a second time.
    url.setPath(Encoded(path), QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

} // namespace

std::shared_ptr<IMessaging> Messaging()
{
    return Slot().Get();
}

std::shared_ptr<IMessaging> InstallMessaging(std::shared_ptr<IMessaging> messaging)
{
    return Slot().Install(std::move(messaging));
}

QUrl SmsAddress(const QString& number, const QString& text)
{
    // The text "a&b" for number 123 gives "sms:123?body=a%26b".
    return WithQuery(QStringLiteral("sms"), number, text.isEmpty() ? QString() : QStringLiteral("body=") + Encoded(text));
}

QUrl MailAddress(const QString& address, const QString& subject, const QString& body)
{
    QStringList fields;
    if (!subject.isEmpty())
        fields << QStringLiteral("subject=") + Encoded(subject);
    if (!body.isEmpty())
        fields << QStringLiteral("body=") + Encoded(body);
    QString encodedAddress = Encoded(address);
    // Only the "@" is restored, as it is plain in a mail address. "a@b?cc=c" becomes
    // "a@b%3Fcc%3Dc", which adds no field.
    encodedAddress.replace(QStringLiteral("%40"), QStringLiteral("@"));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(encodedAddress, QUrl::StrictMode);
    if (!fields.isEmpty())
        url.setQuery(fields.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

QUrl PhoneAddress(const QString& number)
{
    // Spaces, brackets, dashes and letters fall away: "0 (12) 34-5" leaves "012345".
    QString kept;
    for (const QChar c : number)
        if (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('*') || c == QLatin1Char('#') ||
            c == QLatin1Char(','))
            kept.append(c);
    return WithQuery(QStringLiteral("tel"), kept, QString());
}

} // namespace platform
