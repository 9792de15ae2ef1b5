#include "TestEnv.h"
#include "WCloudServer.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

class TestFacade : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env.reset(new TestEnv); }
    void cleanup() { m_env.reset(); }

    void singletonKeepsFirstParent()
    {
        QObject first, second, third;
        WCloudServer* a = WCloudServer::shareInstance(&first);
        WCloudServer* b = WCloudServer::shareInstance(&second);
        WCloudServer* c = createWCloudServerInstance(&third);
        QCOMPARE(a, b);
        QCOMPARE(a, c);
        QCOMPARE(a->parent(), &first);
        a->setParent(nullptr); // the reset deletes it, not the QObject on the stack
    }

    void createInstanceFirstMakesTheSingleton()
    {
        QObject owner;
        WCloudServer* a = createWCloudServerInstance(&owner);
        QCOMPARE(WCloudServer::shareInstance(nullptr), a);
        QCOMPARE(a->parent(), &owner);
        a->setParent(nullptr);
    }

    void authorizedCompletedDefaultsToTrue()
    {
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QSignalSpy spy(server, &WCloudServer::onAuthorizedCompleted);
        QVERIFY(QMetaObject::invokeMethod(server, "onAuthorizedCompleted"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(QMetaObject::invokeMethod(server, "onAuthorizedCompleted", Q_ARG(bool, false)));
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void metaObjectInterface_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("returnType");

        const int M = QMetaMethod::Method, S = QMetaMethod::Signal;
        const struct
        {
            const char* sig;
            int type;
            const char* ret;
        } rows[] = {
            {"initialization()", M, "bool"},
            {"start_authorization(QString,int)", M, "bool"},
            {"get_all_contacts(QString)", M, "void"},
            {"get_modified_contacts(QString,bool)", M, "bool"},
            {"get_modified_contacts(QString)", M, "bool"},
            {"add_contact(int,QString)", M, "bool"},
            {"del_contact(int,QString)", M, "bool"},
            {"update_contact(int,QString)", M, "bool"},
            {"spdlog_msg(QString)", M, "void"},
            {"activateWindow(QWindow*)", M, "void"},
            {"manage_groups(QString,QString,QString,QString)", M, "bool"},
            {"manage_favorites(int,QString,QString,QString)", M, "bool"},
            {"query_duplicate_summary(int,bool)", M, "QVariantMap"},
            {"query_duplicate_summary(int)", M, "QVariantMap"},
            {"query_duplicate_details(int,int)", M, "QVariantList"},
            {"merge_duplicate_contacts(int,QString)", M, "bool"},
            {"merge_all_duplicate_contacts(int,QString)", M, "bool"},
            {"ignore_duplicate_contacts(QString,int)", M, "bool"},
            {"export_contacts(int,QString,QString,int,int,int)", M, "bool"},
            {"export_contacts(int,QString,QString,int,int)", M, "bool"},
            {"import_contacts(int,QString,QString)", M, "int"},
            {"import_contacts(int,QString)", M, "int"},
            {"cancel_import_contacts()", M, "void"},
            {"restore_deleted_contact(int,QString)", M, "bool"},
            {"remove_local_account(int)", M, "bool"},
            {"import_database(QString)", M, "bool"},
            {"backup_database(QString)", M, "bool"},
            {"get_contact_photo(int,int)", M, "QString"},
            {"download_contact_photo(int,int)", M, "QString"},
            {"set_contact_photo(int,QString,QString)", M, "bool"},
            {"getCategorySettings(QString)", M, "QVariantMap"},
            {"updateSetting(QString,QString,QVariant)", M, "bool"},
            {"checkEmailProvider(QString)", M, "QString"},
            {"exportFailureReason()", M, "QString"},
            {"onAuthorizedCompleted(bool)", S, "void"},
            {"onAuthorizedCompleted()", S, "void"},
            {"onAuthorizedError(int,int,QString)", S, "void"},
            {"onAddACountComplated(int,int,QString)", S, "void"},
            {"onAddGroupComplated(int,int,QString)", S, "void"},
            {"onCreateContactComplated(int,QString)", S, "void"},
            {"onUpdateContactComplated(int,QString)", S, "void"},
            {"onDeletedContactComplated(int,QString)", S, "void"},
            {"onImportCompleted(int,int)", S, "void"},
            {"onImportProgress(int,int,int)", S, "void"},
            {"onRestoryCompleted(int,int)", S, "void"},
            {"onRestoryProgress(int,int,int)", S, "void"},
            {"onMergerContactComplated(int,QString)", S, "void"},
            {"onMergerAllContactComplated(int,QString)", S, "void"},
            {"onManageLabelComplated(int,QString,int,QString)", S, "void"},
            {"onManageFavoritesComplated(int,QString,QString,int,QString)", S, "void"},
            {"onSyncDataComplaged(QString,QString,int,QString)", S, "void"},
        };
        for (const auto& r : rows)
            QTest::newRow(r.sig) << QByteArray(r.sig) << r.type << QByteArray(r.ret);
    }

    void metaObjectInterface()
    {
        QFETCH(QByteArray, signature);
        QFETCH(int, type);
        QFETCH(QByteArray, returnType);
        const QMetaObject& mo = WCloudServer::staticMetaObject;
        const int index = mo.indexOfMethod(signature.constData());
        QVERIFY2(index >= 0, signature.constData());
        const QMetaMethod method = mo.method(index);
        QCOMPARE(int(method.methodType()), type);
        QCOMPARE(method.access(), QMetaMethod::Public);
        QCOMPARE(QByteArray(method.typeName()), returnType);
    }

    void invokablesInDeclarationOrder()
    {
        const QStringList expected = {
            "initialization", "start_authorization", "get_all_contacts", "get_modified_contacts",
            "add_contact", "del_contact", "update_contact", "spdlog_msg", "activateWindow", "manage_groups",
            "manage_favorites", "query_duplicate_summary", "query_duplicate_details", "merge_duplicate_contacts",
            "merge_all_duplicate_contacts", "ignore_duplicate_contacts", "export_contacts", "import_contacts",
            "cancel_import_contacts", "restore_deleted_contact", "remove_local_account", "import_database",
            "backup_database", "get_contact_photo", "download_contact_photo", "set_contact_photo",
            "getCategorySettings", "updateSetting", "checkEmailProvider", "exportFailureReason"};
        QStringList names;
        const QMetaObject& mo = WCloudServer::staticMetaObject;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            if (m.methodType() == QMetaMethod::Method && !names.contains(QString(m.name())))
                names << QString(m.name());
        }
        QCOMPARE(names, expected);
    }

    void privateSlotsInDeclarationOrder()
    {
        const QStringList expected = {"on_contact_manager_complated", "on_contact_get_complated",
                                      "on_group_get_complated",       "on_import_completed",
                                      "on_import_porgress",           "on_manage_label",
                                      "on_manage_favorites",          "on_received_web_message",
                                      "on_syncComplated",             "on_get_contacts_error"};
        QStringList names;
        const QMetaObject& mo = WCloudServer::staticMetaObject;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            if (m.methodType() == QMetaMethod::Slot) {
                QCOMPARE(m.access(), QMetaMethod::Private);
                names << QString(m.name());
            }
        }
        QCOMPARE(names, expected);
    }

    void spdlogMsgBeforeInitializationWritesNothing()
    {
        WCloudServer::shareInstance(nullptr)->spdlog_msg("nothing to see");
        QVERIFY(!QFile::exists(m_env->logPath()));
    }

    void spdlogMsgIsOneLine()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        server->spdlog_msg("qmlUI: first\n\tsecond   third");
        QVERIFY(m_env->logText().contains("]:qmlUI: first second third\r\n"));
    }

private:
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestFacade)
#include "tst_facade.moc"
