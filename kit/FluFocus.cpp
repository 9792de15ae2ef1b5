#include "FluFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

bool inside(const QQuickItem* item, const QQuickItem* scope)
{
    return item && scope && (item == scope || scope->isAncestorOf(item));
}

bool canTakeFocus(const QQuickItem* item)
{
    return item && item->window() && item->isVisible() && item->isEnabled();
}

QQuickItem* firstTabItem(QQuickItem* item)
{
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (child->activeFocusOnTab())
            return child;
        if (QQuickItem* found = firstTabItem(child))
            return found;
    }
    return nullptr;
}

} // namespace

FluFocus* FluFocus::instance()
{
    static FluFocus* focus = new FluFocus(QCoreApplication::instance());
    return focus;
}

FluFocus::FluFocus(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void FluFocus::setKeyboard(bool on)
{
    if (m_keyboard == on)
        return;
    m_keyboard = on;
    emit keyboardNavigationChanged();
}

bool FluFocus::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            setKeyboard(true);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setKeyboard(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FluFocus::popupOpening(QObject* popup, QQuickItem* popupItem)
{
    if (!popup || !popupItem)
        return;
    Record record;
    record.popupItem = popupItem;
    record.order = ++m_opened;
    QQuickWindow* window = popupItem->window();
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    const bool none = !focused || focused == window->contentItem();
    if (!none)
        record.returnTo << focused;
    // The item may belong to a pop-up that is about to close (a menu item that
    // opens a dialog), or that pop-up already let the focus go: then where that
    // pop-up came from is next.
    const Record* from = nullptr;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        if (it.key() == popup)
            continue;
        const bool closing = it->closed || !it.key()->property("opened").toBool();
        if ((!none && inside(focused, it->popupItem)) || (none && closing && (!from || it->order > from->order)))
            from = &it.value();
    }
    if (from)
        record.returnTo += from->returnTo;
    if (!m_records.contains(popup))
        connect(popup, &QObject::destroyed, this, [this, popup] { m_records.remove(popup); });
    m_records.insert(popup, record);
}

void FluFocus::popupClosed(QObject* popup)
{
    const auto found = m_records.find(popup);
    if (found == m_records.end())
        return;
    found->closed = true;
    // Once the pop-up's own closing is over: while it runs, the window takes
    // no focus for anything else. Until then a pop-up opened meanwhile (by a
    // menu item) can still learn where this one came from.
    const quint64 order = found->order;
    QMetaObject::invokeMethod(this, [this, popup, order] {
        const auto it = m_records.find(popup);
        if (it == m_records.end() || it->order != order)
            return;   // opened again meanwhile
        const Record record = *it;
        m_records.erase(it);
        restoreFocus(record);
    }, Qt::QueuedConnection);
}

void FluFocus::restoreFocus(const Record& record)
{
    QQuickWindow* window = nullptr;
    for (const QPointer<QQuickItem>& item : record.returnTo) {
        if (item && item->window()) {
            window = item->window();
            break;
        }
    }
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    // A control outside the pop-up took the focus meanwhile (a field the menu
    // just added, say): it keeps it.
    if (focused && focused != window->contentItem() && !focused->inherits("QQuickPopupItem")
        && !inside(focused, record.popupItem))
        return;
    // A pop-up opened after this one has the focus: it hands it back when it closes.
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        if (it->order > record.order && !it->closed && it->popupItem && it->popupItem->isVisible() && inside(focused, it->popupItem))
            return;
    }
    for (const QPointer<QQuickItem>& item : record.returnTo) {
        if (canTakeFocus(item) && item->window() == window) {
            // Focus flags left set along the way (the pop-up took the focus
            // from an enclosing scope) would stop it short: set them afresh.
            for (QQuickItem* p = item; p && p != window->contentItem(); p = p->parentItem()) {
                if ((p == item || (p->flags() & QQuickItem::ItemIsFocusScope)) && p->hasFocus() && !p->hasActiveFocus())
                    p->setFocus(false);
            }
            // Not PopupFocusReason: with it Qt only marks the focus and gives no active focus.
            item->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool FluFocus::focusFirst(QQuickItem* scope)
{
    if (!scope || !scope->window())
        return false;
    QQuickItem* focused = scope->window()->activeFocusItem();
    if (focused && focused != scope && scope->isAncestorOf(focused))
        return true;
    QQuickItem* first = firstTabItem(scope);
    if (!first)
        return false;
    first->forceActiveFocus(Qt::TabFocusReason);
    return true;
}
