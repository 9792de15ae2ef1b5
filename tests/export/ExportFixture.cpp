/*
 * Supplies the export tests with contacts to write and with an independent way to read the
 * exported files back. Contacts and their entries go straight into the tables by SQL, starting
 * with addContact, whose id the other helpers need. readWithPython passes a file to a Python
 * script and returns its JSON answer, normally through one process that stays alive for the whole
 * test program. The interpreter is searched for once and then remembered. The expected column
 * headers are kept here as literals.
 */
#include "ExportFixture.h"

#include "TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QCoreApplication>

namespace fixture {

// Returns the new id, or -1 when the insert fails. Column names go into the statement as they are
// and must be real columns; values are bound. {"first_name": "Ann"} gives "INSERT INTO Contact
// (account_id,first_name) VALUES (?,?)".
int addContact(int accountId, const QVariantMap& fields)
{
    QStringList columns = {"account_id"};
    QStringList marks = {"?"};
    QVariantList values = {accountId};
    // The three lists grow together, so the n-th mark always belongs to the n-th column and value.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        columns << it.key();
        marks << "?";
        values << it.value();
    }
    if (!sqlExec("INSERT INTO Contact (" + columns.join(',') + ") VALUES (" + marks.join(',') + ")", values))
        return -1;
    // SQLite keeps this number per connection and overwrites it with the next insert, so it is
    // read at once.
    return sqlScalar("SELECT last_insert_rowid()").toInt();
}

// Takes the id returned by addContact, so the contact is inserted before its entries.
bool addEmail(int contactId, const QString& email, const QString& type)
{
    return sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, ?)", {contactId, email, type});
}

bool addPhone(int contactId, const QString& phone, const QString& type)
{
    return sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, ?, ?)",
                   {contactId, phone, type});
}

// Keys missing from the map are passed on as null variants, so a test names only the parts it
// cares about.
bool addAddress(int contactId, const QVariantMap& f)
{
    return sqlExec("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {contactId, f.value("street"), f.value("city"), f.value("state"), f.value("postal_code"),
                    f.value("country"), f.value("type")});
}

// Each call builds a new object with every listed field on, so a test can switch one off without
// affecting others.
QJsonObject defaultExportFields()
{
    QJsonObject fields;
    for (const char* key : {"first_name", "last_name", "middle_name", "prefix", "suffix", "nickname", "display_name",
                            "organization", "job_title", "birthday", "phones", "emails", "addresses", "home_url",
                            "notes"})
        fields.insert(QLatin1String(key), true);
    return fields;
}

namespace {

// The interpreter given to the tests may not see the system's Python
// packages; take the first one that can import the readers.
QString pythonWithReaders()
{
    // The search runs once per program, and a failed search is remembered too: later calls return
    // the empty text without starting any process.
    static QString chosen;
    static bool probed = false;
    if (probed)
        return chosen;
    probed = true;
    QStringList candidates;
    // A configured interpreter is tried first, then the system's, then the one found on the PATH.
    const QString configured = qEnvironmentVariable("ROSTELLA_PYTHON");
    if (!configured.isEmpty())
        candidates << configured;
    candidates << "/usr/bin/python3" << QStandardPaths::findExecutable("python3");
    for (const QString& python : candidates) {
        // findExecutable returns an empty text when it finds nothing.
        if (python.isEmpty())
            continue;
        QProcess p;
        p.start(python, {"-c", "import csv, vobject, openpyxl"});
        // A candidate that cannot start, hangs for a minute or lacks one of the three modules is
        // passed over. Exit code 0 means that all the imports worked.
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
            chosen = python;
            break;
        }
    }
    return chosen;
}

QString readerScript()
{
    // The environment variable names the root of the source tree and replaces the directory fixed
    // at build time.
    const QString source = qEnvironmentVariable("ROSTELLA_SOURCE_DIR");
    return (source.isEmpty() ? QString(ROSTELLA_EXPORT_TEST_DIR) : source + "/tests/export") + "/read_export.py";
}

} // namespace

namespace {

// One reader process serves every file of the test program: starting the
// interpreter and importing the readers costs more than reading a test file.
class ResidentReader
{
public:
    static ResidentReader& instance()
    {
        // The object is created on first use and never deleted. Its process is stopped by a
        // routine that Qt runs while the application object is being destroyed, when a QProcess
        // can still be waited for.
        static ResidentReader* reader = [] {
            auto* r = new ResidentReader;
            qAddPostRoutine([] { instance().stop(); });
            return r;
        }();
        return *reader;
    }

    // The reader's one-line answer, or empty with error set.
    QByteArray read(const QString& python, const QString& kind, const QString& path, QString* error)
    {
        // Starts the process on the first request, and again after it has died or been killed.
        if (m_process.state() != QProcess::Running && !start(python, error))
            return {};
        // One request is one line, kind and path separated by a tab, and the answer is one line
        // too. A path with a tab or line break would break this framing, which is why
        // readWithPython sorts those out.
        m_process.write((kind + '\t' + path + '\n').toUtf8());
        QByteArray line;
        // An answer can arrive in pieces, so they are collected until the line is complete.
        while (!line.endsWith('\n')) {
            // canReadLine() comes first because waitForReadyRead() waits for new data: with the
            // answer already in the buffer it could block for the full two minutes.
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(120000)) {
                *error = "the reader stopped: " + QString::fromUtf8(m_process.readAllStandardError());
                // The process is not reused after a timeout, since a late answer would be taken
                // for the reply to the next request.
                m_process.kill();
                m_process.waitForFinished();
                return {};
            }
            line += m_process.readLine();
        }
        return line;
    }

private:
    bool start(const QString& python, QString* error)
    {
        m_process.start(python, {readerScript(), "--serve"});
        if (m_process.waitForStarted(60000))
            return true;
        *error = "the reader did not start: " + m_process.errorString();
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing its input tells the reader that no more requests will come. It has ten seconds
        // to leave by itself and is then killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        // Waits for the end after a kill, so the process is not still running when the program
        // goes on.
        m_process.waitForFinished();
    }

    QProcess m_process;
};

// A path that does not fit on one line goes to a reader of its own.
QByteArray readOnce(const QString& python, const QString& kind, const QString& path, QString* error)
{
    // The path travels as a program argument here, so tabs and line breaks in it arrive unchanged.
    QProcess p;
    p.start(python, {readerScript(), kind, path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

} // namespace

// Returns the reader's JSON object, or a null value on failure. The error pointer is written to
// without a check and must not be null.
QJsonValue readWithPython(const QString& kind, const QString& path, QString* error)
{
    const QString python = pythonWithReaders();
    if (python.isEmpty()) {
        *error = "no python3 with csv, vobject and openpyxl";
        return {};
    }
    // "a b.csv" goes to the resident reader, while a name with a tab or line break in it gets a
    // process of its own.
    const bool oneLine = !path.contains('\n') && !path.contains('\r') && !path.contains('\t');
    const QByteArray answer = oneLine ? ResidentReader::instance().read(python, kind, path, error)
                                      : readOnce(python, kind, path, error);
    if (answer.isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return {};
    }
    // The script can also report a failure as valid JSON with an "error" key, which is turned into
    // the same kind of failure as the others.
    if (doc.object().contains("error")) {
        *error = doc.object().value("error").toString();
        return {};
    }
    return doc.object();
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The position of each header counts as much as its text. An unknown layout number gives an empty
// list.
QStringList layoutHeaders(int layout)
{
    // Written out here, independently of the engine: these headers are a file format.
    switch (layout) {
    case 1:
        return {"Name Prefix", "First Name", "Middle Name", "Last Name", "Name Suffix", "Nickname", "File As",
                "E-mail 1 - Label", "E-mail 1 - Value", "Phone 1 - Label", "Phone 1 - Value", "Address 1 - Label",
                "Address 1 - Country", "Address 1 - Street", "Address 1 - City", "Address 1 - Region",
                "Address 1 - Postal Code", "Organization Name", "Organization Title", "Birthday", "Notes",
                "Home Url"};
    case 2:
        // "Website 1 - Label" and "Website 1 - Value" stand in this layout twice, so columns have
        // to be told apart by position and not by name.
        return {"Name Prefix", "First Name", "Middle Name", "Last Name", "Name Suffix", "Phonetic First Name",
                "Phonetic Middle Name", "Phonetic Last Name", "Nickname", "File As", "E-mail 1 - Label",
                "E-mail 1 - Value", "E-mail 2 - Label", "E-mail 2 - Value", "Phone 1 - Label", "Phone 1 - Value",
                "Phone 2 - Label", "Phone 2 - Value", "Address 1 - Label", "Address 1 - Country",
                "Address 1 - Street", "Address 1 - Extended Address", "Address 1 - City", "Address 1 - Region",
                "Address 1 - Postal Code", "Address 1 - PO Box", "Address 2 - Label", "Address 2 - Country",
                "Address 2 - Street", "Address 2 - Extended Address", "Address 2 - City", "Address 2 - Region",
                "Address 2 - Postal Code", "Address 2 - PO Box", "Organization Name", "Organization Title",
                "Organization Department", "Birthday", "Event 1 - Label", "Event 1 - Value", "Relation 1 - Label",
                "Relation 1 - Value", "Website 1 - Label", "Website 1 - Value", "Custom Field 1 - Label",
                "Custom Field 1 - Value", "Notes", "Labels", "Website 1 - Label", "Website 1 - Value"};
    case 3:
        return {"First Name", "Middle Name", "Last Name", "Title", "Suffix", "Nickname", "File As", "Given Yomi",
                "Surname Yomi", "E-mail Address", "E-mail 2 Address", "E-mail 3 Address", "Home Phone",
                "Home Phone 2", "Business Phone", "Business Phone 2", "Mobile Phone", "Car Phone", "Other Phone",
                "Primary Phone", "Pager", "Business Fax", "Home Fax", "Other Fax", "Company Main Phone", "Callback",
                "Radio Phone", "Telex", "TTY/TDD Phone", "IMAddress", "Job Title", "Department", "Company",
                "Office Location", "Manager's Name", "Assistant's Name", "Assistant's Phone", "Company Yomi",
                "Business Street", "Business City", "Business State", "Business Postal Code",
                "Business Country/Region", "Home Street", "Home City", "Home State", "Home Postal Code",
                "Home Country/Region", "Other Street", "Other City", "Other State", "Other Postal Code",
                "Other Country/Region", "Personal Web Page", "Spouse", "Schools", "Hobby", "Location", "Web Page",
                "Birthday", "Anniversary", "Notes"};
    case 4:
        // The third header is a single column, parentheses included, with no blank before them.
        return {"First Name", "Last Name", "Display / Household Name(Smith Family)", "Address Line 1",
                "Address Line 2", "City", "State", "Postal Code", "Country", "Email"};
    case 5:
        return {"First Name", "Middle Name", "Last Name", "Company", "Job Title", "Email", "Home Email",
                "Work Email", "Phone", "Home", "Work", "Pager", "Fax", "Mobile", "Other", "Home Address",
                "Home City", "Home State", "Home ZIP", "Home Country", "Work Address", "Work City", "Work State",
                "Work ZIP", "Work Country", "Other Street", "Other City", "Other State", "Zip Code",
                "Other Country", "Birthday", "Anniversary", "Notes", "website"};
    case 6:
        return {"First Name", "Middle Name", "Last Name", "Prefix", "Suffix", "Nickname", "Company",
                "Department", "Job Title", "Email 1", "Email 2", "Email 3", "Phone 1 - Type", "Phone 1 - Value",
                "Phone 2 - Type", "Phone 2 - Value", "Phone 3 - Type", "Phone 3 - Value", "Address 1 - Type",
                "Address 1 - Street", "Address 1 - City", "Address 1 - State", "Address 1 - ZIP",
                "Address 1 - Country", "Address 2 - Type", "Address 2 - Street", "Address 2 - City",
                "Address 2 - State", "Address 2 - ZIP", "Address 2 - Country", "Birthday", "Anniversary", "Notes",
                "Website 1 - Type", "Website 1 - Value"};
    default:
        return {};
    }
}

} // namespace fixture
