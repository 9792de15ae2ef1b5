import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import FileHelper 1.0
import RoundedImage 1.0
import RostEnums 1.0
import RostSystemActions 1.0
import com.vorlane.listmodel 1.0
import com.vorlane.style 1.0
import "../shared"

// The contact that is current in the contact list, read-only; or the trash summary
// while several deleted contacts are ticked.
Item {
    id: view
    objectName: "contactsInfoView"

    property var contactsListViewRef: null
    property var contactPtr: contacInfoModel ? contacInfoModel.m_contact : null
    property int viewMode: RostEnums.AllContacts
    property var emailArray: []
    property var phoneNumberArray: []

    // Texts of the shown contact, filled on every change of the detail model.
    property string fullName: ""
    property string nickname: ""
    property string companyLine: ""
    property string birthday: ""
    property string homePage: ""
    property string note: ""
    property var labelNames: []
    property var emailRows: []
    property var phoneRows: []
    property var addressRows: []

    readonly property int checkedCount: contactsListViewRef ? contactsListViewRef.checkedCount : 0
    readonly property bool summaryShown: viewMode === RostEnums.DeletedContacts && checkedCount > 1
    readonly property bool photoDialogAvailable: files.fileExists(":/qml/dialogs/RostChangePhoto.qml")

    FileHelper { id: files }
    RostSystemActions { id: systemActions }

    // A database NULL or a missing value reads as empty text.
    // A kind as a service names it ("mobilePhone", "workFax") in words ("mobile", "work fax").
    function kindWords(type) {
        return type.replace(/Phones?$/, "").replace(/([a-z])([A-Z])/g, "$1 $2").toLowerCase()
    }

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // year-month-day as month/day/year; a birthday kept without a year as month/day
    // (Google's year 0, Outlook's year 1604); anything else as stored.
    function formatBirthday(stored) {
        var parts = stored.split("-")
        if (parts.length !== 3 || parts[0].length === 0 || parts[1].length === 0 || parts[2].length === 0)
            return stored
        if (/^0+$/.test(parts[0]) || parts[0] === "1604") {
            if (/^0+$/.test(parts[1]) && /^0+$/.test(parts[2]))
                return ""
            return parts[1] + "/" + parts[2]
        }
        return parts[1] + "/" + parts[2] + "/" + parts[0]
    }

    function addressText(i) {
        var lines = []
        var keys = ["street", "city", "state", "postal_code", "country"]
        for (var k = 0; k < keys.length; ++k) {
            var part = textOf(contacInfoModel.moreInfoData(i, keys[k], ContactInfoModel.AddressInfo))
            if (part.length > 0)
                lines.push(part)
        }
        return lines.join("\n")
    }

    function fill() {
        var emails = [], phones = [], labels = [], emailList = [], phoneList = [], addresses = []
        if (!contacInfoModel.isEmpty()) {
            var company = []
            var keys = ["job_title", "department", "organization"]
            for (var k = 0; k < keys.length; ++k) {
                var part = textOf(contacInfoModel.infoData(keys[k]))
                if (part.length > 0)
                    company.push(RostTextStyle.isolated(part))
            }
            companyLine = company.join(" \u2022 ")
            fullName = RostTextStyle.isolated(textOf(contacInfoModel.fullName()))
            nickname = RostTextStyle.isolated(textOf(contacInfoModel.infoData("nickname")))
            note = textOf(contacInfoModel.infoData("notes"))
            homePage = textOf(contacInfoModel.infoData("home_url"))
            birthday = formatBirthday(textOf(contacInfoModel.infoData("birthday")))

            var i
            for (i = 0; i < contacInfoModel.getInfoCount(ContactInfoModel.LabelInfo); ++i)
                labels.push(textOf(contacInfoModel.moreInfoData(i, "name", ContactInfoModel.LabelInfo)))
            for (i = 0; i < contacInfoModel.getInfoCount(ContactInfoModel.EmailInfo); ++i) {
                var address = textOf(contacInfoModel.moreInfoData(i, "email", ContactInfoModel.EmailInfo))
                if (address.length === 0)
                    continue
                emailList.push(address)
                emails.push({ "label": "email", "text": RostTextStyle.isolated(address) })
            }
            for (i = 0; i < contacInfoModel.getInfoCount(ContactInfoModel.PhoneNumberInfo); ++i) {
                var number = textOf(contacInfoModel.moreInfoData(i, "phone_number", ContactInfoModel.PhoneNumberInfo))
                if (number.length === 0)
                    continue
                var phoneType = textOf(contacInfoModel.moreInfoData(i, "type", ContactInfoModel.PhoneNumberInfo))
                phoneList.push(number)
                phones.push({ "label": phoneType.length > 0 ? kindWords(phoneType) : `phone ${i + 1}`, "text": number })
            }
            for (i = 0; i < contacInfoModel.getInfoCount(ContactInfoModel.AddressInfo); ++i) {
                var lines = addressText(i)
                if (lines.length === 0)
                    continue
                var addressType = textOf(contacInfoModel.moreInfoData(i, "type", ContactInfoModel.AddressInfo))
                addresses.push({ "label": addressType.length > 0 ? addressType : `address ${i + 1}`, "text": lines })
            }
            // Read on every show, so a changed photo file appears at once.
            picture.source = contactPtr ? contactPtr.getAvatar() : ""
        }
        labelNames = labels
        emailRows = emails
        phoneRows = phones
        addressRows = addresses
        emailArray = emailList
        phoneNumberArray = phoneList
        scroller.contentY = 0
    }

    function openChangePhoto() {
        if (!contactPtr || !photoDialogAvailable)
            return
        utils.openPopup("dialogs/RostChangePhoto.qml", mainLayout,
                        { "accountId": contactPtr.value("account_id"), "contactId": contactPtr.id(),
                          "cloudId": contactPtr.value("cloud_id") })
    }

    Connections {
        target: contacInfoModel
        function onContactPtrChanged() {
            view.fill()
        }
    }

    Item {
        id: contactPane
        objectName: "contactPane"
        anchors.fill: parent
        visible: contacInfoModel && !contacInfoModel.m_isEmptyContact && !view.summaryShown

        RoundedImage {
            id: picture
            objectName: "contactPicture"
            x: 60
            y: 60
            width: 75
            height: 75
            asynchronous: true
            // Over the picture: a click on it opens the photo dialog.
            FluIconButton {
                objectName: "changePhotoButton"
                anchors.fill: parent
                enabled: view.photoDialogAvailable
                text: "Change photo"
                display: AbstractButton.IconOnly
                radius: width / 2
                hoverColor: "transparent"
                pressColor: "transparent"
                onClicked: view.openChangePhoto()
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }

        Column {
            id: headline
            anchors.left: picture.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 30
            y: 60
            spacing: 4

            Text {
                objectName: "contactFullName"
                width: parent.width
                text: view.fullName
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font: RostTextStyle.Subtitle
                color: "#333333"
            }
            Text {
                objectName: "contactNickname"
                width: parent.width
                visible: view.nickname.length > 1
                text: view.nickname
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font: RostTextStyle.Body
                color: "#999999"
            }
            Text {
                objectName: "contactCompany"
                width: parent.width
                visible: view.companyLine.length > 1
                text: view.companyLine
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font: RostTextStyle.Body
                color: "#999999"
            }
            Row {
                spacing: 12
                topPadding: 4
                FluIconButton {
                    id: callButton
                    objectName: "callButton"
                    width: 36
                    height: 36
                    radius: 18
                    padding: 0
                    iconSize: 20
                    normalColor: "#EEF3F8"
                    text: "Call"
                    display: AbstractButton.IconOnly
                    enabled: view.phoneNumberArray.length > 0
                    iconSource: enabled ? "qrc:/res/svg/phoneBlue.svg" : "qrc:/res/svg/phoneDisabled.svg"
                    onClicked: systemActions.dialPhoneNumber(view.phoneNumberArray[0])
                }
                FluIconButton {
                    id: emailButton
                    objectName: "emailButton"
                    width: 36
                    height: 36
                    radius: 18
                    padding: 0
                    iconSize: 20
                    normalColor: "#EEF3F8"
                    text: "Send email"
                    display: AbstractButton.IconOnly
                    enabled: view.emailArray.length > 0
                    iconSource: enabled ? "qrc:/res/svg/emailBlue.svg" : "qrc:/res/svg/emailDisabled.svg"
                    onClicked: systemActions.sendEmail(view.emailArray[0])
                }
            }
        }

        HorizontalSplitLine {
            id: detailLine
            x: 60
            y: Math.max(picture.y + picture.height, headline.y + headline.height) + 20
            width: parent.width - 90
        }

        Flickable {
            id: scroller
            objectName: "contactDetailsScroller"
            anchors.top: detailLine.bottom
            anchors.topMargin: 15
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: details.height + 30
            boundsBehavior: Flickable.StopAtBounds
            pixelAligned: true
            ScrollBar.vertical: FluScrollBar {}

            Column {
                id: details
                x: 60
                width: scroller.width - 90
                spacing: 15

                Item {
                    objectName: "tagsRow"
                    width: parent.width
                    height: Math.max(tagsCaption.implicitHeight, tagFlow.height)
                    visible: view.labelNames.length > 0
                    Text {
                        id: tagsCaption
                        width: 75
                        text: "tags"
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignRight
                        font: RostTextStyle.Body
                        color: "#999999"
                    }
                    Flow {
                        id: tagFlow
                        x: 95
                        width: parent.width - x
                        spacing: 6
                        Repeater {
                            model: view.labelNames
                            delegate: RostTagItem {
                                objectName: "contactTag"
                                text: modelData
                            }
                        }
                    }
                }

                Repeater {
                    model: view.emailRows
                    delegate: RostInfoLabel {
                        objectName: "emailInfo"
                        width: details.width
                        label: modelData.label
                        text: modelData.text
                    }
                }
                Repeater {
                    model: view.phoneRows
                    delegate: RostInfoLabel {
                        objectName: "phoneInfo"
                        width: details.width
                        label: modelData.label
                        text: modelData.text
                    }
                }
                Repeater {
                    model: view.addressRows
                    delegate: RostInfoLabel {
                        objectName: "addressInfo"
                        width: details.width
                        label: modelData.label
                        text: modelData.text
                    }
                }
                RostInfoLabel {
                    objectName: "birthdayInfo"
                    width: details.width
                    visible: view.birthday.length > 0
                    label: "birthday"
                    text: view.birthday
                }
                RostInfoLabel {
                    objectName: "homePageInfo"
                    width: details.width
                    visible: view.homePage.length > 0
                    label: "home page"
                    text: view.homePage
                }
                RostInfoLabel {
                    objectName: "noteInfo"
                    width: details.width
                    label: "note"
                    text: view.note
                }
            }
        }
    }

    DeletedInfoView {
        id: deletedInfo
        anchors.fill: parent
        visible: view.summaryShown
        count: view.checkedCount > 0 ? view.checkedCount
                                     : (view.contactsListViewRef && view.contactsListViewRef.currentIndex >= 0 ? 1 : 0)
    }
}
