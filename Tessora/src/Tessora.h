#pragma once

#include <QObject>
#include <QString>

#if defined(TESSORA_LIBRARY)
#define TESSORA_EXPORT Q_DECL_EXPORT
#else
#define TESSORA_EXPORT Q_DECL_IMPORT
#endif

// Asks the maker's web service whether a newer version exists, remembers a
// version the user chose to ignore, and sends the install report once per version.
class TESSORA_EXPORT Tessora : public QObject
{
    Q_OBJECT

signals:
    void checkVersionCompletion(int, QString, QString);

public:
    Q_INVOKABLE static Tessora* gInstance();
    Q_INVOKABLE void checkFirskRun();
    Q_INVOKABLE int TessoraInitApp(QString pId, QString version, QString log);
    Q_INVOKABLE bool checkVersionUpdates();
    Q_INVOKABLE void ignoreUpdates(QString ignoreVersion);

    // Address of the update service (ends in "/"), read from the program's
    // configuration; empty or refused addresses disable both requests.
    static QString serviceBase();

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only: use this service base instead of the configured one.
    static void setServiceBaseForTesting(const QString& base);
#endif

private:
    explicit Tessora(QObject* parent = nullptr);
    bool isIgnoringUpdates(QString offeredVersion);
    bool isFirstRun(const QString& folder, const QString& version);
    QString configPath() const;

    QString deviceId;
    QString version;
    QString productId;
    QString configDir;
};
