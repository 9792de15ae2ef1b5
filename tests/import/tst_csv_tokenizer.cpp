/*
 * Feeds byte strings to CsvTokenizer and compares the records, line numbers and separator that
 * come out. readAll() drives a tokenizer from start() to atEnd() and flattens what it sees into a
 * Read, whose text records are easy to list in test tables. Many tests go through
 * sameInEveryPieceSize(), which repeats the reading for several piece sizes, since the result must
 * not depend on where a piece ends. The tests for the record limit, for going back, for empty
 * input and for failures look at the tokenizer or a single Read more closely.
 */
#include "CsvTokenizer.h"
#include "ImportText.h"

#include <QBuffer>
#include <QTextCodec>
#include <QtTest>

namespace {

// Every case is read whole and in pieces this small, so that each record,
// line break, quote and multi-byte character also falls across a piece end.
const int kPieceSizes[] = {1, 2, 3, 7, CsvTokenizer::kDefaultPieceBytes};

// What a reader sees: the separator, then each record as its trimmed fields
// after the line it starts on ("3: a|b"); a record whose quote stays open is
// "3: open quote".
struct Read
{
    // Stays a null character when start() returns false, as the separator is asked for only after
    // a successful start.
    QChar separator;
    QStringList records;
    // Set when start() returns false. It says nothing about failure, which is kept apart in
    // failed.
    bool empty = false;
    bool failed = false;
    QString error;
};

// The device must be open already and outlive the call. A record with an open quote does not end
// the loop; only atEnd() does.
Read readAll(QIODevice* device, qint64 maxBytes, int pieceBytes)
{
    Read out;
    CsvTokenizer tokens(device, maxBytes, pieceBytes);
    if (!tokens.start()) {
        out.empty = true;
    } else {
        out.separator = tokens.separator();
        CsvRow row;
        while (!tokens.atEnd()) {
            const int line = tokens.line();
            if (!tokens.next(row)) {
                out.records << QStringLiteral("%1: open quote").arg(line);
                // Reading goes on after an open quote, because the tokenizer continues from the
                // next line and the rows found there belong in the result too.
                continue;
            }
            QStringList fields;
            for (int i = 0; i < row.size(); ++i)
                fields << row.value(i);
            // The fields are put in last, so a text such as "%1" within them is not taken for a
            // place to fill.
            out.records << QStringLiteral("%1: %2").arg(line).arg(fields.join('|'));
        }
    }
    // Asked after the loop, since reading may break off at any piece; it is also asked when
    // start() returned false, which alone does not tell an empty text from a failed one.
    out.failed = tokens.failed();
    out.error = tokens.errorString();
    return out;
}

Read readBytes(const QByteArray& bytes, int pieceBytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The size limit is exactly the number of bytes, so a file that just reaches the limit has to
    // be read without failure.
    return readAll(&buffer, bytes.size(), pieceBytes);
}

// The same records whatever the piece size; fails naming the first that differs.
bool sameInEveryPieceSize(const QByteArray& bytes, const QChar& separator, const QStringList& expected)
{
    for (int piece : kPieceSizes) {
        const Read read = readBytes(bytes, piece);
        // A failure counts as a difference even when the records match, so a reading that broke
        // off late does not pass.
        if (read.separator != separator || read.records != expected || read.failed) {
            qWarning().noquote() << "piece size" << piece << "separator" << read.separator << "records:\n "
                                 << read.records.join("\n  ") << "\nexpected:\n " << expected.join("\n  ");
            return false;
        }
    }
    return true;
}

QByteArray utf16(const QString& text, bool littleEndian, bool mark)
{
    QTextCodec* codec = QTextCodec::codecForName(littleEndian ? "UTF-16LE" : "UTF-16BE");
    // IgnoreHeader keeps the encoder from writing a byte order mark of its own; the mark is added
    // by hand below, only when asked for. makeEncoder() hands over ownership, hence the scoped
    // pointer.
    const QScopedPointer<QTextEncoder> encoder(codec->makeEncoder(QTextCodec::IgnoreHeader));
    const QByteArray markBytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    return (mark ? markBytes : QByteArray()) + encoder->fromUnicode(text);
}

// A device that gives some bytes and then fails.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so it can go straight to readAll().
    FailingDevice(const QByteArray& before) : m_before(before) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Once the given bytes are used up, each read reports an error with -1. The text set here
        // is the one failures() expects back from the tokenizer.
        if (m_pos >= m_before.size()) {
            setErrorString(QStringLiteral("disk went away"));
            return -1;
        }
        // Never more than what is left, so the copy stays inside m_before and the cast to int
        // below cannot overflow.
        const qint64 n = qMin<qint64>(maxSize, m_before.size() - m_pos);
        memcpy(data, m_before.constData() + m_pos, size_t(n));
        m_pos += int(n);
        return n;
    }
    // QIODevice leaves this pure virtual, so it must be there even for a device that is only read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_before;
    int m_pos = 0;
};

} // namespace

// Each slot with a partner ending in _data runs once per row of that partner's table. The names
// given to addColumn() must match those in QFETCH, and so must the types.
class TestCsvTokenizer : public QObject
{
    Q_OBJECT

private slots:
    // Fields, quoting and records over lines.
    void quoting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("records");
        // The line break after the last record ends it and does not begin an empty third one.
        QTest::newRow("plain fields") << QByteArray("a,b\nc,d\n") << QStringList{"1: a|b", "2: c|d"};
        QTest::newRow("empty fields kept") << QByteArray("a,,c\n,,\n") << QStringList{"1: a||c", "2: ||"};
        QTest::newRow("separator at the very end gives an empty field")
            << QByteArray("a,b\nc,") << QStringList{"1: a|b", "2: c|"};
        QTest::newRow("no line break at the end") << QByteArray("a,b\nc,d") << QStringList{"1: a|b", "2: c|d"};
        QTest::newRow("blank line is one empty field") << QByteArray("a,b\n\nc,d\n")
                                                      << QStringList{"1: a|b", "2: ", "3: c|d"};
        QTest::newRow("values trimmed") << QByteArray("a,b\n  x  ,\ty\t\n") << QStringList{"1: a|b", "2: x|y"};
        QTest::newRow("quoted separator") << QByteArray("a,b\n\"x, y\",z\n") << QStringList{"1: a|b", "2: x, y|z"};
        QTest::newRow("doubled quotes") << QByteArray("a,b\n\"say \"\"hi\"\"\",z\n")
                                        << QStringList{"1: a|b", "2: say \"hi\"|z"};
        // Of the four quotes the first opens the field, the middle two stand for one quote
        // character and the last closes it.
        QTest::newRow("only a doubled quote") << QByteArray("a,b\n\"\"\"\",z\n") << QStringList{"1: a|b", "2: \"|z"};
        QTest::newRow("empty quoted field") << QByteArray("a,b\n\"\",z\n") << QStringList{"1: a|b", "2: |z"};
        QTest::newRow("line break inside quotes; next record numbered by its line")
            << QByteArray("a,b\n\"one\ntwo\",z\nc,d\n") << QStringList{"1: a|b", "2: one\ntwo|z", "4: c|d"};
        QTest::newRow("blanks before the opening quote do not count")
            << QByteArray("a,b\n   \"x,y\",z\n") << QStringList{"1: a|b", "2: x,y|z"};
        // In "p""q"r the doubled quote gives p"q, then the closing quote ends the quoted part and
        // r is added: p"qr.
        QTest::newRow("text after the closing quote is kept")
            << QByteArray("a,b\n\"x\"y,z\n\"p\"\"q\"r,s\n") << QStringList{"1: a|b", "2: xy|z", "3: p\"qr|s"};
        QTest::newRow("quote inside an unquoted field is a character")
            << QByteArray("a,b\nx\"y,z\n") << QStringList{"1: a|b", "2: x\"y|z"};
        QTest::newRow("quote left open to the end: read on from the next line")
            << QByteArray("a,b\n\"open,x\nc,d\ne,f\n") << QStringList{"1: a|b", "2: open quote", "3: c|d", "4: e|f"};
        // The last two quotes are one quote character, so nothing is left to close the field.
        QTest::newRow("doubled quote at the very end stays open")
            << QByteArray("a,b\n\"x\"\"") << QStringList{"1: a|b", "2: open quote"};
        // The whole record is reported as open, including the field c that was already complete.
        QTest::newRow("opening quote as the last character")
            << QByteArray("a,b\nc,\"") << QStringList{"1: a|b", "2: open quote"};
    }
    void quoting()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, records);
        QVERIFY(sameInEveryPieceSize(text, QLatin1Char(','), records));
    }

    // The same records from every encoding the reader recognises. Rows
    // repeat, so that the bytes are read in several pieces.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Mostly Latin text: UTF-16 without a mark is told by its zero bytes.
        QString text = QStringLiteral("Name,Note\r\n");
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("Zoë,\"Grüße, 5 €\"\r\n");
        // The emoji takes four bytes in UTF-8 and a surrogate pair in UTF-16, so small pieces cut
        // through the middle of a character.
        text += QStringLiteral("Ярослава 山田,😀\r\n");
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("UTF-16 LE with mark") << utf16(text, true, true);
        QTest::newRow("UTF-16 BE with mark") << utf16(text, false, true);
        QTest::newRow("UTF-16 LE without mark") << utf16(text, true, false);
        QTest::newRow("UTF-16 BE without mark") << utf16(text, false, false);
        // The extra byte is half a UTF-16 unit after the final line break; it must not turn into a
        // further record.
        QTest::newRow("UTF-16 LE, odd last byte dropped") << utf16(text, true, true) + 'x';
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QStringList expected{"1: Name|Note"};
        for (int i = 0; i < 40; ++i)
            expected << QStringLiteral("%1: Zoë|Grüße, 5 €").arg(2 + i);
        expected << QStringLiteral("42: Ярослава 山田|😀");
        QVERIFY(sameInEveryPieceSize(bytes, QLatin1Char(','), expected));
    }

    // Each line that is not UTF-8 is read as Windows-1252; the others stay UTF-8.
    void windows1252Lines_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void windows1252Lines()
    {
        QFETCH(QByteArray, eol);
        QTextCodec* cp1252 = QTextCodec::codecForName("windows-1252");
        QByteArray bytes = "a,b" + eol;
        QStringList expected{"1: a|b"};
        for (int i = 0; i < 20; ++i) {
            // In Windows-1252 the é of "René" is a single byte followed by a comma, which is not
            // valid UTF-8. The lines before and after it are UTF-8, so the choice has to be made
            // per line and not for the whole file.
            bytes += QStringLiteral("Zoë,1").toUtf8() + eol + cp1252->fromUnicode(QStringLiteral("René,5 €")) + eol +
                     QStringLiteral("山田,2").toUtf8() + eol;
            expected << QStringLiteral("%1: Zoë|1").arg(2 + 3 * i) << QStringLiteral("%1: René|5 €").arg(3 + 3 * i)
                     << QStringLiteral("%1: 山田|2").arg(4 + 3 * i);
        }
        QVERIFY(sameInEveryPieceSize(bytes, QLatin1Char(','), expected));
    }

    // CR LF, CR CR LF and a lone CR are each one line break, also in quotes.
    void lineBreaks_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
        QTest::newRow("lone CR") << QByteArray("\r");
    }
    void lineBreaks()
    {
        QFETCH(QByteArray, eol);
        QByteArray bytes = "a,b" + eol;
        QStringList expected{"1: a|b"};
        for (int i = 0; i < 40; ++i) {
            // A round is one record over two lines and one plain record. Within the quotes each
            // kind of line break must come out as a single "\n".
            bytes += "\"one" + eol + "two\",x" + eol + "c,d" + eol;
            // Rounds start three lines apart: 2 and 4, then 5 and 7. If a CR LF cut apart by a
            // piece end counted twice, the numbers would drift.
            expected << QStringLiteral("%1: one\ntwo|x").arg(2 + 3 * i) << QStringLiteral("%1: c|d").arg(4 + 3 * i);
        }
        QVERIFY(sameInEveryPieceSize(bytes, QLatin1Char(','), expected));
    }

    void separators_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("commas") << QByteArray("a,b;c\n1,2;3\n") << QChar(',') << QStringList{"1: a|b;c", "2: 1|2;3"};
        // Two semicolons against one comma in the header, so the comma stays part of the third
        // field.
        QTest::newRow("semicolons") << QByteArray("a;b;c,d\n1;2;3\n") << QChar(';')
                                    << QStringList{"1: a|b|c,d", "2: 1|2|3"};
        // Blanks before an opening quote are dropped, but here the tab must still end the field
        // "1" before the quoted one starts.
        QTest::newRow("tabs; a tab before a quote is a separator")
            << QByteArray("a\tb\tc\n1\t\"2\t3\"\tx\n") << QChar('\t') << QStringList{"1: a|b|c", "2: 1|2\t3|x"};
        // Outside the quotes there are two semicolons and no comma. Counting the two quoted commas
        // would make a tie, which goes to the comma.
        QTest::newRow("separators inside quotes are not counted")
            << QByteArray("\"a,b,c\";d;e\n1;2;3\n") << QChar(';') << QStringList{"1: a,b,c|d|e", "2: 1|2|3"};
        QTest::newRow("quoted header over two lines")
            << QByteArray("\"a\nb\";c;d\n1;2;3\n") << QChar(';') << QStringList{"1: a\nb|c|d", "3: 1|2|3"};
        QTest::newRow("a tie goes to the comma") << QByteArray("a,b;c\n") << QChar(',') << QStringList{"1: a|b;c"};
        QTest::newRow("sep= line names it") << QByteArray("sep=;\na,b;c\n") << QChar(';')
                                            << QStringList{"2: a,b|c"};
        QTest::newRow("sep= in any case, any character") << QByteArray("SEP=|\r\na|b,c\r\n") << QChar('|')
                                                         << QStringList{"2: a|b,c"};
        QTest::newRow("sep= with nothing after it is a header")
            << QByteArray("sep=\na,b\n") << QChar(',') << QStringList{"1: sep=", "2: a|b"};
        // The separator is expected although there are no records, so start() must succeed here
        // rather than report an empty text.
        QTest::newRow("sep= line alone") << QByteArray("sep=;") << QChar(';') << QStringList{};
    }
    void separators()
    {
        QFETCH(QByteArray, text);
        QFETCH(QChar, separator);
        QFETCH(QStringList, records);
        QVERIFY(sameInEveryPieceSize(text, separator, records));
    }

    // A quote that runs past the record limit is taken as left open; one that
    // closes within it may span as much text as it needs.
    void recordLimit_data()
    {
        QTest::addColumn<int>("noteChars");
        QTest::addColumn<bool>("read");
        // The record holds four more characters than the note, the x, the comma and two quotes, so
        // it ends 6 below the limit.
        QTest::newRow("just within the limit") << CsvTokenizer::kMaxRecordChars - 10 << true;
        QTest::newRow("past the limit") << CsvTokenizer::kMaxRecordChars + 10 << false;
    }
    void recordLimit()
    {
        QFETCH(int, noteChars);
        QFETCH(bool, read);
        QByteArray note(noteChars, 'n');
        note[noteChars / 2] = '\n';
        const QByteArray bytes = "a,b\nx,\"" + note + "\"\nc,d\n";
        // Small pieces make the long record be read again and again: 1000
        // bytes are small enough to show a fault at a piece end.
        for (int piece : {1000, CsvTokenizer::kDefaultPieceBytes}) {
            const Read r = readBytes(bytes, piece);
            QCOMPARE(r.records.size(), read ? 3 : 4);
            if (read) {
                QCOMPARE(r.records.at(1), QStringLiteral("2: x|") + QString::fromLatin1(note));
                QCOMPARE(r.records.at(2), QStringLiteral("4: c|d"));
            } else {
                // Read on from the line after the record's first line: the
                // second half of the note with its quote as a plain row.
                QCOMPARE(r.records.at(1), QStringLiteral("2: open quote"));
                QVERIFY(r.records.at(2).startsWith(QStringLiteral("3: nnn")));
                QVERIFY(r.records.at(2).endsWith(QLatin1Char('"')));
                QCOMPARE(r.records.at(3), QStringLiteral("4: c|d"));
            }
        }
    }

    // A reader that finds a record too wide goes back to the line after its
    // start, so a stray quote loses one row, not the rows it swallowed.
    void resumeAfterLastStart()
    {
        const QByteArray bytes = "a,b\n\"x,1\nc,d\ne,\"f\ng,h\n";
        // Small pieces matter here because the place to go back to was read many pieces earlier.
        for (int piece : kPieceSizes) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            CsvTokenizer tokens(&buffer, bytes.size(), piece);
            QVERIFY(tokens.start());
            CsvRow row;
            QVERIFY(tokens.next(row)); // header
            QVERIFY(tokens.next(row));
            QVERIFY(tokens.lastSpannedLines());
            QCOMPARE(row.value(0), QStringLiteral("x,1\nc,d\ne,f")); // one field, too narrow
            tokens.resumeAfterLastStart();
            QCOMPARE(tokens.line(), 3);
            QVERIFY(tokens.next(row));
            QCOMPARE(row.value(0) + '|' + row.value(1), QStringLiteral("c|d"));
            // The flag describes the latest record only: "c,d" fits on one line, so it is false
            // again.
            QVERIFY(!tokens.lastSpannedLines());
        }
    }

    void emptyText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no bytes") << QByteArray();
        QTest::newRow("UTF-8 mark only") << QByteArray("\xEF\xBB\xBF");
        // The literal is split because the a would otherwise be read as another digit of the \xFE
        // escape. After the mark a single byte is left, too little for a UTF-16 character.
        QTest::newRow("UTF-16 mark and an odd byte") << QByteArray("\xFF\xFE" "a", 3);
    }
    void emptyText()
    {
        QFETCH(QByteArray, bytes);
        const Read r = readBytes(bytes, CsvTokenizer::kDefaultPieceBytes);
        QVERIFY(r.empty);
        // A text without content is a normal outcome: start() returns false, yet no error is
        // reported.
        QVERIFY(!r.failed);
    }

    // Reading that fails, or goes past the size limit, is reported, not taken
    // for the end of the file.
    void failures()
    {
        QByteArray rows = "a,b\n";
        // Makes 14894 bytes in all, about 15 pieces of 1024, so the device fails well after
        // reading has begun.
        for (int i = 0; i < 2000; ++i)
            rows += "x" + QByteArray::number(i) + ",y\n";

        FailingDevice device(rows);
        // The limit is far above the size of the rows, so only the device can be the cause of the
        // failure.
        const Read broken = readAll(&device, 1 << 30, 1024);
        QVERIFY(broken.failed);
        QCOMPARE(broken.error, QStringLiteral("disk went away"));

        QBuffer buffer;
        buffer.setData(rows);
        buffer.open(QIODevice::ReadOnly);
        // One byte under the real size is enough to fail, while readBytes() shows that the exact
        // size is accepted.
        const Read tooLarge = readAll(&buffer, rows.size() - 1, 1024);
        QVERIFY(tooLarge.failed);
        QCOMPARE(tooLarge.error, importtext::tooLargeText());
    }
};

QTEST_GUILESS_MAIN(TestCsvTokenizer)
#include "tst_csv_tokenizer.moc"
