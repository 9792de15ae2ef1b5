/*
 * Moves plain text between the QML and the system clipboard, using the copy-and-paste buffer
 * rather than the X11 mouse selection.
 */
#include "ClipboardHelper.h"

#include <QClipboard>
#include <QGuiApplication>

ClipboardHelper::ClipboardHelper(QObject* parent)
    : QObject(parent)
{
}

void ClipboardHelper::copyToClipboard(QString text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString ClipboardHelper::pasteFromClipboard()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}
