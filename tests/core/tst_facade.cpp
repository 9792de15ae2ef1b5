/*
 * Checks what WCloudServer shows to its callers: how its single instance is made and parented,
 * which methods, signals and slots its meta-object declares, and what spdlog_msg puts in the log.
 * One table of signatures feeds both the lookup of each entry and the comparison of declaration
 * order, so a change to the interface is entered there once. The tests share only m_env, which is
 * made before each run of a test function, data rows included, and dropped after it. Tests that
 * take an instance with a stack object as parent must detach it before they return.
 */
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

namespace {

// One expected entry of the meta-object, written the way moc spells it.
struct InterfaceRow
{
    // Must be in normalized form, because indexOfMethod compares text: no parameter names, no
    // blanks, and a const reference to QString is written as plain QString.
    const char* sig;
    // A QMetaMethod::MethodType kept as int, so it fits the int test column without registering
    // the enum.
    int type;
    const char* ret;
};

// The facade's interface in the header's order. A parameter with a default
// gives a second, shorter signature right after the full one.
const QVector<InterfaceRow>& interfaceRows()
{
    // moc gives the kind Method to invokable functions that are neither signals nor slots.
    const int M = QMetaMethod::Method, S = QMetaMethod::Signal, L = QMetaMethod::Slot;
    // The order of the rows matters within each kind: declarationOrder compares it, while
    // metaObjectInterface finds its entry by signature.
    static const QVector<InterfaceRow> rows = {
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
        {"on_contact_manager_complated(QString,int,QString,QJsonObject)", L, "void"},
        {"on_contact_get_complated(QJsonObject,int,QString)", L, "void"},
        {"on_group_get_complated(QJsonObject,int,QString)", L, "void"},
        {"on_import_completed(int,int,int)", L, "void"},
        {"on_import_porgress(int,int,int,int)", L, "void"},
        {"on_manage_label(QString,QString,int)", L, "void"},
        {"on_manage_favorites(QString,QString,int,QString)", L, "void"},
        {"on_received_web_message(QJsonObject)", L, "void"},
        {"on_syncComplated(QString,QString,int,QString)", L, "void"},
        {"on_get_contacts_error(int,int,QString)", L, "void"},
    };
    return rows;
}

} // namespace

class TestFacade : public QObject
{
    Q_OBJECT

private slots:
    // reset builds the new environment before it drops an old one, so the reset in cleanup is what
    // keeps two environments from overlapping.
    void init() { m_env.reset(new TestEnv); }
    void cleanup() { m_env.reset(); }

    // Both ways of asking give one object, and the parents passed by the later calls are ignored.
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

    // The same rule from the other entrance: the free function may come first, and a later null
    // parent does not take the owner away.
    void createInstanceFirstMakesTheSingleton()
    {
        QObject owner;
        WCloudServer* a = createWCloudServerInstance(&owner);
        QCOMPARE(WCloudServer::shareInstance(nullptr), a);
        QCOMPARE(a->parent(), &owner);
        // Without this, owner would delete the instance as its child on leaving the scope, before
        // cleanup runs.
        a->setParent(nullptr);
    }

    // The signal has a default argument, so moc also registers a form without parameters. Invoking
    // that one by name must still deliver true to a spy connected to the full signal.
    void authorizedCompletedDefaultsToTrue()
    {
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QSignalSpy spy(server, &WCloudServer::onAuthorizedCompleted);
        QVERIFY(QMetaObject::invokeMethod(server, "onAuthorizedCompleted"));
        // The server lives in this thread, so invokeMethod emits directly and the spy has its
        // entry without an event loop.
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
        // The signature doubles as the row's name, so a failure says which entry it is about.
        for (const InterfaceRow& r : interfaceRows())
            QTest::newRow(r.sig) << QByteArray(r.sig) << r.type << QByteArray(r.ret);
    }

    // Each row is there with its kind, return type and access: the program's
    // methods and the signals public, the workers' completions private slots.
    void metaObjectInterface()
    {
        QFETCH(QByteArray, signature);
        QFETCH(int, type);
        QFETCH(QByteArray, returnType);
        const QMetaObject& mo = WCloudServer::staticMetaObject;
        // Gives -1 for a signature that is not declared, which includes one whose parameter types
        // have changed.
        const int index = mo.indexOfMethod(signature.constData());
        QVERIFY2(index >= 0, signature.constData());
        const QMetaMethod method = mo.method(index);
        QCOMPARE(int(method.methodType()), type);
        // The table has no column for access, since it follows from the kind: a slot made public
        // fails here.
        QCOMPARE(method.access(), type == QMetaMethod::Slot ? QMetaMethod::Private : QMetaMethod::Public);
        QCOMPARE(QByteArray(method.typeName()), returnType);
    }

    // The methods and slots are the table's, none more, in the table's order
    // (the header's declaration order; QML and queued calls see that order).
    void declarationOrder_data()
    {
        // moc numbers signals first, then slots, then invokable methods, so order can only be
        // compared within one kind. Signals have no row here.
        QTest::addColumn<int>("type");
        QTest::newRow("methods") << int(QMetaMethod::Method);
        QTest::newRow("slots") << int(QMetaMethod::Slot);
    }

    void declarationOrder()
    {
        QFETCH(int, type);
        QList<QByteArray> expected;
        for (const InterfaceRow& r : interfaceRows()) {
            if (r.type == type)
                expected << QByteArray(r.sig);
        }
        QList<QByteArray> declared;
        const QMetaObject& mo = WCloudServer::staticMetaObject;
        // Starting at methodOffset leaves out what QObject declares; otherwise its deleteLater
        // would turn up among the slots.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            if (mo.method(i).methodType() == type)
                declared << mo.method(i).methodSignature();
        }
        // Comparing whole lists catches a missing entry, an extra one and a swapped pair alike.
        QCOMPARE(declared, expected);
    }

    // The engine is deliberately not started here: a message sent that early must not even create
    // the file.
    void spdlogMsgBeforeInitializationWritesNothing()
    {
        WCloudServer::shareInstance(nullptr)->spdlog_msg("nothing to see");
        QVERIFY(!QFile::exists(m_env->logPath()));
    }

    // The newline with its tab and the run of three blanks each become one space. Matching from
    // the bracket that closes the time to the line end shows that nothing else is added.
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
