#pragma once

#include "ActionReturn.h"
#include "PeoplinkGlobal.h"
#include "SignInLimits.h"
#include "WorkerTiming.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class NetworkAccess;
class QNetworkReply;
class QWindow;

class AvatarDownloader;
class AvatarManager;
class BatchImportContacts;
class CloudContactBuilder;
class ContactFileService;
class ContactParser;
class DeleteContact;
class DuplicateService;
class EmailProviderClassifier;
class MembershipWriter;
class MergeContact;
class PageCheck;
class SettingsManager;
class UploadContact;
class WebSocketServer;

// The one object through which the program reaches the contacts engine.
class PEOPLINK_EXPORT WCloudServer : public QObject
{
    Q_OBJECT
    // What the last import found besides its counts, read by the import
    // dialog when it learns of the end (a refusal, or onImportCompleted):
    // "file" (its name), "refused" (why nothing was read, or ""), "skipped"
    // (rows or cards not imported) with "skippedEmpty", "skippedUnreadable"
    // and "skippedNoName" (no name, phone or e-mail), and "photos" and
    // "photosFailed" (pictures uploaded, and those the service did not take
    // or that could not be sent), "contactsShort" and "valuesLeftOut"
    // (contacts created without some of their values, and how many values,
    // where the account's contacts cannot hold them all), "unknown" (contacts
    // the service may have created though its answer was lost and the account
    // read back afterwards did not show them; not in onImportCompleted's
    // failed count).
    Q_PROPERTY(QVariantMap importReport READ importReport)

public:
    // timing: the delays and time-outs of the workers; signIn: the sign-in
    // server's port range and limits. The defaults are the program's.
    explicit WCloudServer(QObject* parent = nullptr, const EngineTiming& timing = {},
                          const WebSocketLimits& signIn = {});
    ~WCloudServer() override;

    // The arguments are used when the instance is made.
    static WCloudServer* shareInstance(QObject* parent, const EngineTiming& timing = {},
                                       const WebSocketLimits& signIn = {});

signals:
    void onAuthorizedCompleted(bool updatelocal = true);
    void onAuthorizedError(int errorCode, int actionCode, QString accountEmail);
    void onAddACountComplated(int account_id, int errCode, QString errorMessage);
    void onAddGroupComplated(int account_id, int errCode, QString errorMessage);
    void onCreateContactComplated(int errCode, QString errorMessage);
    void onUpdateContactComplated(int errCode, QString errorMessage);
    void onDeletedContactComplated(int errCode, QString errorMessage);
    void onImportCompleted(int success, int failed);
    void onImportProgress(int total, int current, int failed);
    void onRestoryCompleted(int success, int failed);
    void onRestoryProgress(int total, int current, int failed);
    void onMergerContactComplated(int errCode, QString errorMessage);
    void onMergerAllContactComplated(int errCode, QString errorMessage);
    void onManageLabelComplated(int account_id, QString action, int errCode, QString errorMessage);
    void onManageFavoritesComplated(int account_id, QString action, QString api_group_id, int errCode,
                                    QString errorMessage);
    void onSyncDataComplaged(QString action, QString ids, int errCode, QString errMessage);
    // The account's service throttled a request and the engine waits to send
    // it again (true), or no wait of the account runs any more (false).
    void onServiceBusy(int account_id, bool retrying);
    // An import or restore created contacts with less than they held: the
    // account's service keeps no more (emitted before its completion).
    void onValuesLeftOut(int account_id, int contacts, int values);

private slots:
    void on_contact_manager_complated(QString action, int errCode, QString errMessage,
                                      const QJsonObject& paramsObject);
    // Completions of a sync pass arrive queued from its thread: const references only.
    void on_contact_get_complated(const QJsonObject& paramsObject, int errCode, QString errorMessage);
    void on_group_get_complated(const QJsonObject& paramsObject, int errCode, QString errorMessage);
    void on_import_completed(int success, int failed, int importType);
    void on_import_porgress(int total, int current, int failed, int importType);
    void on_manage_label(const QString& action, const QString& api_group_id, int accountId);
    void on_manage_favorites(const QString& action, const QString& ids, int accountId, const QString& api_group_id);
    void on_received_web_message(const QJsonObject& message);
    void on_syncComplated(QString action, QString ids, int errCode, QString errMessage);
    void on_get_contacts_error(int httpCode, int actionCode, QString account);

public:
    Q_INVOKABLE bool initialization();
    Q_INVOKABLE bool start_authorization(QString account, int actionCode);
    Q_INVOKABLE void get_all_contacts(QString jsonString);
    // True only when a pass was started; every refusal is logged.
    Q_INVOKABLE bool get_modified_contacts(QString account_email, bool all = false);
    Q_INVOKABLE bool add_contact(int account_id, QString jsonString);
    Q_INVOKABLE bool del_contact(int accountId, QString ids);
    Q_INVOKABLE bool update_contact(int contact_id, QString jsonString);
    Q_INVOKABLE void spdlog_msg(QString message);
    Q_INVOKABLE void activateWindow(QWindow* window);
    Q_INVOKABLE bool manage_groups(QString account_email, QString action, QString label, QString api_group_id);
    Q_INVOKABLE bool manage_favorites(int account_id, QString action, QString ids, QString group_id);
    Q_INVOKABLE QVariantMap query_duplicate_summary(int account_id, bool showIgnore = false);
    Q_INVOKABLE QVariantList query_duplicate_details(int account_id, int queryType);
    Q_INVOKABLE bool merge_duplicate_contacts(int account_id, QString ids);
    Q_INVOKABLE bool merge_all_duplicate_contacts(int account_id, QString ids);
    Q_INVOKABLE bool ignore_duplicate_contacts(QString ids, int queryType);
    Q_INVOKABLE bool export_contacts(int account_id, QString filePath, QString ids, int cloudType, int fileType,
                                     int sortType = 0);
    Q_INVOKABLE int import_contacts(int account_id, QString file, QString api_label_id = "");
    Q_INVOKABLE void cancel_import_contacts();
    Q_INVOKABLE bool restore_deleted_contact(int account_id, QString ids);
    Q_INVOKABLE bool remove_local_account(int account_id);
    Q_INVOKABLE bool import_database(QString targetDbPath);
    Q_INVOKABLE bool backup_database(QString dbPath);
    Q_INVOKABLE QString get_contact_photo(int account_id, int contact_id);
    Q_INVOKABLE QString download_contact_photo(int account_id, int contact_id);
    Q_INVOKABLE bool set_contact_photo(int account_id, QString photoFile, QString resourceName);
    Q_INVOKABLE QVariantMap getCategorySettings(const QString& category);
    Q_INVOKABLE bool updateSetting(const QString& category, const QString& key, const QVariant& value);
    Q_INVOKABLE QString checkEmailProvider(const QString& email);
    // After an export_contacts that failed: why, in a sentence for the user
    // ("There is no space left on the disk.", "The folder cannot be
    // written."); empty when it is not known or the export succeeded.
    Q_INVOKABLE QString exportFailureReason() const;

    // After a failed initialization(): what the user is told about the
    // database file and what to do; empty when the database is in use.
    QString databaseProblem() const;
    // Starts the check of the database's pages on another thread (the start-up
    // leaves it until its window is loaded; the first write starts it too);
    // `failed` hears of a file that failed it, on this object's thread.
    void beginDatabaseCheck(std::function<void(const QString& problem)> failed);
    // databaseProblem() once that check has answered (waited for here).
    QString awaitDatabaseCheck();

    QVariantMap importReport() const { return m_importReport; }

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only: forget the process-wide instance (deleting it), close the
    // default connection and drop the logger, so a test can start afresh.
    static void resetForTesting();
    // Test-only: folder searched for the template database instead of the program's.
    static void setTemplateDirForTesting(const QString& dir);
    // Test-only: lets the account tests call the private account and token steps.
    friend class AccountsTestAccess;
    // Test-only: lets the write tests reach the workers and the write helpers.
    friend class WritesTestAccess;
#endif

private:
    // The services and workers, made by the constructor and kept in one block
    // so that this header, the program's, needs none of their headers; the
    // members of the same names below refer into it.
    struct Parts;
    std::unique_ptr<Parts> m_parts;

    bool initializaDatabase();
    // Brings an older working database to this program's schema; false, with
    // the user's text set, when it cannot be used.
    bool upgradeDatabase(QSqlDatabase& db, const QString& workingPath);
    bool initializaLog();
    static QString databaseProblemText(int state, const QString& path);
    // The page check of the working database; the passes' connections share it.
    std::shared_ptr<PageCheck> m_pageCheck;
    QString m_databaseProblem;
    QString m_exportFailureReason;

    // Access tokens. A non-empty account selects the row by address (pass -1 as
    // the id), an empty one by id; on success account holds the row's address.
    bool check_local_token_and_update(int accountId, QString& account, QJsonObject& out, ACTION_RETURN action);
    bool check_token_isvaild(QJsonObject& info);
    bool get_token_from_local_db(int id, QJsonObject& out, const QString& account = QString());
    bool get_token_from_remote_db(QString userId, QJsonObject& out);
    // refreshed (optional) receives the new token fields, and "stored" telling
    // whether they reached the database.
    bool update_token_from_cloud(QString& account, int cloudType, QString& refreshToken, int action,
                                 QJsonObject* refreshed = nullptr);
    bool update_local_auth_token(QString account, QString accessToken, QString refreshToken, int expiration,
                                 QDateTime createdAt);

    // Browser sign-in.
    QString get_cloud_user_id(int cloudType, int port, QString& email, int action);
    bool open_google_authorized(QString& email, int action, int port, bool consent);
    bool open_ms_authorized(QString& email, int action, int port, bool consent);
    QJsonObject stringToJson(const QString& text);
    // Whether a sign-in result for this address is awaited right now.
    bool signInPendingFor(const QString& account) const;
    // The address a sign-in was started for, when, and until when its result is accepted.
    QString m_signInAccount;
    QDateTime m_signInStarted;
    QDateTime m_signInDeadline;
    // Hashes of the access tokens of the sign-in results stored in this run:
    // the same result delivered again is not stored twice.
    QSet<QByteArray> m_storedSignIns;

    // Account records. A result answering a sign-in started at signInStarted
    // is stored unless it is older than that sign-in or a result stored before.
    bool update_account_table(const QJsonObject& msg, const QDateTime& signInStarted);
    bool update_local_user_info(int id, const QJsonObject& msg);
    // column: one of this engine's fixed Account column names, never outside text.
    bool updateAccount(const QString& account, const QString& column, const QVariant& value);

    // "google", "outlook" or "unknown". A mail-exchanger look-up keeps the
    // window painting while it runs; the caller still gets the answer.
    QString emailProvider(const QString& email);
    // The look-up program and its time-out.
    EmailProviderClassifier& m_providerClassifier;

    // Favourites and labels. Contact ids are limited to the given account.
    bool manage_google_favorites(int account_id, QString action, QString ids, QString group_id);
    bool manage_outlook_categories(int account_id, QString action, QString ids, QString group_id);
    // Create, rename or remove a label of a service whose labels are its
    // contacts' categories.
    bool manageCategoryLabel(int accountId, const QString& account_email, const QString& verb, const QString& action,
                             const QString& label, const QString& api_group_id, bool ownLabel);
    // Writes a change of such a label's name, or its removal (newName empty),
    // to the categories of its contacts; then done(errCode, message, whether
    // no contact was changed).
    void changeLabelCategories(int accountId, const QString& account, const QString& labelId, const QString& oldName,
                               const QString& newName, std::function<void(int, const QString&, bool)> done);
    bool update_local_favorites(const QString& flag, const QString& ids, int accountId);
    bool update_local_contact_label(const QString& action, const QString& ids, const QString& label, int accountId);
    bool manage_google_label(QString& account_email, const QString& action, QString& label, QString& api_group_id,
                             QString& etag);
    // Removes a label and its memberships in one transaction.
    static bool delTagRecord(const QString& api_group_id, QSqlDatabase db);
    // The answer of a Google label call: the local label follows it.
    void finishLabelRequest(QNetworkReply* reply, const QString& action, const QString& api_group_id, int accountId);

    // Contact writes. ids: local contact ids separated by ","; accountId >= 0
    // keeps only that account's contacts.
    static void stripEmptyJsonMembers(QJsonObject& object, bool alsoEmptyStrings);
    QList<QPair<int, QString>> cloudIdsForContacts(const QString& ids, int accountId = -1);

    // Sync passes. A sign-in that arrives during a contact pass waits here
    // (account addresses) and starts when the pass has ended.
    void startContactPass(const QJsonObject& params);
    void startFullPass(QString account);
    void startQueuedContactPass();
    // The read-back after an import or restore whose answers were lost: a
    // pass of the account, started when no other pass runs.
    void readBackImport(int accountId, std::function<void(bool)> done);
    void startReadBack();
    struct ReadBack
    {
        int accountId = 0;
        std::function<void(bool)> done; // set while one is wanted
        bool running = false;
    };
    ReadBack m_readBack;
    bool m_syncIdle = true;
    QStringList m_pendingFullPasses;
    // Accounts (address keys) whose token is being renewed: at most one
    // renewal each. A full pass asked for meanwhile waits for it to end.
    QSet<QString> m_refreshing;
    void endRefresh(const QString& key);
    NetworkAccess* m_networkManager = nullptr;
    EngineTiming m_timing;
    CloudContactBuilder& m_contactBuilder;
    ContactParser& m_contactParser;
    WebSocketServer& m_webSocketServer;
    DuplicateService& m_duplicateService;
    ContactFileService& m_fileService;
    BatchImportContacts& m_batchImport;
    QVariantMap m_importReport;
    SettingsManager& m_settings;
    AvatarManager& m_avatarManager;
    AvatarDownloader* m_avatarDownloader = nullptr;
    UploadContact& m_uploadContact;
    DeleteContact& m_deleteContact;
    MergeContact& m_mergeContact;
    MembershipWriter& m_membership;
    // What onServiceBusy last said of each account.
    QHash<int, bool> m_busyShown;
    QString g_user_id;
};

extern "C" PEOPLINK_EXPORT WCloudServer* createWCloudServerInstance(QObject* parent);
