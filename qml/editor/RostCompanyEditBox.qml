import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The editor's work card: company, and the job title once added; the
// department only for a contact that has one.
RostPropertyEditBox {
    id: card
    objectName: "workCard"

    property alias organization: companyBox.text
    property alias jobTitle: jobTitleBox.text
    property alias department: departmentBox.text
    property bool showJobTitle: false
    property bool showDepartment: false

    iconSource: "qrc:/res/svg/work.svg"
    addText: "Add work field"
    addButtonName: "addWorkFieldButton"
    showAddButton: !showJobTitle
    onAddClicked: addMenu.openBelow(addButton)

    LabelTextBox {
        id: companyBox
        objectName: "companyField"
        width: parent.width
        label: "Company"
    }
    LabelTextBox {
        id: jobTitleBox
        objectName: "jobTitleField"
        visible: card.showJobTitle
        width: parent.width
        label: "Job title"
    }
    LabelTextBox {
        id: departmentBox
        objectName: "departmentField"
        visible: card.showDepartment
        width: parent.width
        label: "Department"
    }

    FluMenu {
        id: addMenu
        objectName: "addWorkFieldMenu"
        itemFont: RostTextStyle.Body
        FluMenuItem {
            objectName: "addJobTitleItem"
            text: "Job title"
            onTriggered: {
                card.showJobTitle = true
                card.focusField(jobTitleBox)
            }
        }
    }
}
