#include "AppStartup.h"

#include "EngineInfo.h"
#include "FluentUI.h"
#include "Tessora.h"
#include "WCloudServer.h"

#include "qmltypes/ClipboardHelper.h"
#include "qmltypes/FileHelper.h"
#include "qmltypes/FirstFrame.h"
#include "qmltypes/RostSystemActions.h"
#include "qmltypes/RostTextStyle.h"
#include "qmltypes/RoundedImage.h"
#include "qmltypes/UrlHelper.h"

#include "models/AccountListModel.h"
#include "models/AccountManage.h"
#include "models/ContactData.h"
#include "models/ContactInfoModel.h"
#include "models/ContactsListModel.h"
#include "models/ContactsManage.h"
#include "models/RostAccountLabelsManage.h"
#include "models/RostContactsGroupManage.h"
#include "models/RostContactsGroupModel.h"
#include "models/RostEnums.h"
#include "models/RostLabelListModel.h"

#include "platform/SingleInstance.h"

#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml>

#include <type_traits>

namespace AppStartup {

namespace {
const char* const kUncreatableReason = "interface";

QStringList g_registrations;

void logRegistration(int typeId, const char* uri, const char* name)
{
    if (typeId >= 0)
        g_registrations << QStringLiteral("%1/%2").arg(QLatin1String(uri), QLatin1String(name));
    else
        qWarning() << "QML registration failed:" << uri << name;
}

template <typename T>
void registerUncreatable(const char* uri, const char* name)
{
    logRegistration(qmlRegisterUncreatableType<T>(uri, 1, 0, name, QString::fromLatin1(kUncreatableReason)), uri,
                    name);
}

template <typename T>
void registerCreatable(const char* uri, const char* name)
{
    logRegistration(qmlRegisterType<T>(uri, 1, 0, name), uri, name);
}

// Enumerations only: a gadget goes in through its meta-object, an object type as such.
template <typename T>
void registerEnumerations(const char* uri, const char* name)
{
    if constexpr (std::is_base_of_v<QObject, T>)
        registerUncreatable<T>(uri, name);
    else
        logRegistration(qmlRegisterUncreatableMetaObject(T::staticMetaObject, uri, 1, 0, name,
                                                         QString::fromLatin1(kUncreatableReason)),
                        uri, name);
}

QObject* cloudServerProvider(QQmlEngine*, QJSEngine*)
{
    WCloudServer* server = WCloudServer::shareInstance(nullptr);
    QQmlEngine::setObjectOwnership(server, QQmlEngine::CppOwnership);
    return server;
}

// The update library's entry points, whichever form this build of it has.
template <typename T, typename = void>
struct HasGInstance : std::false_type
{
};
template <typename T>
struct HasGInstance<T, std::void_t<decltype(T::gInstance())>> : std::true_type
{
};
template <typename T, typename = void>
struct HasInitApp : std::false_type
{
};
template <typename T>
struct HasInitApp<T, std::void_t<decltype(std::declval<T&>().TessoraInitApp(QString(), QString(), QString()))>>
    : std::true_type
{
};

template <typename T>
T* updateLibraryInstance()
{
    if constexpr (HasGInstance<T>::value) {
        return T::gInstance();
    } else {
        static T* instance = new T();
        return instance;
    }
}

template <typename T>
void initUpdateLibrary(T* object)
{
    if constexpr (HasInitApp<T>::value)
        object->TessoraInitApp(kProductId, QString::fromLatin1(kAppVersion), QString());
    else
        qWarning() << "update library has no initialisation in this build";
}

QObject* tessoraProvider(QQmlEngine*, QJSEngine*)
{
    QObject* tessora = updateLibraryInstance<Tessora>();
    QQmlEngine::setObjectOwnership(tessora, QQmlEngine::CppOwnership);
    return tessora;
}

void publish(QQmlContext* context, const char* name, QObject* object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    context->setContextProperty(QString::fromLatin1(name), object);
}
} // namespace

void setStartupEnvironment()
{
    // The leading blank is deliberate: it is the value the QML engine has always run with.
    qputenv("QML_DISABLE_OPTIMIZER", " 1");
    qputenv("QT_LOGGING_RULES", "qt.network.monitor=false");
}

void registerQmlTypesAndContext(QQmlEngine* engine)
{
    // 1-5: list models, created only by the program.
    registerUncreatable<AccountListModel>("com.vorlane.listmodel", "AccountListModel");
    registerUncreatable<ContactsListModel>("com.vorlane.listmodel", "ContactsListModel");
    registerUncreatable<ContactInfoModel>("com.vorlane.listmodel", "ContactInfoModel");
    registerUncreatable<RostLabelListModel>("com.vorlane.listmodel", "RostLabelListModel");
    registerUncreatable<RostContactsGroupModel>("com.vorlane.listmodel", "RostContactsGroupModel");
    // 6
    registerCreatable<ContactData>("com.vorlane.data", "ContactData");
    // 7-9
    registerCreatable<RostSystemActions>("RostSystemActions", "RostSystemActions");
    registerCreatable<RoundedImage>("RoundedImage", "RoundedImage");
    registerCreatable<FileHelper>("FileHelper", "FileHelper");
    // 10
    registerEnumerations<RostEnums>("RostEnums", "RostEnums");
    // 11-14
    registerCreatable<ClipboardHelper>("Clipboard", "ClipboardHelper");
    logRegistration(qmlRegisterSingletonType<RostTextStyle>("com.vorlane.style", 1, 0, "RostTextStyle",
                                                            &RostTextStyle::instance),
                    "com.vorlane.style", "RostTextStyle");
    logRegistration(qmlRegisterSingletonType<UrlHelper>("UrlHelper", 1, 0, "UrlHelper", &UrlHelper::instance),
                    "UrlHelper", "UrlHelper");
    logRegistration(qmlRegisterSingletonType<WCloudServer>("CloudServer", 1, 0, "RostCloudServer",
                                                           &cloudServerProvider),
                    "CloudServer", "RostCloudServer");

    // The engine: log, database, workers. Start-up goes on whatever it returns;
    // the engine logs its own failures. The models are given it.
    WCloudServer* server = WCloudServer::shareInstance(nullptr);
    server->initialization();

    // 15 and the update library's start.
    logRegistration(qmlRegisterSingletonType<Tessora>("Tessora", 1, 0, "RostTessora", &tessoraProvider), "Tessora",
                    "RostTessora");
    initUpdateLibrary(updateLibraryInstance<Tessora>());

    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("APP_VERSION"), QString::fromLatin1(kAppVersion));
    context->setContextProperty(QStringLiteral("APP_PRODUCT_NAME"), QString::fromLatin1(kProductName));
    context->setContextProperty(QStringLiteral("APP_GUIDE_LINK"), kAppGuideLink);
    context->setContextProperty(QStringLiteral("APP_FAQ_LINK"), kAppFaqLink);
    context->setContextProperty(QStringLiteral("APP_PRODUCT_LINK"), kAppProductLink);
    context->setContextProperty(QStringLiteral("APP_SUPPORT_LINK"), kAppSupportLink);

    // The main window starts watching its frames; work it does not show waits for the first.
    auto* firstFrame = new FirstFrame(kFirstFrameFallbackMs, engine);
    publish(context, "firstFrame", firstFrame);
    // Models and their data sources live until the process ends.
    publish(context, "accountListModel", new AccountListModel(new AccountManage(server)));
    auto* contacts = new ContactsListModel(new ContactsManage(server));
    contacts->followFetches();
    contacts->showFirstPageFirst(kFirstPageRows, firstFrame);
    publish(context, "contactsListModel", contacts);
    auto* suggestions = new ContactsManage(server);
    suggestions->setPageRows(kSuggestionRows);
    publish(context, "searchBoxList", new ContactsListModel(suggestions));
    publish(context, "labelsListModel", new RostLabelListModel(new RostAccountLabelsManage(server)));
    publish(context, "contacInfoModel", new ContactInfoModel());
    publish(context, "contactsGroupModel", new RostContactsGroupModel(new RostContactsGroupManage(server)));
}

void afterFirstFrame(QQmlEngine* engine, std::function<void()> work)
{
    QObject* published = engine->rootContext()->contextProperty(QStringLiteral("firstFrame")).value<QObject*>();
    auto* frame = qobject_cast<FirstFrame*>(published);
    if (frame)
        frame->whenShown(std::move(work));
    else
        work();
}

QStringList registrationLog()
{
    return g_registrations;
}

void closeWindows()
{
    // Left to the engine's destructor, the windows' items would lose their parents
    // after the contexts were gone, and every binding on a parent would fail noisily.
    // Deleting one window deletes the windows it owns: those are skipped.
    QList<QPointer<QWindow>> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        windows << window;
    for (const QPointer<QWindow>& window : windows) {
        if (qobject_cast<QQuickWindow*>(window.data()))
            delete window.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// The window that tells the user why the program cannot start.
void showStartupProblem(QQmlApplicationEngine& engine, const QString& problem)
{
    engine.rootContext()->setContextProperty(QStringLiteral("startupProblem"), problem);
    engine.loadData(QByteArrayLiteral(R"(import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
Window {
    objectName: "startupProblemWindow"; visible: true; width: 520; height: 240
    title: "Vorlane Rostella"
    ColumnLayout {
        anchors.fill: parent; anchors.margins: 20; spacing: 16
        Label {
            objectName: "startupProblemText"; text: startupProblem; textFormat: Text.PlainText
            wrapMode: Text.Wrap; Layout.fillWidth: true; Layout.fillHeight: true
        }
        Button { text: qsTr("Close"); Layout.alignment: Qt.AlignRight; onClicked: Qt.quit() }
    }
})"));
}

// Every page of the database is read on another thread once the window is on
// screen (not while it loads and draws, whose own reads it would slow on a cold
// disk); every write waits for that check. A file that failed it is told of in
// place of the main window, and `damaged` set.
void checkPagesAfterFirstFrame(QQmlApplicationEngine& engine, WCloudServer* server, bool& damaged)
{
    afterFirstFrame(&engine, [server, &engine, &damaged] {
        server->beginDatabaseCheck([&engine, &damaged](const QString& problem) {
            qWarning().noquote() << problem;
            damaged = true;
            closeWindows();
            showStartupProblem(engine, problem);
        });
    });
}

} // namespace

int run(int argc, char* argv[], const QUrl& rootUrl)
{
    // Qt's, QML's and the libraries' debug lines go to the log, and only when asked for.
    installMessageRouting();
    setStartupEnvironment();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QGuiApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/res/AppIcon.ico")));
    app.setOrganizationName(QStringLiteral("Vorlane"));

    // One program per profile: two engines on one database and one set of
    // accounts would lose or repeat changes. A later start brings the first
    // program's window to the front and ends.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    switch (instance.start()) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unreachable:
        qWarning().noquote() << kProductName << "already runs on this profile but does not answer; not starting "
                                                "a second copy.";
        return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Unguarded:
        break;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [] {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow* window : windows) {
            if (window->isVisible() && qobject_cast<QQuickWindow*>(window) && !window->transientParent())
                SingleInstance::bringToFront(window);
        }
    });

    QQmlApplicationEngine engine;
    registerQmlTypesAndContext(&engine);

    FluentUI::getInstance()->registerTypes(&engine);

    // Without its database the main window would show nothing: the user is
    // told instead which file is at fault and what to do, and the program ends.
    const auto endWithProblem = [&app, &engine](const QString& problem) {
        qWarning().noquote() << problem;
        closeWindows();
        showStartupProblem(engine, problem);
        app.exec();
        closeWindows();
        return 1;
    };
    WCloudServer* server = WCloudServer::shareInstance(nullptr);
    if (!server->databaseProblem().isEmpty())
        return endWithProblem(server->databaseProblem());

    const QUrl url = rootUrl;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [url](QObject* object, const QUrl& objectUrl) {
            if (!object && url == objectUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine.load(url);
    bool damaged = false;
    checkPagesAfterFirstFrame(engine, server, damaged);
    const int code = app.exec();
    closeWindows();
    return damaged ? 1 : code;
}

} // namespace AppStartup
