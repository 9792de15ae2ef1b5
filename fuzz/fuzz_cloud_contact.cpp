// The cloud contact reader: Google persons, Graph contacts, pages of persons
// and Google contact groups turned into rows of a scratch copy of the
// template database. The first byte picks the entry point, the rest is the
// JSON answer; the services' mappers read every input on their own first.
// Every saved entry is saved a second time, so the update paths run as well
// as the inserts.
#include "FuzzSupport.h"

#include "CloudConstants.h"
#include "ContactParser.h"
#include "GoogleContactMapper.h"
#include "GraphContactMapper.h"
#include "JsonGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kAccountId = 1;

struct Scratch
{
    QTemporaryDir dir;
    QSqlDatabase db;
    QStringList emptyTables;  // wiped after every run, so runs do not feed each other
};

void die(const char* what)
{
    std::fprintf(stderr, "fuzz_cloud_contact: %s\n", what);
    std::abort();
}

Scratch* scratch()
{
    static Scratch* s = [] {
        auto* made = new Scratch;
        if (!made->dir.isValid())
            die("no temporary folder");
        const QString path = made->dir.filePath("Rostella.db");
        if (!QFile::copy(QStringLiteral(ROSTELLA_FUZZ_TEMPLATE), path))
            die("template database missing (build the template_db target)");
        made->db = QSqlDatabase::addDatabase("QSQLITE", "fuzz");
        made->db.setDatabaseName(path);
        if (!made->db.open())
            die("cannot open the scratch database");
        QSqlQuery q(made->db);
        q.exec("PRAGMA journal_mode=MEMORY");
        q.exec("PRAGMA synchronous=OFF");
        if (!q.exec("INSERT INTO Account (id, account, cloud_id) VALUES (1, 'fuzz@example.org', 1)"))
            die("cannot add the account row");
        q.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        QStringList tables;
        while (q.next())
            tables << q.value(0).toString();
        q.finish();
        for (const QString& table : tables) {
            // Names come from the schema itself, not from the input.
            q.exec(QString("SELECT count(*) FROM \"%1\"").arg(table));
            if (q.next() && q.value(0).toInt() == 0)
                made->emptyTables << table;
            q.finish();
        }
        return made;
    }();
    return s;
}

void wipe(Scratch* s)
{
    QSqlQuery q(s->db);
    q.exec("ROLLBACK");  // fails harmlessly unless a reader left a transaction open
    for (const QString& table : s->emptyTables)
        q.exec(QString("DELETE FROM \"%1\"").arg(table));
    q.exec("DELETE FROM sqlite_sequence WHERE name <> 'Account'");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startFuzzApplication();
    scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 4;
    // As the sync pass and the write workers read an answer.
    const QJsonDocument doc = JsonGuard::parse(fuzzBytes(data + 1, size - 1));
    QJsonObject object = doc.object();
    QJsonArray array = doc.array();
    if (doc.isObject())
        array.append(object);
    else if (!array.isEmpty() && array.first().isObject())
        object = array.first().toObject();

    ContactParser::cloudIdOf(Cloud::Google, object);
    ContactParser::cloudIdOf(Cloud::Microsoft, object);
    GoogleContactMapper::person(object);
    GoogleContactMapper::page(array);
    GoogleContactMapper::group(object);
    GraphContactMapper::contact(object);
    GraphContactMapper::page(array);

    Scratch* s = scratch();
    ContactParser parser;
    switch (mode) {
    case 0:
    case 1: {
        const int cloudType = mode == 0 ? Cloud::Google : Cloud::Microsoft;
        for (int pass = 0; pass < 2; ++pass)
            parser.parseAndSaveContact(kAccountId, cloudType, object, s->db);
        break;
    }
    case 2:
        for (int pass = 0; pass < 2; ++pass)
            parser.saveContactsPage(kAccountId, Cloud::Google, array, s->db);
        break;
    case 3:
        for (int pass = 0; pass < 2; ++pass)
            parser.saveGoogleGroup(kAccountId, Cloud::Google, object, s->db);
        break;
    }
    wipe(s);
    return 0;
}
