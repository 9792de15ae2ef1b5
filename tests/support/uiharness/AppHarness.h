#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class FakeCloud;
class QQmlApplicationEngine;
class QQuickItem;
class QImage;
class QQuickWindow;
class QNetworkAccessManager;
class QWindow;
class ScreenGrab;
class TestEnv;

// The whole program in the test's process, against the fake cloud services:
// private per-user folders, the engine pointed at the fakes through a
// configuration file, the browser replaced by a handler that follows a consent
// address through the fake sign-in pages and relay, and the real main window,
// driven by objectName. One harness per process (the engine is a singleton).
//
// Items are found by objectName in every top-level window; "a/b" finds b
// inside a. Waits run the event loop until a condition holds; none sleeps for
// a fixed time.
class AppHarness : public QObject
{
    Q_OBJECT

public:
    AppHarness();
    ~AppHarness() override;

    FakeCloud& fake();
    TestEnv& env();

    // Loads the program's root QML and waits for the main window on screen.
    // seedDatabase, when given, runs on a fresh copy of the template before.
    bool start(const std::function<bool(const QString& databasePath)>& seedDatabase = {});
    QQuickWindow* window() const;
    QQmlApplicationEngine* qmlEngine() const { return m_engine; }

    // ---- finding -----------------------------------------------------------
    // Visible matches first; nullptr when nothing matches.
    QObject* find(const QString& path) const;
    QQuickItem* item(const QString& path) const;
    QList<QObject*> findAll(const QString& name) const;
    QVariant property(const QString& path, const char* name) const;

    // ---- acting ------------------------------------------------------------
    // A left click in the middle of the item; false when it is missing,
    // hidden or disabled.
    bool click(const QString& path);
    bool click(QQuickItem* item);
    // Focuses the item, selects all it holds and types text with key events.
    bool typeInto(const QString& path, const QString& text);
    bool pressKey(const QString& path, int key);
    // The same with modifiers held (Ctrl+A, say).
    bool pressKey(const QString& path, int key, Qt::KeyboardModifiers modifiers);
    // A click with any button and modifiers, at `at` in the item's coordinates
    // (its middle when `at` is null); false when the item is missing, hidden or disabled.
    bool clickWith(const QString& path, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   const QPointF& at = QPointF());
    // Presses the left button at `from`, moves to `to` in `steps` moves and
    // releases there (item coordinates); false when the item is missing,
    // hidden or disabled.
    bool drag(const QString& path, const QPointF& from, const QPointF& to, int steps = 8);
    // Turns the mouse wheel over the middle of the item by `steps` notches
    // (negative: down, towards the end of a list).
    bool wheel(const QString& path, int steps);
    // Calls a QML function of the object with the given arguments.
    QVariant call(const QString& path, const char* function, const QVariantList& args = {});
    // Scrolls every Flickable around the item so that the item is in view
    // (a click reaches only what its scrolling parents show); false when missing.
    bool scrollIntoView(const QString& path);

    // ---- waiting -----------------------------------------------------------
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);
    bool waitForProperty(const QString& path, const char* name, const QVariant& value, int timeoutMs = 20000);
    bool waitForVisible(const QString& path, bool visible = true, int timeoutMs = 20000);
    // Waits until the window has painted n more frames.
    bool waitForFrames(int n = 2, int timeoutMs = 5000);

    // ---- what the user saw -------------------------------------------------
    // Info bar messages since the start (kind "success", "info", "warning", "error").
    QList<QPair<QString, QString>> messages() const { return m_messages; }
    bool waitForMessage(const QString& kind, const QString& text, int timeoutMs = 20000);
    // The detail line of the latest such message; a null string when there is none.
    QString messageDetail(const QString& kind, const QString& text) const;
    void clearMessages()
    {
        m_messages.clear();
        m_details.clear();
    }
    // The messages on screen now, oldest first (kind, text).
    QList<QPair<QString, QString>> shownMessages() const;

    // Everything the program wrote to Qt's message output (QML warnings included).
    QStringList consoleLines() const { return m_console; }
    void clearConsole() { m_console.clear(); }

    // ---- the browser -------------------------------------------------------
    // Every address handed to the desktop (web pages, files, mail, phone).
    QList<QUrl> openedUrls() const { return m_opened; }
    void clearOpenedUrls() { m_opened.clear(); }
    // Whether consent pages are followed through the fake relay (default) or
    // left open as if the user never came back.
    void setFollowConsent(bool follow) { m_followConsent = follow; }
    int consentPagesFollowed() const { return m_consentsFollowed; }

    // The mail-exchanger look-up program the engine runs for unknown domains:
    // a shell script body, put first on PATH (default: prints nothing).
    void setMailLookupScript(const QString& body);

    // ---- screenshots and the layout check -----------------------------------
    // Saves the window at each width as <dir>/<flow>-<width>.png, where dir is
    // ROSTELLA_SCREENSHOT_DIR (else ./screenshots), and restores its size.
    bool screenshots(const QString& flow, const QList<int>& widths = {1600, 900, 700});
    // The layout check (LayoutCheck.h) of what is shown now, with the main
    // window at each of the widths (its height kept) and every other window of
    // the program as it is; before any resize, the paint check of the main
    // window at its present size (paintFaults). Saves the main window at each width
    // where it finds a fault (at every width when picturesAsked()) as
    // <dir>/<step>-<width>.png (and a window at fault as <dir>/<step>-<name>.png)
    // and returns the faults, each naming the width; the window gets its size back.
    QStringList layoutFaults(const QString& step, const QList<int>& widths = layoutWidths());
    // The same as a test's condition: false, with the faults printed, when there is one.
    bool checkScreen(const QString& step, const QList<int>& widths = layoutWidths());
    static QList<int> layoutWidths() { return {700, 900, 1280, 1600}; }
    // Paint left over from earlier frames: what the main window shows on the
    // screen now, against the same window once every pixel is drawn again (a
    // change of its size forces that). What changes by itself between two
    // frames is an animation and not compared. Each fault names the region that
    // differs and the items there; the two pictures are saved as
    // <dir>/<step>-leftover-{shown,fresh}.png.
    QStringList paintFaults(const QString& step);
    // What the screen shows of the window (the main window when none) now, as RGB32.
    QImage shownOnScreen(QWindow* window = nullptr);
    // A picture of the given window (the main window when none), saved as
    // <dir>/<name>.png when picturesAsked(); false when it cannot be taken. Of
    // the main window, the paint check instead, which makes it false (with the
    // faults printed) when paint was left over.
    bool screenshot(const QString& name, QQuickWindow* of = nullptr);

    // Closes the main window with the title bar's close button, then tears the
    // program down the way the real one ends; returns the console lines written
    // from the click on.
    QStringList closeWithButton();

    static QString screenshotDir();
    // Whether the pictures of every step and screenshot are saved
    // (ROSTELLA_PICTURES=1), not only those of a fault.
    static bool picturesAsked();


signals:
    // Each info bar message as it is shown.
    void messageShown(const QString& kind, const QString& text);

public slots:
    void openUrl(const QUrl& url);

private slots:
    void recordMessage(const QString& kind, const QString& text, const QString& detail);

private:
    // The layout check of the window, run once the scene about to be drawn is
    // laid out (its positioners polished), with no event handled in between.
    QStringList settledLayoutFaults(QQuickWindow* window);
    bool savePicture(const QString& name, QQuickWindow* of = nullptr);
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    bool isConsentPage(const QUrl& url) const;

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    std::unique_ptr<ScreenGrab> m_screenGrab; // made by the first look at the screen
    QQmlApplicationEngine* m_engine = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QQuickWindow> m_window;
    QList<QPair<QString, QString>> m_messages;
    QStringList m_details;   // one per message, in the same order
    QStringList m_console;
    QList<QUrl> m_opened;
    bool m_followConsent = true;
    int m_consentsFollowed = 0;
    QString m_binDir;
    QByteArray m_savedPath;
};

// A test main for harness tests: the program's environment and application object.
#define ROSTELLA_HARNESS_MAIN(TestClass)                                                                             \
    int main(int argc, char* argv[])                                                                                  \
    {                                                                                                                 \
        AppStartup::setStartupEnvironment();                                                                          \
        QGuiApplication app(argc, argv);                                                                              \
        app.setOrganizationName(QStringLiteral("Vorlane"));                                                           \
        TestClass test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                       \
    }
