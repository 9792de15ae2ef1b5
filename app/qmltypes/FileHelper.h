#pragma once

#include <QObject>
#include <QString>

// File tests and "show in file manager" for the QML. Paths may be file URLs.
class FileHelper : public QObject
{
    Q_OBJECT
public:
    explicit FileHelper(QObject* parent = nullptr);

    Q_INVOKABLE bool fileExists(QString path);
    Q_INVOKABLE void openFolderAndSelectFile(QString path);
};
