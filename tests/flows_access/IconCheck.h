#pragma once

// The program's icons in a window: every icon it shows (FluIcon) is the bitmap
// the build drew from its SVG at the size it is shown (its sourceSize is its
// width and height) times the screen's scale, so the screen's scale draws it in
// its own pixels and no SVG reader is loaded. The default contact pictures are
// bitmaps of their own and left out.
#include "FluIconProvider.h"

#include <QFile>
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
        static const QString icon = QStringLiteral("image://%1/").arg(QLatin1String(FluIconProvider::name));
        if (source.startsWith(QLatin1String("qrc:/res/")) && !contactPicture.match(source).hasMatch()) {
            problems << QStringLiteral("%1 is no icon drawn by the build").arg(source);
        } else if (source.startsWith(icon)) {
            const QString svg = QStringLiteral(":/") + source.mid(icon.size());
            const QSize asked = item->property("sourceSize").toSize();
            const QSize shown(qRound(item->width()), qRound(item->height()));
            const QSize pixels = asked * item->window()->effectiveDevicePixelRatio();
            if (!svg.endsWith(QLatin1String(".svg")) || !QFile::exists(svg))
                problems << QStringLiteral("%1 is no SVG").arg(svg);
            else if (asked != shown)
                problems << QStringLiteral("%1 drawn for %2x%3, shown at %4x%5")
                                .arg(svg)
                                .arg(asked.width())
                                .arg(asked.height())
                                .arg(shown.width())
                                .arg(shown.height());
            else if (!QFile::exists(FluIconProvider::rasterPath(svg, pixels)))
                problems << QStringLiteral("%1 has no bitmap of %2x%3 pixels (res/icon-sizes.txt)")
                                .arg(svg)
                                .arg(pixels.width())
                                .arg(pixels.height());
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
