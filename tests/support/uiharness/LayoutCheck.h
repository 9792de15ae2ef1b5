#pragma once

#include <QStringList>

class QQuickItem;
class QQuickWindow;

// What a user would see wrong with the texts of a window at its present size.
// Every visible text item (Text, TextEdit, TextInput and the controls made of
// them) must
// - lie inside its window and inside every ancestor that clips it (along the
//   direction a scrolling view scrolls, only what is scrolled into view counts),
// - fit its own box (no text running past it, no line cut off),
// - not overlap another text item of the same layer (the window's panels, or
//   one pop-up, menu or message stack), and
// - show no empty boxes (characters neither its font nor a fallback has),
// - not be elided, unless the item says it shows its full text on hover
//   (a property fullTextOnHover that is true), and
// - show a text cursor only where it can be edited and has the keyboard focus.
// Each fault is one line naming the item by the objectNames of it and its
// ancestors, with the text it shows.
namespace LayoutCheck {

QStringList faults(QQuickWindow* window);

// "mainWindow/rightPanel/contactsListView/Text "Amelia Hart"" for an unnamed Text.
QString describe(QQuickItem* item);

} // namespace LayoutCheck
