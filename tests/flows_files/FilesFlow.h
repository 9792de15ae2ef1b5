#pragma once

// What the import and export flows share: a private home folder with a
// download folder (where the dialogs save and look first), the files in it,
// and the "Manage contacts" menu of the toolbar.
#include "../flows_editor/EditorFlow.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

namespace FilesFlow {

// $HOME points at a temporary folder for the life of the object, so the
// program's download folder ($HOME/Downloads without a user-dirs.dirs in the
// test's configuration folder) is the test's own.
class PrivateHome
{
public:
    PrivateHome()
        : m_saved(qgetenv("HOME"))
    {
        qputenv("HOME", m_dir.path().toUtf8());
        QDir(m_dir.path()).mkdir("Downloads");
    }
    ~PrivateHome() { qputenv("HOME", m_saved); }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    bool isValid() const { return m_dir.isValid() && QFileInfo(downloads()).isDir(); }
    QString path() const { return m_dir.path(); }
    QString downloads() const { return m_dir.path() + "/Downloads"; }

    // An empty download folder (made again when it was removed).
    bool emptyDownloads() const
    {
        QDir folder(downloads());
        return (!folder.exists() || folder.removeRecursively()) && QDir(path()).mkdir("Downloads");
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

inline QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file of the test data (tests/data/...).
inline QString testData(const QString& relative)
{
    return qEnvironmentVariable("ROSTELLA_SOURCE_DIR") + "/tests/data/" + relative;
}

// Opens the toolbar's "Manage contacts" menu and picks one of its items.
inline bool fromManageMenu(AppHarness& app, const QString& item, const QString& dialog)
{
    return app.click("manageContactsButton") && app.waitForVisible("manageContactsMenu") && app.click(item)
           && app.waitForVisible(dialog);
}

// Takes away the messages still shown, so a picture shows only what the step shows.
inline bool clearInfoBar(AppHarness& app)
{
    QObject* bar = app.window() ? app.window()->property("infoBar").value<QObject*>() : nullptr;
    return bar && QMetaObject::invokeMethod(bar, "clear")
           && app.waitFor([&] { return bar->property("count").toInt() == 0; });
}

// The layout check of a dialog's step, with its pictures.
inline bool stepPictures(AppHarness& app, const QString& name)
{
    return app.checkScreen(EditorFlow::flow(name));
}

inline bool gone(AppHarness& app, const QString& name)
{
    return app.waitFor([&] { return !app.find(name); });
}

// Shows all contacts of the account, nothing ticked.
inline bool showAllContacts(AppHarness& app, const QString& email)
{
    const QString row = "accountRow:" + email;
    if (app.property(row, "currentActiveButton").toInt() != 1 && !app.click(row + "/allContactsButton"))
        return false;
    if (!app.waitForProperty(row, "currentActiveButton", 1) || !app.waitForProperty("contactsListView", "listViewMode", 1))
        return false;
    QMetaObject::invokeMethod(ContactsFlow::contacts(app), "clearSelection");
    return app.waitForProperty("contactsListView", "checkedCount", 0);
}

} // namespace FilesFlow
