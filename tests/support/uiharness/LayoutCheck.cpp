#include "LayoutCheck.h"

#include <QFont>
#include <QGlyphRun>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTextLayout>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace LayoutCheck {

namespace {

enum class Kind { None, Text, Edit, Input };

// Slack for rounding and for the few pixels of leading below a line, which
// no one reads as cut.
constexpr qreal kSlackX = 1.0;
constexpr qreal kSlackY = 3.0;
// Texts whose boxes share less than this in either direction do not overlap.
constexpr qreal kOverlap = 2.0;

Kind kindOf(const QQuickItem* item)
{
    if (item->inherits("QQuickText"))
        return Kind::Text;
    if (item->inherits("QQuickTextEdit"))
        return Kind::Edit;
    if (item->inherits("QQuickTextInput"))
        return Kind::Input;
    return Kind::None;
}

QString shownText(const QQuickItem* item, Kind kind)
{
    return item->property(kind == Kind::Input ? "displayText" : "text").toString();
}

qreal effectiveOpacity(const QQuickItem* item)
{
    qreal opacity = 1;
    for (const QQuickItem* p = item; p; p = p->parentItem())
        opacity *= p->opacity();
    return opacity;
}

bool isFlickable(const QQuickItem* item)
{
    return item->inherits("QQuickFlickable");
}

// The pop-up, menu or message stack the item belongs to, or null for the
// window's own panels.
const QQuickItem* layerOf(const QQuickItem* item)
{
    for (const QQuickItem* p = item; p && p->parentItem(); p = p->parentItem()) {
        if (p->parentItem()->inherits("QQuickOverlay"))
            return p;
    }
    return nullptr;
}

// Offset of a block of the given size inside the space, by Qt's alignment flags
// for its end and its centre.
qreal aligned(qreal content, qreal space, int align, int end, int centre)
{
    if (align & end)
        return space - content;
    if (align & centre)
        return (space - content) / 2;
    return 0;
}

qreal real(const QQuickItem* item, const char* name)
{
    return item->property(name).toReal();
}

// Where the item's text is drawn, in its own coordinates.
QRectF paintedRect(const QQuickItem* item, Kind kind)
{
    const qreal left = real(item, "leftPadding"), right = real(item, "rightPadding");
    const qreal top = real(item, "topPadding"), bottom = real(item, "bottomPadding");
    if (kind == Kind::Input)
        return QRectF(left, top, item->width() - left - right, item->height() - top - bottom);
    const qreal w = real(item, "contentWidth"), h = real(item, "contentHeight");
    const qreal x = left + aligned(w, item->width() - left - right, item->property("effectiveHorizontalAlignment").toInt(),
                                   Qt::AlignRight, Qt::AlignHCenter);
    const qreal y = top + aligned(h, item->height() - top - bottom, item->property("verticalAlignment").toInt(),
                                  Qt::AlignBottom, Qt::AlignVCenter);
    return QRectF(x, y, w, h);
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool outsideX(const QRectF& inner, const QRectF& outer)
{
    return inner.left() < outer.left() - kSlackX || inner.right() > outer.right() + kSlackX;
}

bool outsideY(const QRectF& inner, const QRectF& outer)
{
    return inner.top() < outer.top() - kSlackY || inner.bottom() > outer.bottom() + kSlackY;
}

QString sizeText(const QRectF& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(qRound(r.width())).arg(qRound(r.height())).arg(qRound(r.x())).arg(qRound(r.y()));
}

struct Shown
{
    QQuickItem* item;
    const QQuickItem* layer;
    QRectF rect; // what of its text is in view, in the scene
};

// A delegate a view let go of (after a reload, say) but has not destroyed yet:
// it is no longer drawn, though it still counts as visible.
bool releasedDelegate(QQuickItem* item)
{
    QQuickItem* content = item->parentItem();
    QQuickItem* view = content ? content->parentItem() : nullptr;
    if (!view || !view->inherits("QQuickItemView") || view->property("contentItem").value<QQuickItem*>() != content)
        return false;
    QQmlContext* context = qmlContext(item);
    QVariant index = context ? context->contextProperty(QStringLiteral("index")) : QVariant();
    if (!index.isValid() && context && context->contextObject())
        index = context->contextObject()->property("index");
    if (!index.isValid())
        return false; // a header or footer
    QQuickItem* shown = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown), Q_ARG(int, index.toInt()));
    return shown != item;
}

void collectTexts(QQuickItem* item, QList<QQuickItem*>& out)
{
    if (!item->isVisible() || releasedDelegate(item))
        return;
    if (kindOf(item) != Kind::None)
        out << item;
    for (QQuickItem* child : item->childItems())
        collectTexts(child, out);
}

// Characters that no font, the item's or a fallback, can draw: they would
// show as empty boxes. Controls and format characters draw nothing anyway.
QString undrawable(const QString& text, const QFont& font)
{
    QString shown;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format && category != QChar::Separator_Line
            && category != QChar::Separator_Paragraph)
            shown += c;
    }
    QTextLayout layout(shown, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QString missing;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QVector<quint32> glyphs = run.glyphIndexes();
        if (std::find(glyphs.cbegin(), glyphs.cend(), 0u) != glyphs.cend())
            missing += QStringLiteral(" [%1]").arg(run.rawFont().familyName());
    }
    return missing;
}

bool saysElisionIsPlanned(const QQuickItem* item)
{
    // The text itself, or the control whose content it is.
    const QQuickItem* control = item->parentItem();
    return item->property("fullTextOnHover").toBool() || (control && control->property("fullTextOnHover").toBool());
}

} // namespace

QString describe(QQuickItem* item)
{
    QStringList names;
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (!p->objectName().isEmpty())
            names.prepend(p->objectName());
    }
    if (item->window() && !item->window()->objectName().isEmpty())
        names.prepend(item->window()->objectName());
    const Kind kind = kindOf(item);
    QString text = kind == Kind::None ? QString() : shownText(item, kind).simplified();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    const QString self = item->objectName().isEmpty()
                             ? QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(item->metaObject()->className()).section('_', 0, 0), text)
                             : QStringLiteral("\"%1\"").arg(text);
    return names.join('/') + (item->objectName().isEmpty() ? QStringLiteral("/") : QStringLiteral(" ")) + self;
}

QStringList faults(QQuickWindow* window)
{
    QStringList out;
    if (!window || !window->isVisible())
        return out;
    QList<QQuickItem*> texts;
    collectTexts(window->contentItem(), texts);
    const QRectF windowRect(0, 0, window->width(), window->height());

    std::vector<Shown> shown;
    for (QQuickItem* item : texts) {
        const Kind kind = kindOf(item);
        if (effectiveOpacity(item) < 0.01)
            continue;
        // A cursor belongs only to the one box that takes what is typed.
        if (kind != Kind::Text && item->property("cursorVisible").toBool()) {
            if (item->property("readOnly").toBool())
                out << describe(item) + QStringLiteral(": shows a text cursor, but its text cannot be edited");
            else if (!item->hasActiveFocus())
                out << describe(item) + QStringLiteral(": shows a text cursor without the keyboard focus");
        }
        if (shownText(item, kind).trimmed().isEmpty())
            continue;
        const QRectF own(0, 0, item->width(), item->height());
        const QRectF painted = paintedRect(item, kind);
        if (painted.isEmpty())
            continue;
        const QString name = describe(item);

        if (kind == Kind::Text && item->property("truncated").toBool() && !saysElisionIsPlanned(item)) {
            out << name + QStringLiteral(": elided, and nothing shows its full text");
            continue;
        }
        const QString boxes = undrawable(shownText(item, kind), item->property("font").value<QFont>());
        if (!boxes.isEmpty()) {
            out << name + QStringLiteral(": shows empty boxes, no font has some of its characters") + boxes;
            continue;
        }
        if (kind != Kind::Input && (outsideX(painted, own) || outsideY(painted, own))) {
            out << name + QStringLiteral(": the text (%1) runs past its box (%2)").arg(sizeText(painted), sizeText(own));
            continue;
        }

        // Through every ancestor that clips, innermost first; along the
        // direction a view scrolls, only what is scrolled into view is shown.
        QRectF visible = item->mapRectToScene(painted);
        QString fault;
        for (QQuickItem* p = item->parentItem(); p && fault.isEmpty(); p = p->parentItem()) {
            if (!p->clip())
                continue;
            const QRectF area = sceneRect(p);
            const bool flicks = isFlickable(p);
            const bool scrollsX = flicks && real(p, "contentWidth") > p->width() + 0.5;
            const bool scrollsY = flicks && real(p, "contentHeight") > p->height() + 0.5;
            if ((!scrollsX && outsideX(visible, area)) || (!scrollsY && outsideY(visible, area)))
                fault = QStringLiteral(": cut by %1 (text %2, shown area %3)").arg(describe(p), sizeText(visible), sizeText(area));
            visible &= area;
            if (visible.isEmpty())
                break;
        }
        if (!fault.isEmpty()) {
            out << name + fault;
            continue;
        }
        if (visible.isEmpty())
            continue; // scrolled out of view
        if (outsideX(visible, windowRect) || outsideY(visible, windowRect)) {
            out << name + QStringLiteral(": past the window's edge (text %1, window %2)").arg(sizeText(visible), sizeText(windowRect));
            continue;
        }
        shown.push_back({item, layerOf(item), visible});
    }

    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            if (a.layer != b.layer || a.item->isAncestorOf(b.item) || b.item->isAncestorOf(a.item))
                continue;
            const QRectF both = a.rect & b.rect;
            if (both.width() > kOverlap && both.height() > kOverlap)
                out << describe(a.item) + QStringLiteral(": overlaps ") + describe(b.item);
        }
    }
    return out;
}

} // namespace LayoutCheck
