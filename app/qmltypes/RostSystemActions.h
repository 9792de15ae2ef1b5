#pragma once

#include <QObject>
#include <QString>

// Hands a phone number or e-mail addresses to the desktop's handlers.
class RostSystemActions : public QObject
{
    Q_OBJECT
public:
    explicit RostSystemActions(QObject* parent = nullptr);

    // receiver may hold several addresses joined by ";": they go out as one address.
    Q_INVOKABLE void sendEmail(QString receiver);
    Q_INVOKABLE void dialPhoneNumber(QString phoneNumber);
};
