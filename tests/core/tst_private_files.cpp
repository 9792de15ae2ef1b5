// Files that hold every contact or a token are their owner's only, whatever
// the umask; an export the user saves keeps the usual mode.
#include "AvatarManager.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Gives the permission bits alone, without the file type: a regular file's 0100600 becomes 0600.
// When stat fails the result is -1, which matches no expected mode, so a file that was not written
// fails the comparison.
int modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Sets the process umask for the life of the object.
class Umask
{
public:
    // umask() sets the new mask and returns the one before, which the destructor puts back. The
    // mask belongs to the whole process, so one left behind would shift the modes of files made by
    // later tests.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void ownerOnlyWhateverTheUmask_data()
    {
        // Mask 000 takes nothing away, so a private file comes out as 0600 there only if the code
        // asks for that mode. With 022 an export is expected at 0666 & ~022 = 0644.
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
    }

    void ownerOnlyWhateverTheUmask()
    {
        QFETCH(int, mask);
        // Declared before env and so destroyed after it: the environment lives and ends under this
        // mask, and the old one returns even when a failed QVERIFY leaves the function early.
        const Umask processMask{mode_t(mask)};
        TestEnv env;
        WCloudServer* server = env.startEngine();
        QVERIFY(server);
        const QString data = env.dataDir();

        // A write gives SQLite its write-ahead files; a contact gives the export a row.
        QVERIFY(sqlExec("INSERT INTO Account (account, cloud_id) VALUES ('amy@example.com', 1)"));
        QVERIFY(sqlExec("INSERT INTO Contact (account_id, cloud_id, first_name, is_deleted) "
                        "VALUES (1, 'people/c1', 'Amy', 0)"));
        const QString photo = AvatarManager::photoFilePath(data + "/cache", 1);
        QVERIFY(AvatarManager::writePhotoFile(photo, QByteArray("\x89PNG not really", 15)));
        const QString backup = env.root() + "/backup.db";
        QVERIFY(server->backup_database(backup));
        const QString exported = env.root() + "/contacts.csv";
        QVERIFY(server->export_contacts(1, exported, "all", 1, 1));
        const QString workbook = env.root() + "/contacts.xlsx";
        QVERIFY(server->export_contacts(1, workbook, "all", 1, 3));

        // Compared while the engine still runs, since SQLite normally removes the -wal and -shm
        // files when the last connection closes.
        const QList<QPair<QString, int>> expected = {
            {data, 0700},
            {data + "/Log", 0700},
            {env.logPath(), 0600},
            {env.databasePath(), 0600},
            {env.databasePath() + "-wal", 0600},
            {env.databasePath() + "-shm", 0600},
            {data + "/cache", 0700},
            {photo, 0600},
            {backup, 0600},
            {exported, 0666 & ~mask},
            {workbook, 0666 & ~mask},
        };
        for (const auto& item : expected)
            QVERIFY2(modeOf(item.first) == item.second,
                     qPrintable(QString("%1: %2, not %3")
                                    .arg(item.first)
                                    .arg(modeOf(item.first), 0, 8)
                                    .arg(item.second, 0, 8)));
    }

    // What an earlier version left open is closed at start; nothing is ever
    // opened further (a database the user made read-only stays read-only).
    void earlierFilesAreTightened_data()
    {
        // Each expected mode is the old one & 0600: 0664 becomes 0600, and 0444 becomes 0400
        // because no write bit is added.
        QTest::addColumn<int>("databaseMode");
        QTest::addColumn<int>("expected");
        QTest::newRow("readable by all") << 0644 << 0600;
        QTest::newRow("writable by the group") << 0664 << 0600;
        QTest::newRow("read-only") << 0444 << 0400;
    }

    void earlierFilesAreTightened()
    {
        QFETCH(int, databaseMode);
        QFETCH(int, expected);
        TestEnv env;
        const QString data = env.dataDir();
        QVERIFY(QDir().mkpath(data + "/Log"));
        QVERIFY(QDir().mkpath(data + "/cache"));
        QVERIFY(TestEnv::copyTemplate(env.databasePath()));
        const QString oldLog = env.logPath();
        {
            QFile log(oldLog);
            QVERIFY(log.open(QIODevice::WriteOnly));
            log.write("[00:00:00.000]:an earlier line\r\n");
        }
        // chmod is not subject to the umask, so the starting modes are exactly these wherever the
        // test runs.
        for (const QString& folder : {data, data + "/Log", data + "/cache"})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(oldLog).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(env.databasePath()).constData(), mode_t(databaseMode)), 0);

        // The modes below have to hold whether or not the start succeeds, so its result is not
        // looked at.
        env.startEngine();
        QCOMPARE(modeOf(data), 0700);
        QCOMPARE(modeOf(data + "/Log"), 0700);
        QCOMPARE(modeOf(oldLog), 0600);
        QCOMPARE(modeOf(data + "/cache"), 0700);
        QCOMPARE(modeOf(env.databasePath()), expected);
        // The log is continued, not replaced: a fresh file would have the right mode but lose this
        // line.
        QVERIFY(env.logText().contains("an earlier line"));
    }
};

QTEST_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
