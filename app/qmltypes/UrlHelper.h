#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

class QQmlEngine;
class QJSEngine;

// File URLs and local paths converted both ways, and web addresses told apart
// before anything is opened (QML singleton).
class UrlHelper : public QObject
{
    Q_OBJECT

public:
    explicit UrlHelper(QObject* parent = nullptr);

    // Singleton provider: one process-wide object, owned by the program.
    static QObject* instance(QQmlEngine* engine, QJSEngine* scriptEngine);
    static UrlHelper* sharedInstance();

    // url: a QUrl or a text. A file URL gives its decoded path, a text that is
    // already a local path comes back unchanged; anything else gives "".
    Q_INVOKABLE QString toLocalFile(const QVariant& url) const;
    Q_INVOKABLE QUrl fromLocalFile(const QString& path) const;
    // An absolute, valid https URL (or http when httpsOnly is false) with a host.
    Q_INVOKABLE bool isWebAddress(const QString& address, bool httpsOnly) const;
    // The folder the engine writes its daily log to, as a local path.
    Q_INVOKABLE QString appDataLogFolder() const;
    // Where files are saved and looked for first: the user's download folder,
    // or the home folder when there is no such folder; a local path.
    Q_INVOKABLE QString downloadFolder() const;
};
