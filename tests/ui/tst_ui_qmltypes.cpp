// The QML utility types: desktop hand-offs, pictures, files, clipboard, text
// style, URLs and paths.
#include "TestEnv.h"

#include "WCloudServer.h"
#include "qmltypes/ClipboardHelper.h"
#include "qmltypes/FileHelper.h"
#include "qmltypes/FirstFrame.h"
#include "qmltypes/RostSystemActions.h"
#include "qmltypes/RostTextStyle.h"
#include "qmltypes/RoundedImage.h"
#include "qmltypes/UrlHelper.h"

#include <QDesktopServices>
#include <QPainter>
#include <QQuickWindow>
#include <QUrlQuery>
#include <QTextLayout>
#include <QtTest>

// Receives every URL the code under test hands to the desktop.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // Filled in the order of the hand-offs. init() empties it before each data row, so a size of 1
    // means one hand-off in the current row.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by the name "open" with a single QUrl argument, so it has to
    // stay a slot with this name and signature. A rename would still compile, and the URLs would
    // no longer arrive.
    void open(const QUrl& url) { urls << url; }
};

// Drives the QML helper types directly from C++, without loading any QML, and checks what they
// hand out. Anything meant for the desktop goes through QDesktopServices, where initTestCase() has
// put m_sink in place of the real handlers, so a test calls a helper and then reads m_sink.urls.
// Files and pictures are created under the root folder of m_env, which also supplies the log text.
// The methods ending in _data fill the rows for the test of the same name, and init() runs before
// each row to empty the sink.
class TstUiQmlTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sendEmail_data();
    void sendEmail();
    void dialPhoneNumber_data();
    void dialPhoneNumber();

    void storedSource_data();
    void storedSource();
    void sourceChanges();
    void asyncLoad_data();
    void asyncLoad();
    void paintStretchesIntoEllipse();

    void fileExists_data();
    void fileExists();
    void revealMissingFileLogs();
    void revealExistingFileOpensItsFolder();

    void clipboardRoundTrip();
    void textStyleFonts_data();
    void textStyleFonts();
    void textStyleSetters();
    void isolatedText_data();
    void isolatedText();

    void urlToLocalFile_data();
    void urlToLocalFile();
    void pathRoundTrip_data();
    void pathRoundTrip();
    void webAddress_data();
    void webAddress();
    void logFolderIsTheEngines();
    void downloadFolder_data();
    void downloadFolder();
    void firstFrame_data();
    void firstFrame();

private:
    // Returns the full path of the saved picture, or an empty string when saving fails. Writing
    // the same name again replaces the earlier picture.
    QString writePicture(const QString& name, const QSize& size);

    // Created in initTestCase() and deleted in cleanupTestCase(). The tests in between use its
    // root folder and its log without a null check.
    TestEnv* m_env = nullptr;
    // A member rather than a local, because the URL handlers point at it from initTestCase() until
    // cleanupTestCase() removes them.
    UrlSink m_sink;
};

void TstUiQmlTypes::initTestCase()
{
    // No session bus: the file manager hand-off takes its fallback path, every time.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Comes after the variable is cleared, so whatever the environment and the engine start
    // already sees no session bus.
    m_env = new TestEnv();
    QVERIFY(m_env->startEngine());
    for (const char* scheme : { "mailto", "tel", "http", "https", "file" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_sink, "open");
}

// Qt Test calls this before each data row, not just once per test function. Without it the second
// row of sendEmail() would find two URLs and fail its size check.
void TstUiQmlTypes::init()
{
    m_sink.urls.clear();
}

void TstUiQmlTypes::cleanupTestCase()
{
    // The same five schemes as in initTestCase(). A scheme added there has to be added here, or
    // its handler stays registered on m_sink.
    for (const char* scheme : { "mailto", "tel", "http", "https", "file" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    delete m_env;
}

// The path column is what must remain before the "?" of the mailto URL.
void TstUiQmlTypes::sendEmail_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("path");
    QTest::newRow("one address") << "a@b.c" << "a@b.c";
    // The semicolon stays in the path, so two receivers share one hand-off and are not split into
    // two messages.
    QTest::newRow("two addresses, one URL") << "a@b.c;d@e.f" << "a@b.c;d@e.f";
    // Text after "?" cannot add headers or attachments: the query is replaced whole.
    QTest::newRow("query in the receiver") << "a@b.c?attach=/etc/passwd&cc=x@y.z" << "a@b.c";
    QTest::newRow("fragment in the receiver") << "a@b.c#x" << "a@b.c";
}

void TstUiQmlTypes::sendEmail()
{
    QFETCH(QString, receiver);
    QFETCH(QString, path);
    RostSystemActions actions;
    actions.sendEmail(receiver);
    // Checked before first() is called, since first() needs a list that is not empty. There is no
    // waiting here: the URL must have arrived by the time sendEmail() returns.
    QCOMPARE(m_sink.urls.size(), 1);
    const QUrl url = m_sink.urls.first();
    QCOMPARE(url.scheme(), QString("mailto"));
    QCOMPARE(url.path(), path);
    const QUrlQuery query(url);
    // Exactly two items, subject and body, so for the third row neither "attach" nor "cc" can have
    // survived.
    QCOMPARE(query.queryItems().size(), 2);
    QVERIFY(query.hasQueryItem("subject"));
    QVERIFY(query.hasQueryItem("body"));
    // queryItemValue() also gives an empty string for an item that is absent, so the two
    // hasQueryItem() checks above are what prove that the items are there.
    QCOMPARE(query.queryItemValue("subject"), QString());
    QCOMPARE(query.queryItemValue("body"), QString());
    QVERIFY(!url.hasFragment());
}

// The expected text is a prefix that covers just the start of the number. How blanks, "#" or "/"
// are written further on in the URL is left open.
void TstUiQmlTypes::dialPhoneNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expectedPrefix");
    QTest::newRow("plain") << "+1 555 0100" << "tel:+1";
    QTest::newRow("service code") << "123#31#" << "tel:123";
    // Text that starts with a scheme of its own must still end up behind "tel:", and so must the
    // "www" text in the next row.
    QTest::newRow("looks like a web address") << "http://127.0.0.1:9/x" << "tel:http";
    QTest::newRow("www") << "www.example.org" << "tel:www";
}

void TstUiQmlTypes::dialPhoneNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, expectedPrefix);
    RostSystemActions actions;
    actions.dialPhoneNumber(number);
    // Whatever the text, only a tel: address leaves the program.
    QCOMPARE(m_sink.urls.size(), 1);
    QCOMPARE(m_sink.urls.first().scheme(), QString("tel"));
    QVERIFY2(m_sink.urls.first().toString().startsWith(expectedPrefix), qPrintable(m_sink.urls.first().toString()));
}

// The value column is what QML passes in, the stored column what source() must return. Resource
// URLs become ":/" paths, file URLs become decoded local paths, and plain paths stay as they are.
void TstUiQmlTypes::storedSource_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::newRow("resource URL") << "qrc:/res/0.png" << ":/res/0.png";
    QTest::newRow("resource path") << ":/res/0.png" << ":/res/0.png";
    QTest::newRow("file URL") << "file:///home/u/cache/12.png" << "/home/u/cache/12.png";
    // The "qrc" here is part of a folder name. Code that looked for "qrc" anywhere in the text,
    // instead of at the scheme, would spoil this path and the one in the next row.
    QTest::newRow("qrc inside a folder name") << "file:///home/u/qrcfiles/a.png" << "/home/u/qrcfiles/a.png";
    QTest::newRow("qrc inside a plain path") << "/tmp/myqrc/qrc.png" << "/tmp/myqrc/qrc.png";
    QTest::newRow("escaped blank") << "file:///tmp/a%20b.png" << "/tmp/a b.png";
    QTest::newRow("plain path keeps its slash") << "/home/u/a.png" << "/home/u/a.png";
}

// The test creates none of these files, so source() has to report the stored text whether or not a
// picture can be read from it.
void TstUiQmlTypes::storedSource()
{
    QFETCH(QString, value);
    QFETCH(QString, stored);
    RoundedImage image;
    image.setSource(value);
    QCOMPARE(image.source(), stored);
}

// The new value is compared as it was passed in, before conversion. A handler of sourceChanged can
// therefore run although source() still returns the same text as before.
void TstUiQmlTypes::sourceChanges()
{
    RoundedImage image;
    QSignalSpy changed(&image, &RoundedImage::sourceChanged);
    image.setSource("qrc:/res/0.png");
    QCOMPARE(changed.count(), 1);
    image.setSource(""); // ignored: the source stays
    QCOMPARE(changed.count(), 1);
    QCOMPARE(image.source(), QString(":/res/0.png"));
    image.setSource(":/res/0.png"); // the stored text itself: no change
    QCOMPARE(changed.count(), 1);
    image.setSource("qrc:/res/0.png"); // the URL differs from the stored text: a change
    QCOMPARE(changed.count(), 2);
}

QString TstUiQmlTypes::writePicture(const QString& name, const QSize& size)
{
    // Four vertical stripes: red, green, blue, yellow.
    QImage picture(size, QImage::Format_ARGB32);
    // The image memory starts out uninitialised, so the stripes have to cover it completely. That
    // holds for widths that divide by four, which all callers here use.
    QPainter p(&picture);
    const QColor colours[4] = { Qt::red, Qt::green, Qt::blue, Qt::yellow };
    // For a width of 200 the stripes are 50 wide and start at 0, 50, 100 and 150. For a width of 8
    // they are 2 wide.
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRect(i * size.width() / 4, 0, size.width() / 4, size.height()), colours[i]);
    // Ends the painting before the image is saved below, so that all drawing has reached it.
    p.end();
    const QString path = m_env->root() + "/" + name;
    if (!picture.save(path))
        return QString();
    return path;
}

// Two flags give four combinations. A picture that cannot be read must end its loading just like a
// good one, and the order of size and source must not change the result.
void TstUiQmlTypes::asyncLoad_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("sizedFirst");
    QTest::newRow("picture") << true << true;
    QTest::newRow("unreadable file") << false << true;
    // As a list row is made: the source comes before the size.
    QTest::newRow("picture, size after the source") << true << false;
    QTest::newRow("unreadable file, size after the source") << false << false;
}

void TstUiQmlTypes::asyncLoad()
{
    QFETCH(bool, readable);
    QFETCH(bool, sizedFirst);
    QString path;
    if (readable) {
        // Against an item of 50 x 50 the smaller side, 100, shrinks to 50. The same factor of one
        // half takes the width from 200 to 100, which gives the 100 x 50 expected at the end.
        path = writePicture("wide.png", QSize(200, 100));
    } else {
        // The file exists and can be opened, so what fails is the decoding and not the search for
        // the file.
        path = m_env->root() + "/broken.png";
        // Local to this block, so the file is flushed and closed before the image below starts to
        // read it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    QVERIFY(!path.isEmpty());
    RoundedImage image;
    if (sizedFirst)
        image.setSize(QSizeF(50, 50));
    // Set before the source, because setting the source is what starts the load.
    image.setAsynchronous(true);
    QSignalSpy loading(&image, &RoundedImage::isLoadingChanged);
    image.setSource(QUrl::fromLocalFile(path).toString());
    // Loading must be reported as soon as setSource() returns, even in the rows where the item has
    // no size yet.
    QVERIFY(image.isLoading());
    if (!sizedFirst)
        image.setSize(QSizeF(50, 50));
    // Runs the event loop while it waits, which lets the result of the background load be
    // delivered.
    QTRY_VERIFY(!image.isLoading());
    QCOMPARE(image.hasPicture(), readable);
    // One signal for the start and one for the end. The count stays at two when the load fails and
    // when the size arrives while it is under way.
    QCOMPARE(loading.count(), 2);
    // Kept at the item's size (the smaller side filling it), not the file's.
    if (readable)
        QCOMPARE(image.pictureSize(), QSize(100, 50));
}

// Calls paint() directly on a plain image, without a window. No event loop turn lies between
// setSource() and paint(), so the picture has to be ready at once.
void TstUiQmlTypes::paintStretchesIntoEllipse()
{
    const QString path = writePicture("stripes.png", QSize(200, 50));
    RoundedImage image;
    image.setSize(QSizeF(40, 40));
    image.setSource(path);
    QImage canvas(40, 40, QImage::Format_ARGB32);
    // A transparent start makes an alpha of 0 mean that nothing was painted at that pixel.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    image.paint(&painter);
    painter.end();
    // Outside the circle: nothing.
    QCOMPARE(qAlpha(canvas.pixel(1, 1)), 0);
    // The circle has its centre near (20, 20) and a radius of 20. This pixel is about 25 away from
    // the centre and the one above about 27, so both lie outside.
    QCOMPARE(qAlpha(canvas.pixel(38, 38)), 0);
    // Inside: the whole picture squeezed into the square (first and last stripes
    // visible), not a crop of its middle.
    QCOMPARE(QColor(canvas.pixel(5, 20)), QColor(Qt::red));
    // On 40 pixels each stripe is 10 wide, so x = 5 is in the red one and x = 34 in the yellow
    // one. A square cut from the middle of the 200 x 50 picture would show green and blue instead.
    // QColor drops the alpha of the pixel, so this compares colours alone.
    QCOMPARE(QColor(canvas.pixel(34, 20)), QColor(Qt::yellow));
}

// The first column names a kind of argument, which fileExists() turns into a real path under the
// test's root. A folder counts as existing.
void TstUiQmlTypes::fileExists_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exists");
    QTest::newRow("path") << "path" << true;
    QTest::newRow("file URL") << "url" << true;
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("empty") << "empty" << false;
}

void TstUiQmlTypes::fileExists()
{
    QFETCH(QString, kind);
    QFETCH(bool, exists);
    // Written for all rows, so in the "missing" and "empty" rows the answer has to come from the
    // argument and not from an empty folder.
    const QString file = writePicture("exists.png", QSize(8, 8));
    // Stays empty for the kind "empty", which no branch below handles.
    QString arg;
    if (kind == "path")
        arg = file;
    else if (kind == "url")
        arg = QUrl::fromLocalFile(file).toString();
    else if (kind == "folder")
        arg = m_env->root();
    else if (kind == "missing")
        arg = m_env->root() + "/nothing.csv";
    FileHelper helper;
    QCOMPARE(helper.fileExists(arg), exists);
}

void TstUiQmlTypes::revealMissingFileLogs()
{
    const QString missing = m_env->root() + "/no such file.csv";
    FileHelper helper;
    helper.openFolderAndSelectFile(missing);
    QVERIFY(m_sink.urls.isEmpty());
    // Log lines may reach the file after the call has returned, hence the waiting check. The path
    // is logged as it was passed in, with its blanks unencoded.
    QTRY_VERIFY(m_env->logText().contains("qmlUI:File does not exist:" + missing));
}

void TstUiQmlTypes::revealExistingFileOpensItsFolder()
{
    QDir(m_env->root()).mkpath("Downloads");
    const QString file = m_env->root() + "/Downloads/contacts_2.csv";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    FileHelper helper;
    // Passes the URL form, so the helper has to turn it into a local path before it looks for the
    // file.
    helper.openFolderAndSelectFile(QUrl::fromLocalFile(file).toString());
    // Waits, unlike the e-mail and phone tests, because this hand-off may come after the call has
    // returned.
    QTRY_COMPARE(m_sink.urls.size(), 1);
    // What gets opened is the folder that holds the file. The file's own URL would start the
    // program registered for it.
    QCOMPARE(m_sink.urls.first(), QUrl::fromLocalFile(m_env->root() + "/Downloads"));
}

// The markup must come back literally, so the text travels as plain text and is not interpreted as
// HTML.
void TstUiQmlTypes::clipboardRoundTrip()
{
    ClipboardHelper clipboard;
    clipboard.copyToClipboard("+1 555 0100 <b>x</b>");
    QCOMPARE(clipboard.pasteFromClipboard(), QString("+1 555 0100 <b>x</b>"));
}

// The weights are on the QFont scale of Qt 5, where 50 is normal, 57 medium and 75 bold.
void TstUiQmlTypes::textStyleFonts_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("weight");
    QTest::newRow("Caption") << QByteArray("Caption") << 11 << 50;
    QTest::newRow("Body") << QByteArray("Body") << 12 << 50;
    QTest::newRow("Body14") << QByteArray("Body14") << 14 << 50;
    QTest::newRow("Body15 is 14 px") << QByteArray("Body15") << 14 << 50;
    QTest::newRow("BodyStrong") << QByteArray("BodyStrong") << 12 << 75;
    QTest::newRow("Body16") << QByteArray("Body16") << 16 << 50;
    QTest::newRow("Subtitle") << QByteArray("Subtitle") << 14 << 75;
    QTest::newRow("Title") << QByteArray("Title") << 15 << 75;
    QTest::newRow("TitleLarge") << QByteArray("TitleLarge") << 18 << 57;
    QTest::newRow("Display") << QByteArray("Display") << 26 << 50;
}

void TstUiQmlTypes::textStyleFonts()
{
    QFETCH(QByteArray, property);
    QFETCH(int, pixelSize);
    QFETCH(int, weight);
    RostTextStyle style;
    // Read by name through the property system, as QML does. A name that is not a property gives
    // an invalid variant and thus a default font, which the checks below then reject.
    const QFont font = style.property(property.constData()).value<QFont>();
    QCOMPARE(font.family(), QString("Arial"));
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.weight(), weight);
}

// The setters signal real changes only: the second identical family and the unchanged Body font
// emit nothing, while going from 12 to 20 pixels does.
void TstUiQmlTypes::textStyleSetters()
{
    RostTextStyle style;
    QSignalSpy family(&style, &RostTextStyle::familyChanged);
    QSignalSpy body(&style, &RostTextStyle::BodyChanged);
    style.setFamily("Liberation Sans");
    style.setFamily("Liberation Sans");
    QCOMPARE(family.count(), 1);
    QCOMPARE(style.Body().family(), QString("Arial")); // the fonts are not rebuilt
    style.setBody(style.Body());
    QCOMPARE(body.count(), 0);
    QFont bigger = style.Body();
    bigger.setPixelSize(20);
    style.setBody(bigger);
    QCOMPARE(body.count(), 1);
    QCOMPARE(RostTextStyle::sharedInstance(), RostTextStyle::sharedInstance());
}

namespace {
// The characters of text in the order the eye meets them, left to right.
QString visualOrder(const QString& text)
{
    QTextLayout layout(text);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the whole text on one line. With a second line the x positions would no
    // longer be comparable.
    line.setLineWidth(100000);
    layout.endLayout();
    QList<QPair<qreal, QChar>> placed;
    for (int i = 0; i < text.size(); ++i) {
        // Skips the invisible direction controls, which would otherwise turn up in the result.
        if (text.at(i).category() != QChar::Other_Format)
            placed << qMakePair(line.cursorToX(i), text.at(i));
    }
    // Sorting by x turns storage order into screen order. The stable sort keeps characters at the
    // same x in storage order.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString out;
    for (const auto& p : placed)
        out += p.second;
    return out;
}
} // namespace

// A name, e-mail address or file name is read on screen in its own order,
// and the text after it stays where it belongs.
void TstUiQmlTypes::isolatedText_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("seen");
    // Left alone, the override U+202E would show "gnp.exe" backwards, so the name would read
    // "Rtlexe.png".
    QTest::newRow("override disguising a file name") << QString::fromUtf8("Rtl\u202Egnp.exe") << "Rtlgnp.exe, then";
    // An override that is still open at the end of the name would also reverse the text that
    // follows it.
    QTest::newRow("override never closed") << QString::fromUtf8("\u202Eeve@example.com") << "eve@example.com, then";
    QTest::newRow("embedding and pop") << QString::fromUtf8("a\u202Bb c\u202Cd") << "ab cd, then";
    // U+2069 ends an isolate. Merely wrapping the data in one is not enough, since this character
    // would close the wrapper early and let the override after it act outside.
    QTest::newRow("stray isolate end, then override")
        << QString::fromUtf8("abc\u2069\u202Edef") << "abcdef, then";
    // The opposite case: an isolate opened in the data would use up the closing mark of a wrapper
    // and draw in the text behind it.
    QTest::newRow("isolate left open") << QString::fromUtf8("abc\u2067def") << "abcdef, then";
    // Real right-to-left text keeps its own direction: the letters run from right to left with the
    // digit at their left, while ", then" stays to the right of the whole name.
    QTest::newRow("right-to-left name")
        << QString::fromUtf8("\u05D3\u05E0\u05D4 2") << QString::fromUtf8("2 \u05D4\u05E0\u05D3, then");
    QTest::newRow("plain name") << "Amy Adams" << "Amy Adams, then";
}

void TstUiQmlTypes::isolatedText()
{
    QFETCH(QString, data);
    QFETCH(QString, seen);
    RostTextStyle style;
    const QString shown = style.isolated(data);
    // The suffix stands for whatever the interface puts behind the name. If a direction leaked out
    // of the data, these characters would move.
    QCOMPARE(visualOrder(shown + ", then"), seen);
    // Text that needs no isolation must come back unchanged, without added invisible characters.
    // QLatin1String makes this a comparison of contents and not of pointers.
    if (QTest::currentDataTag() == QLatin1String("plain name"))
        QCOMPARE(shown, data);
}

// The column is a QVariant because toLocalFile() takes both text and QUrl values. An empty path is
// the answer for whatever does not name a local file.
void TstUiQmlTypes::urlToLocalFile_data()
{
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QString>("path");
    const auto text = [](const char* t) { return QVariant(QString::fromUtf8(t)); };
    const auto url = [](const char* t) { return QVariant(QUrl(QString::fromUtf8(t))); };
    QTest::newRow("file URL text, blank encoded") << text("file:///tmp/a%20b.csv") << "/tmp/a b.csv";
    QTest::newRow("file URL, blank encoded") << url("file:///tmp/a%20b.csv") << "/tmp/a b.csv";
    QTest::newRow("file URL text, capital scheme") << text("FILE:///tmp/x.csv") << "/tmp/x.csv";
    QTest::newRow("file URL text, literal blank") << text("file:///tmp/a b.csv") << "/tmp/a b.csv";
    // Decoding happens exactly once: %23 becomes "#" and %25 becomes "%", and the resulting "%c"
    // is not decoded again.
    QTest::newRow("file URL text, encoded hash and percent")
        << text("file:///tmp/a%23b%25c.csv") << "/tmp/a#b%c.csv";
    // The literal is split before "de" because a hex escape takes in all hex digits that follow,
    // and "d" and "e" would count as such.
    QTest::newRow("file URL text, non-ASCII") << text("file:///tmp/\xc3\xbcnic\xc3\xb8""de.vcf")
                                              << QString::fromUtf8("/tmp/\xc3\xbcnic\xc3\xb8""de.vcf");
    QTest::newRow("file URL text, encoded non-ASCII") << text("file:///tmp/%C3%BC.vcf")
                                                      << QString::fromUtf8("/tmp/\xc3\xbc.vcf");
    // Dropping what follows "#" or "?" would name another file.
    QTest::newRow("file URL text, raw hash") << text("file:///tmp/a#b.csv") << "";
    QTest::newRow("file URL text, raw question mark") << text("file:///tmp/a?b.csv") << "";
    QTest::newRow("file URL with a fragment") << url("file:///tmp/a.csv#b") << "";
    // Text without a scheme is a path already, so "#" and "%20" are ordinary characters of the
    // file name here.
    QTest::newRow("local path") << text("/tmp/a b#c%20d.csv") << "/tmp/a b#c%20d.csv";
    QTest::newRow("local path, non-ASCII") << text("/tmp/\xe6\xbc\xa2 \xc3\xa9.csv")
                                           << QString::fromUtf8("/tmp/\xe6\xbc\xa2 \xc3\xa9.csv");
    QTest::newRow("relative path") << text("contacts.csv") << "contacts.csv";
    QTest::newRow("URL without scheme") << url("/tmp/a b.csv") << "/tmp/a b.csv";
    QTest::newRow("web address text") << text("https://example.org/a.csv") << "";
    QTest::newRow("web address") << url("http://example.org/a.csv") << "";
    QTest::newRow("resource") << url("qrc:/qml/main.qml") << "";
    QTest::newRow("other scheme") << text("javascript:alert(1)") << "";
    QTest::newRow("empty text") << text("") << "";
    QTest::newRow("empty URL") << QVariant(QUrl()) << "";
    QTest::newRow("nothing") << QVariant() << "";
}

void TstUiQmlTypes::urlToLocalFile()
{
    QFETCH(QVariant, url);
    QFETCH(QString, path);
    QCOMPARE(UrlHelper().toLocalFile(url), path);
}

void TstUiQmlTypes::pathRoundTrip_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/tmp/contacts.csv";
    QTest::newRow("blanks") << "/tmp/my exports/contacts 2.csv";
    QTest::newRow("hash") << "/tmp/#1/a#b.csv";
    // These percent signs belong to the names. They have to be encoded as %25 on the way out, or
    // "%20" would come back as a blank.
    QTest::newRow("percent") << "/tmp/50%/a%20b%.csv";
    QTest::newRow("question mark") << "/tmp/why?.csv";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/tmp/Kontakte \xc3\xbc\xc3\x9f/\xe6\xbc\xa2\xe5\xad\x97.vcf");
}

// A path turned into a URL, handed around as a URL or as its text, comes back whole.
void TstUiQmlTypes::pathRoundTrip()
{
    QFETCH(QString, path);
    UrlHelper helper;
    const QUrl url = helper.fromLocalFile(path);
    QCOMPARE(url, QUrl::fromLocalFile(path));
    QCOMPARE(url.scheme(), QString("file"));
    QCOMPARE(helper.toLocalFile(url), path);
    // toString() writes a "#" of the path as %23, which is what lets "/tmp/#1/a#b.csv" survive.
    // With a raw "#" the text would be refused, as urlToLocalFile_data() shows.
    QCOMPARE(helper.toLocalFile(url.toString()), path);
    QCOMPARE(helper.toLocalFile(QString::fromLatin1(url.toEncoded())), path);
    QCOMPARE(helper.toLocalFile(path), path);
}

// The https column is the second argument of isWebAddress(): true admits https alone, false admits
// http as well. The web column is the expected answer.
void TstUiQmlTypes::webAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("web");
    QTest::newRow("https") << "https://h/x" << true << true;
    QTest::newRow("https, any scheme allowed") << "https://h/x" << false << true;
    QTest::newRow("http, https only") << "http://h/x" << true << false;
    QTest::newRow("http") << "http://h/x" << false << true;
    QTest::newRow("capital scheme") << "HTTPS://Example.org/guide" << true << true;
    QTest::newRow("port and query") << "https://h:8443/dl?v=2#top" << true << true;
    // A correct scheme is not enough: without a host, here and in the next row, the address is
    // refused.
    QTest::newRow("no host") << "https:///x" << false << false;
    QTest::newRow("no slashes") << "https:h" << false << false;
    QTest::newRow("script") << "javascript:alert(1)" << false << false;
    QTest::newRow("file") << "file:///etc/passwd" << false << false;
    QTest::newRow("ftp") << "ftp://h" << false << false;
    QTest::newRow("empty") << "" << false << false;
    // Surrounding blanks are not trimmed but make the address invalid.
    QTest::newRow("leading blanks") << "  https://h" << false << false;
    QTest::newRow("trailing blank") << "https://h " << false << false;
    QTest::newRow("blank in the host") << "https://exa mple.org/" << false << false;
    // Port numbers end at 65535.
    QTest::newRow("port out of range") << "https://h:99999/" << false << false;
    QTest::newRow("no scheme") << "//h/x" << false << false;
    QTest::newRow("mail") << "mailto:a@h" << false << false;
}

void TstUiQmlTypes::webAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, https);
    QFETCH(bool, web);
    QCOMPARE(UrlHelper().isWebAddress(address, https), web);
}

void TstUiQmlTypes::logFolderIsTheEngines()
{
    // Writes a line so that the log file exists. The next check waits for it, since the writing
    // may happen later.
    WCloudServer::shareInstance(nullptr)->spdlog_msg("log folder probe");
    QTRY_VERIFY(QFileInfo::exists(m_env->logPath()));
    QCOMPARE(UrlHelper().appDataLogFolder(), QFileInfo(m_env->logPath()).absolutePath());
    QCOMPARE(UrlHelper::sharedInstance(), UrlHelper::sharedInstance());
}

void TstUiQmlTypes::downloadFolder_data()
{
    QTest::addColumn<QString>("downloads");   // what stands at $HOME/Downloads
    QTest::addColumn<bool>("used");
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("a file of that name") << "file" << false;
}

// Saving starts in the download folder, or in the home folder when there is none.
void TstUiQmlTypes::downloadFolder()
{
    QFETCH(QString, downloads);
    QFETCH(bool, used);
    // A separate home for each row, such as "home-a-file-of-that-name", so the Downloads folder
    // made in one row cannot be found in another.
    const QString home = m_env->root() + "/home-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(QDir().mkpath(home));
    if (downloads == "folder") {
        QVERIFY(QDir(home).mkdir("Downloads"));
    } else if (downloads == "file") {
        QFile f(home + "/Downloads");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // No user-dirs.dirs in the test's configuration folder: Downloads under $HOME is the download folder.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    const QString folder = UrlHelper().downloadFolder();
    // HOME belongs to the whole process. It is restored before the comparison because a failing
    // QCOMPARE leaves the function at once and would pass the changed value on to later tests.
    qputenv("HOME", savedHome);
    QCOMPARE(folder, used ? home + "/Downloads" : home);
}

void TstUiQmlTypes::firstFrame_data()
{
    QTest::addColumn<bool>("drawn");
    QTest::newRow("the window draws") << true;
    QTest::newRow("never shown: the fallback") << false;
}

void TstUiQmlTypes::firstFrame()
{
    QFETCH(bool, drawn);
    // The argument is the delay of the fallback. 600000 is far longer than the checks below wait,
    // so in the first row only a drawn frame can make them pass, while 50 runs out well within
    // their wait.
    FirstFrame frame(drawn ? 600000 : 50);
    QQuickWindow window;
    window.resize(120, 80);
    int ran = 0;
    // Registered before watch(), so the work has to be kept until the frame arrives.
    frame.whenShown([&ran] { ++ran; });
    frame.watch(&window);
    if (drawn) {
        // Nothing runs before the frame.
        QCoreApplication::processEvents();
        QVERIFY(!frame.shown());
        QCOMPARE(ran, 0);
        window.show();
    }
    QTRY_VERIFY(frame.shown());
    // Waits separately, since the work may run a little after shown() has turned true.
    QTRY_COMPARE(ran, 1);
    // Work asked for later runs too, once; the frames after it change nothing.
    QSignalSpy changes(&frame, &FirstFrame::shownChanged);
    // Asked for after the frame has been shown, so no later event will trigger it: the helper has
    // to start it by itself.
    frame.whenShown([&ran] { ++ran; });
    QTRY_COMPARE(ran, 2);
    if (drawn) {
        // Requests a further frame, which must neither emit shownChanged nor run the two pieces of
        // work again.
        window.update();
        QVERIFY(QTest::qWaitFor([&window] { return window.isExposed(); }));
    }
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(ran, 2);
}

QTEST_MAIN(TstUiQmlTypes)
#include "tst_ui_qmltypes.moc"
