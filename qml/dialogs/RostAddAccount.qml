import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import FluentUI 1.0
import CloudServer 1.0
import RostEnums 1.0
import com.vorlane.style 1.0

// Signs an account in through the browser: 1 enter the address, 2 confirm the
// provider, 3 wait for the browser.
FluPopup {
    id: dialog
    objectName: "addAccountDialog"

    property alias email: emailBox.text
    property int action: RostEnums.ACTION_GET_ALL_CONTACTS
    property int emailType: -1
    property int stepNumber: 1
    property bool reauthorize: false
    // While the engine works out the provider or starts the sign-in.
    property bool busy: false

    readonly property string providerName: emailType === RostEnums.OUTLOOK ? "Microsoft" : "Gmail"
    readonly property string providerPicture: emailType === RostEnums.OUTLOOK ? "qrc:/res/svg/outlook.svg"
                                              : emailType === RostEnums.GOOGLE_DRIVE ? "qrc:/res/svg/google.svg" : ""

    width: 470
    height: 360
    radius: 8
    title: stepNumber === 1 ? (reauthorize ? "Reauthorize your email account" : "Add all your email accounts")
         // An address at another domain: the sign-in checks its provider.
         : stepNumber === 2 ? (emailType === -1 ? "Checking your email provider" : "Sync your " + providerName + " accounts")
         : "Taking you to log in"
    escapeCloses: !busy

    function checkEmailType(text) {
        busy = true
        var provider = RostCloudServer.checkEmailProvider(text)
        busy = false
        if (provider === "outlook")
            emailType = RostEnums.OUTLOOK
        else if (provider === "google")
            emailType = RostEnums.GOOGLE_DRIVE
        else
            emailType = -1
        stepNumber = 2
    }

    function continueFromAddress() {
        if (busy || !emailBox.acceptableInput)
            return
        checkEmailType(emailBox.text)
    }

    function startSignIn() {
        if (busy)
            return
        busy = true
        var started = RostCloudServer.start_authorization(emailBox.text, dialog.action)
        busy = false
        if (started) {
            stepNumber = 3
        } else {
            mainWindow.showError("The email provider is not supported.")
            stepNumber = 1
        }
    }

    onOpened: focusStep()
    // Each step starts on its main control (the one before went with the step).
    onStepNumberChanged: Qt.callLater(focusStep)
    function focusStep() {
        if (!opened)
            return
        if (stepNumber === 1)
            emailBox.forceActiveFocus()
        else if (stepNumber === 2)
            providerContinue.forceActiveFocus()
        else
            closeCross.forceActiveFocus()
    }

    Connections {
        target: RostCloudServer
        function onOnAuthorizedCompleted(updated) {
            if (updated)
                mainWindow.showInfo("Account authorization successful.")
            dialog.close()
        }
    }

    contentItem: Item {
        // Step 1: the address.
        ColumnLayout {
            objectName: "addAccountStep1"
            anchors.fill: parent
            anchors.margins: 30
            spacing: 14
            visible: dialog.stepNumber === 1

            Text {
                objectName: "addAccountTitle"
                Layout.alignment: Qt.AlignHCenter
                text: dialog.title
                textFormat: Text.PlainText
                font: RostTextStyle.TitleLarge
                color: "#1A1A1A"
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 24
                FluIcon {
                    width: 48
                    height: 48
                    svg: "qrc:/res/svg/outlook.svg"
                }
                FluIcon {
                    width: 48
                    height: 48
                    svg: "qrc:/res/svg/google.svg"
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Rostella support Microsoft 365/Gmail."
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#616161"
            }
            FluTextBox {
                id: emailBox
                objectName: "emailBox"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                placeholderText: "Enter email address"
                font: RostTextStyle.Body14
                enabled: !dialog.busy
                validator: RegularExpressionValidator {
                    regularExpression: /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/
                }
                onAccepted: dialog.continueFromAddress()
            }
            FluLoadingButton {
                objectName: "addressContinueButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                text: "Continue"
                font: RostTextStyle.Body14
                enabled: emailBox.acceptableInput
                loading: dialog.busy && dialog.stepNumber === 1
                onClicked: dialog.continueFromAddress()
            }
            Item { Layout.fillHeight: true }
        }

        // Step 2: the provider.
        ColumnLayout {
            objectName: "addAccountStep2"
            anchors.fill: parent
            anchors.margins: 30
            spacing: 14
            visible: dialog.stepNumber === 2

            Text {
                objectName: "syncTitle"
                Layout.alignment: Qt.AlignHCenter
                text: dialog.title
                textFormat: Text.PlainText
                font: RostTextStyle.TitleLarge
                color: "#1A1A1A"
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                FluIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: dialog.providerPicture.length > 0
                    width: 22
                    height: 22
                    svg: dialog.providerPicture
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: emailBox.text
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body14
                    color: "#333333"
                }
            }
            FluIcon {
                Layout.alignment: Qt.AlignHCenter
                width: 64
                height: 64
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                fillMode: Image.PreserveAspectFit
                svg: "qrc:/res/svg/sync.svg"
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Vorlane Rostella never keep records of your account information, please refer to our privacy policy for more information."
                textFormat: Text.PlainText
                font: RostTextStyle.Body
                color: "#616161"
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                FluButton {
                    objectName: "providerCancelButton"
                    Layout.preferredWidth: 140
                    text: "Cancel"
                    font: RostTextStyle.Body14
                    enabled: !dialog.busy
                    onClicked: dialog.stepNumber = 1
                }
                FluLoadingButton {
                    id: providerContinue
                    objectName: "providerContinueButton"
                    Layout.preferredWidth: 140
                    text: "Continue"
                    font: RostTextStyle.Body14
                    loading: dialog.busy && dialog.stepNumber === 2
                    onClicked: dialog.startSignIn()
                }
            }
        }

        // Step 3: waiting for the browser.
        ColumnLayout {
            objectName: "addAccountStep3"
            anchors.fill: parent
            anchors.margins: 30
            spacing: 12
            visible: dialog.stepNumber === 3

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: dialog.title
                textFormat: Text.PlainText
                font: RostTextStyle.TitleLarge
                color: "#1A1A1A"
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                FluIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: dialog.providerPicture.length > 0
                    width: 22
                    height: 22
                    svg: dialog.providerPicture
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: emailBox.text
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body14
                    color: "#333333"
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Please switch to your browser and log in."
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#333333"
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Return here when you're done."
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#333333"
            }
            Item { Layout.fillHeight: true }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                FluProgressRing {
                    objectName: "waitingRing"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    strokeWidth: 2
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Waiting for your email provider"
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body14
                    color: "#0F6CBD"
                }
            }
            Item { Layout.fillHeight: true }
        }

        // Close cross, at every step; last in the Tab order.
        RostDialogCloseButton {
            id: closeCross
            objectName: "addAccountClose"
            z: 10
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            enabled: !dialog.busy
            onClicked: dialog.close()
        }
    }
}
