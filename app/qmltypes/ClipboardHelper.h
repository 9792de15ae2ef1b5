#pragma once

#include <QObject>
#include <QString>

// The text clipboard for the QML.
class ClipboardHelper : public QObject
{
    Q_OBJECT
public:
    explicit ClipboardHelper(QObject* parent = nullptr);

    Q_INVOKABLE void copyToClipboard(QString text);
    Q_INVOKABLE QString pasteFromClipboard();
};
