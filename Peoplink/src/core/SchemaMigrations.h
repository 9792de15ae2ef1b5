#pragma once

#include "PeoplinkGlobal.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// One step of the working database's schema, from version `version - 1` to
// `version`: SQL statements, or code where SQL cannot do it.
struct SchemaStep
{
    int version = 0;
    QString script;
    std::function<bool(QSqlDatabase& db, QString* error)> code;
};

// The version of the database today's template has and this program
// writes: the last step's, or 1 (a database without a mark is version 1).
PEOPLINK_EXPORT int schemaVersion();
// The steps, oldest first.
PEOPLINK_EXPORT QList<SchemaStep> schemaSteps();
// The steps this program ships, whatever a test put in their place.
PEOPLINK_EXPORT QList<SchemaStep> shippedSchemaSteps();

#ifdef ROSTELLA_TEST_HOOKS
// Test-only: steps used in place of the shipped ones, until restored.
PEOPLINK_EXPORT void setSchemaStepsForTesting(const QList<SchemaStep>& steps);
PEOPLINK_EXPORT void restoreSchemaStepsForTesting();
#endif

// The schema version stored in db (PRAGMA user_version), 1 when unmarked,
// 0 for a mark no version writes; -1 when it cannot be read (error says why).
PEOPLINK_EXPORT int databaseVersion(QSqlDatabase& db, QString* error = nullptr);

// Runs every statement of script on db, in order. A statement that would end
// or leave the caller's transaction (BEGIN, COMMIT, ROLLBACK, SAVEPOINT,
// RELEASE, ATTACH, DETACH, VACUUM) is refused before it runs, and so is a
// script without any statement.
PEOPLINK_EXPORT bool runSqlScript(QSqlDatabase& db, const QString& script, QString* error);

struct SchemaUpgrade
{
    enum State {
        UpToDate,   // nothing to do
        Upgraded,   // copy made, every step committed
        Newer,      // written by a newer program: not touched
        CopyFailed, // no copy could be made: not touched
        StepFailed  // a step or the commit failed: rolled back, the copy stays
    };
    State state = UpToDate;
    int from = 0;       // the database's version before
    int to = 0;         // the version this program writes
    int failedStep = 0; // the version whose step failed
    QString copyPath;   // the copy from before the upgrade
    QString detail;     // the driver's or the step's words, for the log
};

// Brings the open working database db up to schemaVersion(): first a copy
// beside it, named with its version and readable by its owner only, then
// every step in one transaction, each ending with the new PRAGMA
// user_version. On any failure the transaction is rolled back and the file
// stays as it was.
PEOPLINK_EXPORT SchemaUpgrade upgradeSchema(QSqlDatabase& db);
