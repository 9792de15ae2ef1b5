import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The contact list's "Sort by" menu, made on first use under the list's header
// (`header`, whose sort it reads and sets).
FluMenu {
    objectName: "sortMenu"
    title: "Sort by"

    // Only the items of the list's mode are shown.
    component SortMenuItem: FluMenuItem {
        property int itemIndex: 0
        readonly property var entry: header.allSortItems[itemIndex]
        objectName: "sortItem:" + entry.text
        visible: entry.trash === header.trashMode
        height: visible ? implicitHeight : 0
        text: entry.text
        tickable: true
        ticked: header.sortText === entry.caption
        trailingIconSource: ticked ? "qrc:/res/svg/tick.svg" : ""
        onTriggered: header.sortBy(entry)
    }

    MenuItem {
        objectName: "sortMenuCaption"
        enabled: false
        height: 30
        text: "Sort by"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        contentItem: Text {
            leftPadding: 4
            text: "Sort by"
            textFormat: Text.PlainText
            font: RostTextStyle.Body
            color: "#366CBD"
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {}
    }
    SortMenuItem { itemIndex: 0 }
    SortMenuItem { itemIndex: 1 }
    SortMenuItem { itemIndex: 2 }
    SortMenuItem { itemIndex: 3 }
    SortMenuItem { itemIndex: 4 }
    SortMenuItem { itemIndex: 5 }
}
