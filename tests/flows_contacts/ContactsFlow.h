#pragma once

// What the contact flows share: reading the contact list the window shows, and
// accounts that are already signed in when the program starts.
#include "AppHarness.h"
#include "FakeCloud.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <tuple>

namespace ContactsFlow {

// Roles of the contact list (contactPtr, displayName, avatar, selected, checked).
enum Role { ContactPtr = 260, DisplayName = 261, Avatar = 262, Selected = 263, Checked = 264 };

inline QAbstractItemModel* model(AppHarness& app, const char* name)
{
    return qobject_cast<QAbstractItemModel*>(
        app.qmlEngine()->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>());
}

inline QAbstractItemModel* contacts(AppHarness& app)
{
    return model(app, "contactsListModel");
}

inline QVariant rowValue(AppHarness& app, int row, int role)
{
    QAbstractItemModel* m = contacts(app);
    return m->data(m->index(row, 0), role);
}

inline QStringList names(AppHarness& app)
{
    QStringList out;
    for (int row = 0; row < contacts(app)->rowCount(); ++row)
        out << rowValue(app, row, DisplayName).toString();
    return out;
}

inline int rowOf(AppHarness& app, const QString& displayName)
{
    return names(app).indexOf(displayName);
}

inline QList<int> rowsWhere(AppHarness& app, int role)
{
    QList<int> rows;
    for (int row = 0; row < contacts(app)->rowCount(); ++row) {
        if (rowValue(app, row, role).toBool())
            rows << row;
    }
    return rows;
}

inline QObject* signalHub(AppHarness& app)
{
    return app.window()->property("signalHub").value<QObject*>();
}

// Scrolls the row into view, so that its delegate exists and can be clicked.
inline bool showRow(AppHarness& app, int row)
{
    app.call("contactsListView", "moveToPosition", {row});
    return app.waitForVisible(QStringLiteral("contactRow:%1").arg(row));
}

inline bool clickRow(AppHarness& app, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     Qt::MouseButton button = Qt::LeftButton)
{
    return showRow(app, row)
           && app.clickWith(QStringLiteral("contactRow:%1/contactRowArea").arg(row), button, modifiers);
}

// After the first download: the list holds `rows` contacts, the first is current
// and shown.
inline bool waitForFirstContactShown(AppHarness& app, int rows)
{
    return app.waitFor([&] {
        return contacts(app)->rowCount() == rows && app.property("contactsListView", "currentIndex").toInt() == 0
               && rowsWhere(app, Selected) == QList<int>{0}
               && app.property("contactFullName", "text") == rowValue(app, 0, DisplayName);
    }, 60000);
}

using SignedIn = std::tuple<QString, int, FakeCloud::AccountTokens>;

// Writes accounts with the fake's tokens into a fresh database, as if they had
// signed in during an earlier run.
inline bool seedAccounts(const QString& path, const QList<SignedIn>& accounts)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        const QString now = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss");
        for (const auto& [email, cloud, tokens] : accounts) {
            q.prepare("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id, "
                      "name) VALUES (?, ?, ?, 3600, ?, ?, ?)");
            q.addBindValue(email);
            q.addBindValue(tokens.accessToken);
            q.addBindValue(tokens.refreshToken);
            q.addBindValue(now);
            q.addBindValue(cloud);
            q.addBindValue(email);
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");
    return ok;
}

} // namespace ContactsFlow
