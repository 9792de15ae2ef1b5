// Program start-up: environment, QML registrations in order, context properties.
#include "AppStartup.h"
#include "TestEnv.h"

#include "Tessora.h"
#include "WCloudServer.h"
#include "qmltypes/RostTextStyle.h"
#include "qmltypes/UrlHelper.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

// Runs the program's QML registration once on a bare engine and then checks the result from both
// sides. Some tests look from C++ at the registration log and the context properties. Others hand
// small QML snippets to create(), which compiles them on the shared engine, and inspect the object
// or the error that comes back. initTestCase() has to come first, because the remaining tests rely
// on its engine and registrations. No window and no real QML file of the program is involved.
class TstUiStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void environment();
    void registrationsInOrder();
    void singletonsFromQml_data();
    void singletonsFromQml();
    void creatableTypes_data();
    void creatableTypes();
    void uncreatableTypes_data();
    void uncreatableTypes();
    void contextStrings_data();
    void contextStrings();
    void contextModels_data();
    void contextModels();
    void searchListIsItsOwnModel();
    void urlHelperFromQml();

private:
    // Returns null when the snippet does not compile or cannot be created, with the reason in
    // error if that is given. The caller owns the object, so the tests put it into a
    // QScopedPointer.
    QObject* create(const QByteArray& qml, QString* error = nullptr);

    TestEnv* m_env = nullptr;
    // A child of the test object, which deletes it. Its root context holds the properties that the
    // context tests read.
    QQmlEngine* m_engine = nullptr;
};

void TstUiStartup::initTestCase()
{
    // Set up before the registration, so the objects created there already find the test's own
    // folders. urlHelperFromQml() relies on this when it expects the log folder under dataDir().
    m_env = new TestEnv();
    m_engine = new QQmlEngine(this);
    AppStartup::registerQmlTypesAndContext(m_engine);
}

QObject* TstUiStartup::create(const QByteArray& qml, QString* error)
{
    // Keeps counting across all tests, so each snippet gets a URL of its own, such as
    // memory:/probe3.qml, and an error message tells which one it came from.
    static int serial = 0;
    QQmlComponent component(m_engine);
    component.setData(qml, QUrl(QStringLiteral("memory:/probe%1.qml").arg(++serial)));
    // The first use of a module may finish compiling from the event loop.
    for (int i = 0; i < 50 && component.isLoading(); ++i)
        QTest::qWait(100);
    // After at most 50 waits of 100 ms a component that is still loading counts as failed and
    // gives null.
    QObject* object = component.isReady() ? component.create() : nullptr;
    // Read after create(), so that errors raised while creating the object are included along with
    // those from compiling.
    if (error)
        *error = component.errorString();
    return object;
}

void TstUiStartup::environment()
{
    // Both variables start with other values, so the test also shows that setStartupEnvironment()
    // overwrites what is already set.
    qputenv("QML_DISABLE_OPTIMIZER", "0");
    qputenv("QT_LOGGING_RULES", "");
    AppStartup::setStartupEnvironment();
    // The blank before the digit is part of the value.
    QCOMPARE(qgetenv("QML_DISABLE_OPTIMIZER"), QByteArray(" 1"));
    QCOMPARE(qgetenv("QT_LOGGING_RULES"), QByteArray("qt.network.monitor=false"));
}

void TstUiStartup::registrationsInOrder()
{
    // Entries have the form module/type. The lists are compared in order and in length, so a new
    // registration has to be added here at its exact position.
    const QStringList table = {
        "com.vorlane.listmodel/AccountListModel", "com.vorlane.listmodel/ContactsListModel",
        "com.vorlane.listmodel/ContactInfoModel", "com.vorlane.listmodel/RostLabelListModel",
        "com.vorlane.listmodel/RostContactsGroupModel", "com.vorlane.data/ContactData",
        "RostSystemActions/RostSystemActions", "RoundedImage/RoundedImage", "FileHelper/FileHelper",
        "RostEnums/RostEnums", "Clipboard/ClipboardHelper", "com.vorlane.style/RostTextStyle",
        "UrlHelper/UrlHelper", "CloudServer/RostCloudServer", "Tessora/RostTessora",
    };
    QCOMPARE(AppStartup::registrationLog(), table);
}

// Each snippet reads its singleton twice, into a and b. The second column selects the C++ object
// that both are compared with.
void TstUiStartup::singletonsFromQml_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("which");
    QTest::newRow("engine") << QByteArray("import QtQml 2.15; import CloudServer 1.0; QtObject { property var a: RostCloudServer; property var b: RostCloudServer }") << "engine";
    QTest::newRow("text style") << QByteArray("import QtQml 2.15; import com.vorlane.style 1.0; QtObject { property var a: RostTextStyle; property var b: RostTextStyle }") << "style";
    QTest::newRow("update library") << QByteArray("import QtQml 2.15; import Tessora 1.0; QtObject { property var a: RostTessora; property var b: RostTessora }") << "tessora";
    QTest::newRow("url helper") << QByteArray("import QtQml 2.15; import UrlHelper 1.0; QtObject { property var a: UrlHelper; property var b: UrlHelper }") << "urls";
}

void TstUiStartup::singletonsFromQml()
{
    QFETCH(QByteArray, qml);
    QFETCH(QString, which);
    QString error;
    QScopedPointer<QObject> first(create(qml, &error));
    QVERIFY2(first, qPrintable(error));
    // A second, separately compiled component from the same source, to show that the instance is
    // shared by the engine and not made per component.
    QScopedPointer<QObject> second(create(qml, &error));
    QVERIFY2(second, qPrintable(error));

    // Three of the singletons have a C++ accessor to compare with. For the update library the
    // object seen by the first snippet serves as reference, so there the second snippet and the
    // class name carry the check.
    QObject* expected = nullptr;
    if (which == "engine")
        expected = WCloudServer::shareInstance(nullptr);
    else if (which == "style")
        expected = RostTextStyle::sharedInstance();
    else if (which == "urls")
        expected = UrlHelper::sharedInstance();
    else
        expected = first->property("a").value<QObject*>();
    QVERIFY(expected);
    QCOMPARE(first->property("a").value<QObject*>(), expected);
    QCOMPARE(second->property("b").value<QObject*>(), expected);
    if (which == "tessora")
        QCOMPARE(expected->metaObject()->className(), "Tessora");
    // The program owns the singletons: the QML engine must never delete them.
    QCOMPARE(QQmlEngine::objectOwnership(expected), QQmlEngine::CppOwnership);
}

void TstUiStartup::creatableTypes_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("system actions") << QByteArray("import RostSystemActions 1.0; RostSystemActions {}") << QByteArray("RostSystemActions");
    QTest::newRow("rounded image") << QByteArray("import RoundedImage 1.0; RoundedImage {}") << QByteArray("RoundedImage");
    QTest::newRow("file helper") << QByteArray("import FileHelper 1.0; FileHelper {}") << QByteArray("FileHelper");
    QTest::newRow("clipboard") << QByteArray("import Clipboard 1.0; ClipboardHelper {}") << QByteArray("ClipboardHelper");
    QTest::newRow("contact data") << QByteArray("import com.vorlane.data 1.0; ContactData {}") << QByteArray("ContactData");
}

void TstUiStartup::creatableTypes()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArray, className);
    QString error;
    QScopedPointer<QObject> object(create(qml, &error));
    QVERIFY2(object, qPrintable(error));
    // inherits() accepts subclasses too, which matters because QML may wrap a registered type in a
    // class derived from it.
    QVERIFY(object->inherits(className.constData()));
}

// These types are registered so that QML knows their names, but a snippet that tries to create one
// must fail.
void TstUiStartup::uncreatableTypes_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("registration");
    const struct
    {
        const char* uri;
        const char* name;
    } models[] = { { "com.vorlane.listmodel", "AccountListModel" }, { "com.vorlane.listmodel", "ContactsListModel" },
                   { "com.vorlane.listmodel", "ContactInfoModel" }, { "com.vorlane.listmodel", "RostLabelListModel" },
                   { "com.vorlane.listmodel", "RostContactsGroupModel" } };
    for (const auto& m : models) {
        // For the first entry this gives "import com.vorlane.listmodel 1.0; AccountListModel {}"
        // and the log entry "com.vorlane.listmodel/AccountListModel".
        QTest::newRow(m.name) << QByteArray("import ") + m.uri + " 1.0; " + m.name + " {}"
                              << QString("%1/%2").arg(m.uri, m.name);
    }
    QTest::newRow("RostEnums") << QByteArray("import RostEnums 1.0; RostEnums {}") << QString("RostEnums/RostEnums");
}

void TstUiStartup::uncreatableTypes()
{
    QFETCH(QByteArray, qml);
    QFETCH(QString, registration);
    // Comes first because an unknown type cannot be created either. Without this check a missing
    // registration could look like a refused creation.
    QVERIFY2(AppStartup::registrationLog().contains(registration), qPrintable(registration + " is not registered"));
    QString error;
    QScopedPointer<QObject> object(create(qml, &error));
    QVERIFY(!object);
    // The word tells the deliberate refusal apart from a failed import or a syntax error.
    QVERIFY2(error.contains("interface"), qPrintable(error));
}

void TstUiStartup::contextStrings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("version") << "APP_VERSION" << ROSTELLA_VERSION;
    QTest::newRow("product") << "APP_PRODUCT_NAME" << "Vorlane Rostella";
    // The four help links come from the configuration; without one they are empty.
    QTest::newRow("guide") << "APP_GUIDE_LINK" << "";
    QTest::newRow("faq") << "APP_FAQ_LINK" << "";
    QTest::newRow("product link") << "APP_PRODUCT_LINK" << "";
    QTest::newRow("support") << "APP_SUPPORT_LINK" << "";
}

void TstUiStartup::contextStrings()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    const QVariant v = m_engine->rootContext()->contextProperty(name);
    // A property that was never set gives an invalid variant, while one set to an empty string is
    // valid.
    QVERIFY2(v.isValid(), qPrintable(name));
    QCOMPARE(v.userType(), int(QMetaType::QString));
    // The text of the links depends on the configuration, so for them only presence and type are
    // checked and the value column goes unused.
    if (!name.endsWith("_LINK"))
        QCOMPARE(v.toString(), value);
}

void TstUiStartup::contextModels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("accounts") << "accountListModel" << QByteArray("AccountListModel");
    QTest::newRow("contacts") << "contactsListModel" << QByteArray("ContactsListModel");
    // The same class as the row above, but a separate object, which searchListIsItsOwnModel()
    // confirms.
    QTest::newRow("search") << "searchBoxList" << QByteArray("ContactsListModel");
    QTest::newRow("labels") << "labelsListModel" << QByteArray("RostLabelListModel");
    // QML finds context properties by their exact text, so this has to match the published name
    // letter for letter.
    QTest::newRow("detail") << "contacInfoModel" << QByteArray("ContactInfoModel");
    QTest::newRow("groups") << "contactsGroupModel" << QByteArray("RostContactsGroupModel");
}

void TstUiStartup::contextModels()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    const QVariant v = m_engine->rootContext()->contextProperty(name);
    QVERIFY2(v.isValid(), qPrintable(name + " is not published"));
    QObject* model = v.value<QObject*>();
    QVERIFY2(model, qPrintable(name + " is published empty"));
    QCOMPARE(model->metaObject()->className(), className.constData());
    // Without a parent and with C++ ownership, neither a parent object nor the QML engine will
    // delete the model.
    QVERIFY(!model->parent());
    QCOMPARE(QQmlEngine::objectOwnership(model), QQmlEngine::CppOwnership);
}

void TstUiStartup::searchListIsItsOwnModel()
{
    QObject* list = m_engine->rootContext()->contextProperty("contactsListModel").value<QObject*>();
    QObject* search = m_engine->rootContext()->contextProperty("searchBoxList").value<QObject*>();
    QVERIFY(list && search);
    QVERIFY(list != search);
    auto* listModel = qobject_cast<QAbstractItemModel*>(list);
    auto* searchModel = qobject_cast<QAbstractItemModel*>(search);
    QVERIFY(listModel && searchModel);
    // Filling the suggestions leaves the contact list alone.
    QSignalSpy listReset(listModel, &QAbstractItemModel::modelReset);
    // Called by name, so the argument types have to match the method's signature exactly. Both
    // objects live in this thread, so the call has finished when the signal count is read.
    QMetaObject::invokeMethod(search, "updateContactsList", Q_ARG(QVariant, QVariant(QStringLiteral("bob"))),
                              Q_ARG(int, 5));
    QCOMPARE(listReset.count(), 0);
}

// QML hands the helper url values and strings alike.
void TstUiStartup::urlHelperFromQml()
{
    QString error;
    // The property named picked has the type url and therefore reaches toLocalFile() as a QUrl,
    // while the literals arrive as strings. Its %20 and %23 must come back as a blank and a "#".
    QScopedPointer<QObject> object(create(
        "import QtQml 2.15; import UrlHelper 1.0; QtObject {"
        " property url picked: \"file:///tmp/a%20b%23c.csv\";"
        " property string fromUrl: UrlHelper.toLocalFile(picked);"
        " property string fromText: UrlHelper.toLocalFile(\"file:///tmp/a%20b.csv\");"
        " property string plainPath: UrlHelper.toLocalFile(\"/tmp/a b.csv\");"
        " property string web: UrlHelper.toLocalFile(\"https://h/x.csv\");"
        " property url back: UrlHelper.fromLocalFile(\"/tmp/a b#c.csv\");"
        " property bool download: UrlHelper.isWebAddress(\"http://h/x\", true);"
        " property bool help: UrlHelper.isWebAddress(\"http://h/x\", false);"
        " property string logs: UrlHelper.appDataLogFolder() }",
        &error));
    QVERIFY2(object, qPrintable(error));
    QCOMPARE(object->property("fromUrl").toString(), QString("/tmp/a b#c.csv"));
    QCOMPARE(object->property("fromText").toString(), QString("/tmp/a b.csv"));
    QCOMPARE(object->property("plainPath").toString(), QString("/tmp/a b.csv"));
    // A web address has no local path, which QML sees as an empty string.
    QCOMPARE(object->property("web").toString(), QString());
    QCOMPARE(object->property("back").toUrl(), QUrl::fromLocalFile("/tmp/a b#c.csv"));
    // The same http address is refused when https is demanded and accepted in the next check, so
    // the second argument gets through from QML.
    QCOMPARE(object->property("download").toBool(), false);
    QCOMPARE(object->property("help").toBool(), true);
    QCOMPARE(object->property("logs").toString(), m_env->dataDir() + "/Log");
}

QTEST_MAIN(TstUiStartup)
#include "tst_ui_startup.moc"
