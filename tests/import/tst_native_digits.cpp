// Dates the engine writes for the services and the database are in ASCII
// digits even where the system writes numbers with other digits: the services
// refuse "٢٠٢٠-٠١-٠٥", so a birthday formatted that way was dropped on upload.

#include "ContactParser.h"
#include "ContactRecord.h"
#include "CsvImport.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLocale>
#include <QtTest>

#include <functional>

using DateReader = std::function<QString(const QString&)>;
Q_DECLARE_METATYPE(DateReader)

class TestNativeDigits : public QObject
{
    Q_OBJECT

private slots:
    // Without this the cases below would prove nothing.
    void initTestCase() { QVERIFY(QLocale::system().zeroDigit() != QLatin1Char('0')); }

    void datesInAsciiDigits_data()
    {
        QTest::addColumn<DateReader>("read");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const DateReader csv = [](const QString& s) { return importBirthday(s); };
        const DateReader record = [](const QString& s) { return ContactRecord::normalizeDate(s); };
        const DateReader graph = [](const QString& s) {
            return ContactParser::graphBirthday(QJsonObject{{"birthday", s}});
        };
        QTest::newRow("file, month first") << csv << "1/5/2020" << "2020-01-05";
        QTest::newRow("file, iso") << csv << "2020-01-05" << "2020-01-05";
        QTest::newRow("file, slashes") << csv << "2020/1/5" << "2020-01-05";
        QTest::newRow("record") << record << "2020/1/5" << "2020-01-05";
        QTest::newRow("record, day first") << record << "31/12/2020" << "2020-12-31";
        QTest::newRow("graph birthday") << graph << "1985-03-07T11:59:59Z" << "1985-03-07";
    }

    void datesInAsciiDigits()
    {
        QFETCH(DateReader, read);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(read(input), expected);
    }
};

int main(int argc, char** argv)
{
    // Read by the system locale when the application starts; Arabic-Indic digits.
    qputenv("LC_NUMERIC", "ar_EG");
    QCoreApplication app(argc, argv);
    TestNativeDigits test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_native_digits.moc"
