#include "SettingsManager.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString storedText()
{
    return sqlScalar("SELECT value FROM Setting WHERE item='setting'").toString();
}

QJsonObject storedDocument()
{
    return QJsonDocument::fromJson(storedText().toUtf8()).object();
}

int settingRows()
{
    return sqlScalar("SELECT COUNT(*) FROM Setting WHERE item='setting'").toInt();
}

QJsonValue storedValue(const QString& category, const QString& key)
{
    return storedDocument().value(category).toObject().value(key);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env.reset(new TestEnv); }
    void cleanup() { m_env.reset(); }

    void emptyTableGetsTheDefaultsAsOneRow()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        QCOMPARE(settingRows(), 1);
        const QJsonObject doc = storedDocument();
        QCOMPARE(doc, SettingsManager::defaultDocument());
        QCOMPARE(doc.keys(), QStringList({"Conflicts", "ExportFields", "FullName", "General"}));
        // Stored compact, as the serialiser writes it.
        QCOMPARE(storedText(), QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)));

        const QJsonObject conflicts = doc.value("Conflicts").toObject();
        const QJsonArray prefixes = conflicts.value("allow_prefix").toArray();
        const QJsonArray suffixes = conflicts.value("allow_suffix").toArray();
        QCOMPARE(prefixes.size(), 40);
        QCOMPARE(suffixes.size(), 25);
        QCOMPARE(prefixes.first().toString(), QString("1LT"));
        QCOMPARE(prefixes.at(9).toString(), QString("Captain"));
        QCOMPARE(prefixes.last().toString(), QString("Sir"));
        QCOMPARE(suffixes.first().toString(), QString("2nd"));
        QCOMPARE(suffixes.last().toString(), QString("X"));
        int flags = 0;
        for (auto it = conflicts.begin(); it != conflicts.end(); ++it) {
            if (!it.value().isBool())
                continue;
            ++flags;
            QCOMPARE(it.value().toBool(), it.key() != "empty_notes");
        }
        QCOMPARE(flags, 15);

        const QVariantMap exportFields = server->getCategorySettings("ExportFields");
        QCOMPARE(exportFields.size(), 15);
        for (const QVariant& v : exportFields)
            QVERIFY(v.toBool());
        const QVariantMap fullName = server->getCategorySettings("FullName");
        QCOMPARE(fullName, QVariantMap({{"first_name", true}, {"middle_name", true}, {"last_name", true},
                                         {"prefix", false}, {"suffix", false}}));
        const QVariantMap general = server->getCategorySettings("General");
        QCOMPARE(general.value("default_account").toInt(), 1);
        QCOMPARE(general.value("show_first_name").toInt(), 0);
        QVERIFY(server->getCategorySettings("Nope").isEmpty());
    }

    void storedDocumentIsUsedAndOtherRowsKept()
    {
        QVERIFY(QDir().mkpath(m_env->dataDir()));
        QVERIFY(TestEnv::copyTemplate(m_env->databasePath()));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(m_env->databasePath());
            QVERIFY(db.open());
            QVERIFY(sqlExec("INSERT INTO Setting (item, value) VALUES ('setting', ?), ('sync', 'worker state')",
                            {R"({"General":{"show_first_name":1},"Custom":{"x":"y"}})"}, "seed"));
            db.close();
        }
        QSqlDatabase::removeDatabase("seed");

        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        // A stored object is taken as it is: no defaults are merged in.
        QCOMPARE(server->getCategorySettings("General"), QVariantMap({{"show_first_name", 1}}));
        QVERIFY(server->getCategorySettings("Conflicts").isEmpty());

        QVERIFY(server->updateSetting("Custom", "x", "z"));
        QCOMPARE(storedValue("Custom", "x").toString(), QString("z"));
        QCOMPARE(settingRows(), 1);
        QCOMPARE(sqlScalar("SELECT value FROM Setting WHERE item='sync'").toString(), QString("worker state"));
    }

    void storedTextThatIsNoObjectIsReplaced_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << "{broken";
        QTest::newRow("array") << "[1,2,3]";
        QTest::newRow("empty") << "";
    }
    void storedTextThatIsNoObjectIsReplaced()
    {
        QFETCH(QString, text);
        QVERIFY(m_env->startEngine());
        QVERIFY(sqlExec("UPDATE Setting SET value = ? WHERE item='setting'", {text}));
        m_env->resetEngine();
        QVERIFY(m_env->startEngine());
        QCOMPARE(settingRows(), 1);
        QCOMPARE(storedDocument(), SettingsManager::defaultDocument());
    }

    void updateSettingStoresAndSurvivesRestart_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QJsonValue>("expected");

        QTest::newRow("prefix list replaced")
            << "Conflicts" << "allow_prefix" << QVariant(QVariantList{"Dr", "Sir", "Herr"})
            << QJsonValue(QJsonArray{"Dr", "Sir", "Herr"});
        QTest::newRow("suffix list from string list")
            << "Conflicts" << "allow_suffix" << QVariant(QStringList{"Jr", "PhD"}) << QJsonValue(QJsonArray{"Jr", "PhD"});
        QTest::newRow("empty prefix list") << "Conflicts" << "allow_prefix" << QVariant(QVariantList{})
                                           << QJsonValue(QJsonArray{});
        QTest::newRow("number") << "General" << "show_first_name" << QVariant(1) << QJsonValue(1);
        QTest::newRow("type follows the writer") << "General" << "default_account" << QVariant("me@example.com")
                                                 << QJsonValue("me@example.com");
        QTest::newRow("flag off") << "Conflicts" << "duplicate_name" << QVariant(false) << QJsonValue(false);
        QTest::newRow("new key added") << "ExportFields" << "gender" << QVariant(true) << QJsonValue(true);
    }
    void updateSettingStoresAndSurvivesRestart()
    {
        QFETCH(QString, category);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QJsonValue, expected);

        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        const QJsonObject before = storedDocument();
        QVERIFY(server->updateSetting(category, key, value));

        QCOMPARE(settingRows(), 1);
        const QJsonObject after = storedDocument();
        QCOMPARE(after.value(category).toObject().value(key), expected);
        // Nothing else changed.
        QJsonObject expectedDoc = before;
        QJsonObject cat = expectedDoc.value(category).toObject();
        cat.insert(key, expected);
        expectedDoc.insert(category, cat);
        QCOMPARE(after, expectedDoc);
        QCOMPARE(server->getCategorySettings(category).value(key), expected.toVariant());

        m_env->resetEngine();
        server = m_env->startEngine();
        QVERIFY(server);
        QCOMPARE(server->getCategorySettings(category).value(key), expected.toVariant());
        QCOMPARE(storedDocument(), expectedDoc);
    }

    void missingCategoryChangesNothing()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        const QString before = storedText();
        // Reported as not stored, so a screen does not show it as saved.
        QVERIFY(!server->updateSetting("Nope", "allow_prefix", QVariantList{"x"}));
        QVERIFY(!server->updateSetting("general", "show_first_name", 1));
        QCOMPARE(storedText(), before);
        QVERIFY(server->getCategorySettings("Nope").isEmpty());
        QCOMPARE(server->getCategorySettings("General").value("show_first_name").toInt(), 0);
    }

    // A read that fails must not let the defaults replace what the user saved,
    // neither at once nor at the next change.
    void failedReadKeepsTheStoredRow()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        server->updateSetting("General", "show_first_name", 1);
        server->updateSetting("Conflicts", "allow_prefix", QVariantList{"Dr"});
        const QString saved = storedText();

        SettingsManager settings;
        QVERIFY(sqlExec("ALTER TABLE Setting RENAME TO Setting_hidden"));
        QVERIFY(settings.load());
        QCOMPARE(settings.categorySettings("General").value("show_first_name").toInt(), 0);
        // Still unreadable: the change stays in memory only.
        QVERIFY(!settings.updateSetting("General", "address_format", 2));
        QCOMPARE(settings.categorySettings("General").value("address_format").toInt(), 2);
        QVERIFY(!settings.save());
        QVERIFY(sqlExec("ALTER TABLE Setting_hidden RENAME TO Setting"));
        QCOMPARE(storedText(), saved);
        QVERIFY(m_env->logText().contains("SettingsManager::load: failed to read the settings"));

        // Readable again: the stored row, plus the changes made meanwhile.
        QVERIFY(settings.updateSetting("FullName", "prefix", true));
        QCOMPARE(storedValue("General", "show_first_name").toInt(), 1);
        QCOMPARE(storedValue("General", "address_format").toInt(), 2);
        QCOMPARE(storedValue("Conflicts", "allow_prefix").toArray(), QJsonArray{"Dr"});
        QCOMPARE(storedValue("FullName", "prefix").toBool(), true);
        QCOMPARE(settings.categorySettings("General").value("show_first_name").toInt(), 1);
        QCOMPARE(settingRows(), 1);
    }

    void failedSaveLeavesTheOldRow_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("insert refused")
            << "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Setting BEGIN SELECT RAISE(ABORT, 'insert refused'); END";
        QTest::newRow("delete refused")
            << "CREATE TEMP TRIGGER refuse BEFORE DELETE ON Setting BEGIN SELECT RAISE(ABORT, 'delete refused'); END";
    }
    void failedSaveLeavesTheOldRow()
    {
        QFETCH(QString, trigger);
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        const QString saved = storedText();
        QVERIFY(sqlExec(trigger));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to save settings to database: .*refused"));
        QVERIFY(!server->updateSetting("General", "show_first_name", 1));
        QCOMPARE(storedText(), saved);
        QCOMPARE(settingRows(), 1);
        // The change is kept in memory and stored by the next good save.
        QCOMPARE(server->getCategorySettings("General").value("show_first_name").toInt(), 1);

        QVERIFY(sqlExec("DROP TRIGGER refuse"));
        QVERIFY(server->updateSetting("General", "address_format", 1));
        QCOMPARE(storedValue("General", "show_first_name").toInt(), 1);
        QCOMPARE(storedValue("General", "address_format").toInt(), 1);
        QCOMPARE(settingRows(), 1);
    }

private:
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
