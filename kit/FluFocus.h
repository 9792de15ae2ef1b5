#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;

// Keyboard focus around the kit's pop-ups, and whether the user is moving
// through the window with the keys (the focus ring shows only then).
//
// A pop-up that opens notes where the focus was; when it closes the focus goes
// back there, or, when that item went with a pop-up that closed meanwhile (a
// menu item that opened a dialog), to where the focus was before that pop-up.
class FluFocus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool keyboardNavigation READ keyboardNavigation NOTIFY keyboardNavigationChanged)

public:
    static FluFocus* instance();

    bool keyboardNavigation() const { return m_keyboard; }

    // popupItem is the pop-up's own item (its content item's parent).
    Q_INVOKABLE void popupOpening(QObject* popup, QQuickItem* popupItem);
    Q_INVOKABLE void popupClosed(QObject* popup);
    // Gives the first control inside scope the focus, unless the focus is
    // already inside; false when nothing there takes the focus.
    Q_INVOKABLE bool focusFirst(QQuickItem* scope);

signals:
    void keyboardNavigationChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FluFocus(QObject* parent = nullptr);
    void setKeyboard(bool on);

    struct Record {
        QPointer<QQuickItem> popupItem;
        QList<QPointer<QQuickItem>> returnTo;   // in order of preference
        quint64 order = 0;   // later pop-ups have higher numbers
        bool closed = false;   // its focus is about to be handed back
    };
    void restoreFocus(const Record& record);

    QHash<QObject*, Record> m_records;
    quint64 m_opened = 0;
    bool m_keyboard = false;
};
