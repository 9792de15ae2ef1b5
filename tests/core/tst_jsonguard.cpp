// The check that keeps objects with repeated keys away from Qt's JSON parser.
#include "JsonGuard.h"
#include "WebSocketServer.h"

#include <QtTest>

// Pairs each text with the shape expected of it, then holds parse to the same verdict, and last
// checks the two sign-in functions with a well-formed message and one that repeats a key.
class TestJsonGuard : public QObject
{
    Q_OBJECT

private slots:
    void shapes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("shape");
        const int fine = int(JsonGuard::Shape::Fine);
        const int repeated = int(JsonGuard::Shape::RepeatedKeys);
        const int malformed = int(JsonGuard::Shape::Malformed);
        QTest::newRow("empty object") << QByteArray("{}") << fine;
        QTest::newRow("blanks around") << QByteArray(" \r\n\t{ \"a\" : [ 1 , -2.5e+3 , true , false , null ] } \n")
                                       << fine;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}") << fine;
        QTest::newRow("same key in two objects") << QByteArray("[{\"a\":1},{\"a\":{\"a\":2}}]") << fine;
        // The value of a holds escaped quotes that look like two more keys named a. A scan that
        // took an escaped quote for the end of the string would report a repeat.
        QTest::newRow("key text inside a value") << QByteArray("{\"a\":\"\\\"a\\\":1,\\\"a\\\":2\",\"b\":\"a\"}") << fine;
        QTest::newRow("inner key again outside") << QByteArray("{\"a\":{\"b\":1},\"b\":2}") << fine;
        QTest::newRow("flat repeat") << QByteArray("{\"a\":1,\"a\":2}") << repeated;
        QTest::newRow("repeat with object values") << QByteArray("{\"k\":{},\"k\":{}}") << repeated;
        QTest::newRow("repeat deep inside") << QByteArray("{\"x\":[{\"y\":{\"a\":[],\"b\":0,\"a\":[]}}]}") << repeated;
        // The escape stands for the letter a, so keys have to be compared after decoding, not as
        // raw bytes.
        QTest::newRow("repeat through an escape") << QByteArray("{\"a\":1,\"\\u0061\":2}") << repeated;
        QTest::newRow("repeat with escaped quote") << QByteArray("{\"a\\\"b\":1,\"a\\u0022b\":2}") << repeated;
        // The two raw bytes are the UTF-8 form of the character that the second key writes as an
        // escape.
        QTest::newRow("repeat of a non-ASCII key") << QByteArray("{\"\xc3\xa9\":1,\"\\u00e9\":2}") << repeated;
        // Objects with many keys are checked through a hash table.
        auto manyKeys = [](int count, const QByteArray& extra) {
            // Each generated member ends in a comma, so extra must supply a last member or the
            // text would be malformed.
            QByteArray text = "{";
            for (int i = 0; i < count; ++i)
                text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
            return text + extra + "}";
        };
        // The keys run from k0 to k299. The k1 inside the array belongs to another object, so it
        // is no repeat.
        QTest::newRow("many keys") << manyKeys(300, "\"last\":[{\"k1\":1}]") << fine;
        QTest::newRow("repeat among many keys") << manyKeys(300, "\"k257\":0") << repeated;
        // The escape is the letter k, so the extra key reads k39, the last of the 40 generated
        // ones.
        QTest::newRow("escaped repeat among many keys") << manyKeys(40, "\"\\u006b39\":0") << repeated;
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << malformed;
        QTest::newRow("cut off") << QByteArray("{\"a\":{\"b\":") << malformed;
        QTest::newRow("text after the end") << QByteArray("{} x") << malformed;
        QTest::newRow("key without quotes") << QByteArray("{a:1}") << malformed;
        QTest::newRow("bad escape") << QByteArray("{\"a\\x\":1}") << malformed;
        QTest::newRow("control character in a string") << QByteArray("{\"a\":\"\x01\"}") << malformed;
        QTest::newRow("nothing") << QByteArray() << malformed;
        // The brackets balance, so only the depth of 2000 can make this text fail.
        QTest::newRow("too deep") << QByteArray(2000, '[') + QByteArray(2000, ']') << malformed;
    }

    void shapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, shape);
        QCOMPARE(int(JsonGuard::shapeOf(text)), shape);

        // What passes is parsed exactly as Qt parses it; nothing else is parsed.
        QString problem;
        const QJsonDocument doc = JsonGuard::parse(text, &problem);
        if (shape == int(JsonGuard::Shape::Fine)) {
            QCOMPARE(doc, QJsonDocument::fromJson(text));
        } else {
            // A repeated key is refused just like broken syntax: the document is null and problem
            // says something.
            QVERIFY(doc.isNull());
            QVERIFY(!problem.isEmpty());
        }
    }

    // The sign-in message is read through the check, and logged without its tokens.
    void signInMessage()
    {
        const QString good = "{\"account\":\"ann@gmail.com\",\"access_token\":\"SECRET-A\",\"refresh_token\":\"SECRET-R\"}";
        QCOMPARE(parseSignInMessage(good).value("account").toString(), QString("ann@gmail.com"));
        // Both token values begin with the same word, so one search covers the two.
        QVERIFY(!signInMessageForLog(good).contains("SECRET"));
        // Only the second account is wrong here, so the empty result comes from the repeat. The
        // log text must hide the token even though the message is refused.
        const QString repeated = "{\"account\":\"ann@gmail.com\",\"account\":{\"x\":1},\"access_token\":\"SECRET-A\"}";
        QVERIFY(parseSignInMessage(repeated).isEmpty());
        QVERIFY(!signInMessageForLog(repeated).contains("SECRET"));
    }
};

QTEST_GUILESS_MAIN(TestJsonGuard)
#include "tst_jsonguard.moc"
