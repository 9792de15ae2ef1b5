#pragma once

#include <QObject>
#include <QString>

#include <chrono>

#if defined(TESSORA_LIBRARY)
#define TESSORA_EXPORT Q_DECL_EXPORT
#else
#define TESSORA_EXPORT Q_DECL_IMPORT
#endif

// The update check's waits; the defaults are the program's.
struct UpdateCheckTiming
{
    // The check waits this long for its answer, holding back the user's input.
    std::chrono::milliseconds answerWait{3000};
    // An install report still in flight after this is given up.
    std::chrono::milliseconds reportLifetime{30000};
};

// Asks the maker's web service whether a newer version exists, remembers a
// version the user chose to ignore, and sends the install report once per version.
class TESSORA_EXPORT Tessora : public QObject
{
    Q_OBJECT
    // The version the user chose to skip (it and every lower one are not
    // offered); empty when none.
    Q_PROPERTY(QString ignoredVersion READ ignoredVersion)

signals:
    void checkVersionCompletion(int, QString, QString);

public:
    Q_INVOKABLE static Tessora* gInstance();
    Q_INVOKABLE void checkFirskRun();
    Q_INVOKABLE int TessoraInitApp(QString pId, QString version, QString log);
    Q_INVOKABLE bool checkVersionUpdates();
    Q_INVOKABLE void ignoreUpdates(QString ignoreVersion);
    QString ignoredVersion() const;

    // Address of the update service (ends in "/"), read from the program's
    // configuration; empty or refused addresses disable both requests.
    static QString serviceBase();

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only: use this service base instead of the configured one.
    static void setServiceBaseForTesting(const QString& base);
    // Test-only: replaces the instance with one made with this timing.
    static Tessora* makeInstanceForTesting(const UpdateCheckTiming& timing);
#endif

private:
    explicit Tessora(QObject* parent = nullptr, const UpdateCheckTiming& timing = {});
    bool isIgnoringUpdates(QString offeredVersion);
    bool isFirstRun(const QString& folder, const QString& version);
    QString configPath() const;

    QString deviceId;
    QString version;
    QString productId;
    QString configDir;
    UpdateCheckTiming m_timing;
};
