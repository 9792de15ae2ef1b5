#pragma once

// The program's icons in a window: every picture it shows from the program's
// resources is an SVG drawn at the size it is shown (its sourceSize is its
// width and height), so the screen's scale draws it in its own pixels. The
// default contact pictures are bitmaps of their own and left out.
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace icons {

inline void check(QQuickItem* item, QStringList& problems)
{
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickImage")) {
        const QString source = item->property("source").toUrl().toString();
        static const QRegularExpression contactPicture(QStringLiteral("^qrc:/res/\\d+\\.png$"));
        if (source.startsWith(QLatin1String("qrc:/res/")) && !contactPicture.match(source).hasMatch()) {
            const QSize asked = item->property("sourceSize").toSize();
            const QSize shown(qRound(item->width()), qRound(item->height()));
            if (!source.endsWith(QLatin1String(".svg")))
                problems << QStringLiteral("%1 is no SVG").arg(source);
            else if (asked != shown)
                problems << QStringLiteral("%1 drawn for %2x%3, shown at %4x%5")
                                .arg(source)
                                .arg(asked.width())
                                .arg(asked.height())
                                .arg(shown.width())
                                .arg(shown.height());
        }
    }
    for (QQuickItem* child : item->childItems())
        check(child, problems);
}

inline QStringList problemsIn(QQuickWindow* window)
{
    QStringList problems;
    check(window->contentItem(), problems);
    return problems;
}

} // namespace icons
