import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The editor's card for the birthday (month, day, year) and the personal web page.
RostPropertyEditBox {
    id: card
    objectName: "otherCard"

    property alias month: monthBox.text
    property alias day: dayBox.text
    property alias year: yearBox.text
    property alias homeUrl: urlBox.text
    property bool showBirthday: false
    property bool showHomeUrl: false
    readonly property bool birthdayAcceptable: monthBox.acceptableInput && dayBox.acceptableInput
                                               && yearBox.acceptableInput

    iconSource: "qrc:/res/svg/other.svg"
    addText: "Add others"
    addButtonName: "addOthersButton"
    showAddButton: !(showBirthday && showHomeUrl)
    onAddClicked: addMenu.openBelow(addButton)

    Column {
        objectName: "birthdayRow"
        visible: card.showBirthday
        width: parent.width
        spacing: 4
        Text {
            text: "Birthday"
            textFormat: Text.PlainText
            font: RostTextStyle.Caption
            color: "#808080"
        }
        Row {
            spacing: 10
            LabelTextBox {
                id: monthBox
                objectName: "birthMonthField"
                width: 80
                placeholderText: "Month"
                validator: RegularExpressionValidator { regularExpression: /^(0?[1-9]|1[0-2])$/ }
            }
            LabelTextBox {
                id: dayBox
                objectName: "birthDayField"
                width: 80
                placeholderText: "Day"
                validator: RegularExpressionValidator { regularExpression: /^(0?[1-9]|[12][0-9]|3[01])$/ }
            }
            LabelTextBox {
                id: yearBox
                objectName: "birthYearField"
                width: 100
                placeholderText: "Year"
                validator: IntValidator { bottom: 1900; top: new Date().getFullYear() }
            }
        }
    }
    LabelTextBox {
        id: urlBox
        objectName: "homeUrlField"
        visible: card.showHomeUrl
        width: parent.width
        label: "Personal web page"
    }

    FluMenu {
        id: addMenu
        objectName: "addOthersMenu"
        itemFont: RostTextStyle.Body
        FluMenuItem {
            objectName: "addBirthdayItem"
            text: "Birthday"
            visible: !card.showBirthday
            height: visible ? implicitHeight : 0
            onTriggered: {
                card.showBirthday = true
                card.focusField(monthBox)
            }
        }
        FluMenuItem {
            objectName: "addHomeUrlItem"
            text: "Personal web page"
            visible: !card.showHomeUrl
            height: visible ? implicitHeight : 0
            onTriggered: {
                card.showHomeUrl = true
                card.focusField(urlBox)
            }
        }
    }
}
