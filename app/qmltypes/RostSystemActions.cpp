#include "RostSystemActions.h"

#include "platform/DesktopIntegration.h"

#include <QUrl>
#include <QUrlQuery>

RostSystemActions::RostSystemActions(QObject* parent)
    : QObject(parent)
{
}

void RostSystemActions::sendEmail(QString receiver)
{
    QUrl url(QStringLiteral("mailto:") + receiver, QUrl::TolerantMode);
    // The query is replaced as a whole, so nothing in the receiver text can add
    // headers or attachments to the message.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString());
    query.addQueryItem(QStringLiteral("body"), QString());
    url.setQuery(query);
    url.setFragment(QString());
    DesktopIntegration::openUrlWithScheme(url, { QStringLiteral("mailto") });
}

void RostSystemActions::dialPhoneNumber(QString phoneNumber)
{
    const QUrl url(QStringLiteral("tel:") + phoneNumber, QUrl::TolerantMode);
    DesktopIntegration::openUrlWithScheme(url, { QStringLiteral("tel") });
}
