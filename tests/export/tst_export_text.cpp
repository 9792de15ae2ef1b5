// The export writers' own text paths: the direct reader of the statement's
// JSON lists and the UTF-8 and folding writers, each held to what the
// general Qt routines give for the same text.
#include "ExportFile.h"
#include "FlatJsonArray.h"
#include "VCardExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QString surrogate(ushort unit)
{
    return QString(QChar(unit));
}

} // namespace

// Each test pairs a data table with a reference routine, so expected output is computed and not
// written out by hand. A new case needs only a new row.
class TestExportText : public QObject
{
    Q_OBJECT

private slots:
    // Text the direct reader takes must give what the JSON parser gives;
    // anything else it must leave to that parser.
    void flatJsonArray_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("direct");
        QTest::newRow("as the statement writes it")
            << QString("[{\"id\":12,\"email\":\"a@x.org\",\"type\":\"home\",\"is_primary\":1},"
                       "{\"id\":13,\"email\":\"b@x.org\",\"type\":null,\"is_primary\":0}]")
            << true;
        QTest::newRow("empty array") << QString("[]") << true;
        QTest::newRow("empty object") << QString("[{}]") << true;
        QTest::newRow("blanks between tokens") << QString(" [ { \"a\" : \"1\" , \"b\" : -3 } ,\n{ } ] ") << true;
        QTest::newRow("standard escapes")
            << QString("[{\"a\":\"q\\\"b\\\\s\\/n\\nr\\rt\\tb\\bf\\fu\\u00e9\\u20AC\\u0001\"}]") << true;
        QTest::newRow("raw non-ASCII and a surrogate pair")
            << QStringLiteral("[{\"a\":\"Grüße 山田 😀\"}]") << true;
        QTest::newRow("repeated key: the last counts") << QString("[{\"a\":\"1\",\"a\":\"2\"}]") << true;
        QTest::newRow("true, false, null, zero") << QString("[{\"a\":true,\"b\":false,\"c\":null,\"d\":0,\"e\":-0}]")
                                                 << true;
        QTest::newRow("not an array") << QString("{\"a\":\"1\"}") << false;
        QTest::newRow("element not an object") << QString("[{\"a\":\"1\"},\"x\"]") << false;
        QTest::newRow("nested value") << QString("[{\"a\":[1]}]") << false;
        QTest::newRow("fraction") << QString("[{\"a\":1.5}]") << false;
        QTest::newRow("leading zero") << QString("[{\"a\":01}]") << false;
        QTest::newRow("unknown escape") << QString("[{\"a\":\"\\x\"}]") << false;
        QTest::newRow("escaped surrogate") << QString("[{\"a\":\"\\ud83d\\ude00\"}]") << false;
        // The hex escape ends at 01 only because y is not a hex digit; a letter from a to f in its
        // place would be read as part of the number.
        QTest::newRow("control character") << QStringLiteral("[{\"a\":\"x\x01y\"}]") << false;
        QTest::newRow("unpaired surrogate") << QStringLiteral("[{\"a\":\"x") + surrogate(0xD800) + "y\"}]" << false;
        QTest::newRow("escape in a key") << QString("[{\"\\u0061\":\"1\"}]") << false;
        QTest::newRow("text after the array") << QString("[{\"a\":\"1\"}] x") << false;
        QTest::newRow("cut short") << QString("[{\"a\":\"1\"}") << false;
        QTest::newRow("trailing comma") << QString("[{\"a\":\"1\"},]") << false;
    }
    void flatJsonArray()
    {
        QFETCH(QString, text);
        QFETCH(bool, direct);
        FlatJsonArray flat;
        QCOMPARE(flat.parse(text), direct);
        // After a refusal there is nothing to compare, because the contents are then the general
        // parser's business.
        if (!direct)
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        QVERIFY(doc.isArray());
        const QJsonArray array = doc.array();
        QCOMPARE(flat.size(), array.size());
        for (int e = 0; e < array.size(); ++e) {
            const QJsonObject object = array.at(e).toObject();
            QStringList keys = object.keys();
            // Adds a key that no row contains, so the not-found path is checked for each element,
            // including the empty object, which has no keys of its own.
            keys << QStringLiteral("missing");
            for (const QString& key : keys) {
                QCOMPARE(flat.find(e, key) >= 0, object.contains(key));
                // For a number, true, false or null, QJsonValue::toString() gives an empty string,
                // so the direct reader must do so too: an id of 12 reads as "", not "12".
                QCOMPARE(flat.text(e, key), object.value(key).toString());
                QStringView view;
                // For the added key find() gives a negative position, which plainText() has to
                // cope with. It may decline a value; once it accepts, the view must equal the
                // decoded text.
                if (flat.plainText(flat.find(e, key), &view))
                    QCOMPARE(view.toString(), object.value(key).toString());
            }
        }
    }

    void utf8AndFolding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ASCII") << QStringLiteral("TEL;TYPE=work:+49 30 1234567");
        QTest::newRow("two-, three- and four-byte characters") << QStringLiteral("NOTE:Grüße – 山田 😀");
        QTest::newRow("unpaired surrogates") << QStringLiteral("a") + surrogate(0xD83D) + "b" + surrogate(0xDE00) +
                                                    surrogate(0xD800);
        // A vCard line is folded when it is longer than 75 octets, so this row and the next sit on
        // either side of the limit.
        QTest::newRow("exactly 75 octets") << QString(75, QLatin1Char('a'));
        QTest::newRow("76 octets") << QString(76, QLatin1Char('a'));
        QTest::newRow("long, several folds") << QString(400, QLatin1Char('b'));
        // Multi-byte characters falling across every fold position.
        for (int shift = 0; shift < 4; ++shift) {
            // The characters take 2, 3 and 4 octets in turn. With 70 leading x, 山 fills octets 73
            // to 75 and ends exactly at the limit; with 71 it covers 74 to 76 and straddles it.
            // The 60 characters add 180 octets, enough for several folds.
            QString text(70 + shift, QLatin1Char('x'));
            for (int i = 0; i < 60; ++i)
                text += i % 3 == 0 ? QStringLiteral("é") : i % 3 == 1 ? QStringLiteral("山") : QStringLiteral("😀");
            QTest::newRow(qPrintable(QStringLiteral("multi-byte characters at the fold, shift %1").arg(shift)))
                << text;
        }
    }
    // Both write what the general conversion and folding write.
    void utf8AndFolding()
    {
        QFETCH(QString, text);
        // The existing content shows that the writer appends to the buffer and does not replace
        // it.
        QByteArray utf8("start:");
        appendUtf8(utf8, text);
        QCOMPARE(utf8, QByteArray("start:") + text.toUtf8());

        QByteArray folded;
        VCardLines lines(folded);
        lines.add(text);
        // Compared while the line writer still exists, so add() must have put the complete line
        // into the buffer by the time it returns.
        QCOMPARE(folded, foldVCardLine(text.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestExportText)
#include "tst_export_text.moc"
