#pragma once

// What screen readers and keyboard users get from a window or a pop-up: the
// accessibility tree (every item a user can focus or act on has a role and a
// name), the items behind it (no control the tree leaves out), and the Tab order.
#include <QAccessible>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace access {

// Roles of items a user acts on.
inline bool actionable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

// The item's Accessible attached object, when the QML gave it one.
inline QObject* attachedOf(const QObject* object)
{
    for (QObject* child : object->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    }
    return nullptr;
}

inline QString nameOf(QObject* object)
{
    QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// How an item is shown in a failure: its class, objectName and those of its
// named parents.
inline QString describe(QObject* object)
{
    if (!object)
        return QStringLiteral("(none)");
    QStringList path;
    for (QObject* o = object; o && path.size() < 4; o = o->parent()) {
        if (!o->objectName().isEmpty() || o == object)
            path.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    }
    return path.join(QLatin1Char('/'));
}

// Every item under iface that a user can focus or act on has a role and a name.
inline void walkTree(QAccessibleInterface* iface, QStringList& problems, int* visited = nullptr, int depth = 0)
{
    if (!iface || depth > 80)
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    if (visited)
        ++*visited;
    const QAccessible::Role role = iface->role();
    // Scroll bars are read by their role and position; Tab never stops on them.
    if ((state.focusable && role != QAccessible::ScrollBar) || actionable(role)) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (role == QAccessible::NoRole || role == QAccessible::Client || name.isEmpty())
            problems << QStringLiteral("%1: role 0x%2, name \"%3\"")
                            .arg(describe(iface->object()))
                            .arg(int(role), 0, 16)
                            .arg(name);
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walkTree(iface->child(i), problems, visited, depth + 1);
}

// An item that is a control for screen readers: a role users act on (or one
// that takes the focus) and a name.
inline bool namedControl(QQuickItem* item)
{
    if (!attachedOf(item))
        return false;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
        return false;
    const QAccessible::Role role = iface->role();
    return actionable(role) || (iface->state().focusable && role != QAccessible::NoRole && role != QAccessible::Client);
}

// The items behind the tree: everything that takes the focus from Tab is a named
// control itself; everything that takes a left click is one, or lies inside
// one, or says it is no control (Accessible.ignored: a window's drag area, a
// press that only moves the focus).
inline void walkItems(QQuickItem* item, QStringList& problems)
{
    if (!item || !item->isVisible())
        return;
    if (item->isEnabled()) {
        const QObject* attached = attachedOf(item);
        const bool ignored = attached && attached->property("ignored").toBool();
        if (item->activeFocusOnTab() && !namedControl(item))
            problems << QStringLiteral("%1: takes the focus but is no named control").arg(describe(item));
        // A mouse area's own `enabled` says whether it takes clicks.
        const bool clickable = item->inherits("QQuickMouseArea") && item->property("enabled").toBool()
                               && (item->property("acceptedButtons").toInt() & Qt::LeftButton);
        if (clickable && !ignored) {
            bool inside = false;
            for (QQuickItem* p = item; p && !inside; p = p->parentItem())
                inside = namedControl(p);
            if (!inside)
                problems << QStringLiteral("%1: takes clicks outside any named control").arg(describe(item));
        }
    }
    for (QQuickItem* child : item->childItems())
        walkItems(child, problems);
}

// Both walks over a window: the tree from the window's accessible interface,
// the items from its content item (pop-ups included: they live in its overlay).
inline QStringList problemsIn(QQuickWindow* window)
{
    QStringList problems;
    int visited = 0;
    walkTree(QAccessible::queryAccessibleInterface(window), problems, &visited);
    if (visited < 2)
        problems << QStringLiteral("the accessibility tree of %1 is empty").arg(describe(window));
    walkItems(window->contentItem(), problems);
    return problems;
}

// The controls inside scope that Tab should reach: visible, enabled, in the Tab order.
inline void tabStops(QQuickItem* scope, QList<QQuickItem*>& out)
{
    for (QQuickItem* child : scope->childItems()) {
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (child->activeFocusOnTab())
            out << child;
        tabStops(child, out);
    }
}

// Presses Tab (Shift+Tab: backward) until the focus comes back to the first item
// it reached; the items on the way, in order. A focus that comes back to another
// item first (a trap) or never comes back ends the list with that item twice,
// or after `limit` presses.
inline QList<QQuickItem*> tabCycle(QQuickWindow* window, bool backward, int limit = 200)
{
    QList<QQuickItem*> seen;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
        QQuickItem* focused = window->activeFocusItem();
        if (!seen.isEmpty() && focused == seen.first())
            return seen;
        const bool repeated = seen.contains(focused);
        seen << focused;
        if (repeated || !focused)
            return seen;
    }
    return seen;
}

// What the user hears for a focus stop: the accessible name of the item, or of
// the first of its parents that has one (a list's current row).
inline QString heard(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (attachedOf(p)) {
            const QString name = nameOf(p);
            if (!name.isEmpty())
                return name;
        }
    }
    return describe(item);
}

inline QStringList heard(const QList<QQuickItem*>& items)
{
    QStringList out;
    for (QQuickItem* item : items)
        out << heard(item);
    return out;
}

// The Tab order inside scope: a full cycle forward reaches every control there
// once, Shift+Tab goes through the same cycle backwards. Returns what is wrong,
// empty when nothing is; `order` is what the user hears on the way forward,
// starting at the first stop after where the focus was.
inline QStringList checkTabOrder(QQuickWindow* window, QQuickItem* scope, QStringList* order)
{
    QStringList problems;
    const QList<QQuickItem*> forward = tabCycle(window, false);
    if (order)
        *order = heard(forward);
    if (forward.isEmpty() || forward.last() == nullptr || forward.count(forward.last()) > 1
        || window->activeFocusItem() != forward.first())
        problems << QStringLiteral("Tab does not come round again: %1").arg(heard(forward).join(" | "));
    QList<QQuickItem*> stops;
    tabStops(scope, stops);
    for (QQuickItem* stop : stops) {
        bool reached = false;
        for (QQuickItem* f : forward)
            reached = reached || (f && (f == stop || stop->isAncestorOf(f)));
        if (!reached)
            problems << QStringLiteral("Tab never reaches %1 (%2)").arg(describe(stop), nameOf(stop));
    }
    for (QQuickItem* f : forward) {
        if (f && f != scope && !scope->isAncestorOf(f))
            problems << QStringLiteral("Tab leaves the scope for %1").arg(describe(f));
    }
    // Backwards from the first stop: the same stops in reverse order.
    const QList<QQuickItem*> backward = tabCycle(window, true);
    QList<QQuickItem*> expected;
    for (int i = forward.size() - 1; i >= 0; --i)
        expected << forward.at(i);
    if (backward != expected)
        problems << QStringLiteral("Shift+Tab goes %1, not back the way Tab came (%2)")
                        .arg(heard(backward).join(" | "), heard(expected).join(" | "));
    return problems;
}

// `expected` appear in `order` in this order (others may stand between them).
inline bool inOrder(const QStringList& order, const QStringList& expected)
{
    int at = 0;
    for (const QString& name : order) {
        if (at < expected.size() && name == expected.at(at))
            ++at;
    }
    return at == expected.size();
}

} // namespace access
