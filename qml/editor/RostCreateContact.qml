import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0
import "../dialogs"

// Creates a contact in the shown account, or edits one (editContactPtr given at
// creation). An edit starts from the contact's whole stored record and sends
// only the parts the user changed, each whole, with every stored entry the
// boxes do not show.
FluPopup {
    id: editor
    objectName: "createContactDialog"

    property var editContactPtr: null
    property bool isEditContact: false
    property var initialData: null
    property int currentEditContactId: 0
    property bool isSaving: false
    property bool isFavorite: false
    property bool editedAvatar: false
    property string avatarPath: ""
    property string avatarFilePath: ""
    property var accountId
    property var cloudId
    // Set at creation when the contact to edit is no longer stored (a stale
    // Merge & fix card, a row deleted meanwhile): the editor is not opened.
    property bool refusedToOpen: false

    // Stored entries of the edited contact, in stored order ({value, type},
    // {number, type}, address objects as sent), and memberships without a chip.
    property var storedEmails: []
    property var storedPhones: []
    property var storedAddresses: []
    property var hiddenMemberships: []

    signal editContactFinished()
    signal createContactFinished()

    // Parts of the editor JSON that the cloud builds into one field: a changed
    // part is sent whole, an unchanged one not at all.
    readonly property var parts: [["first_name", "last_name", "middle_name", "prefix", "suffix", "display_name"],
        ["nickname"], ["organization", "job_title", "department"], ["birthday"], ["home_url"], ["notes"],
        ["emails"], ["phone_numbers"], ["addresses"], ["memberships"]]

    width: 580
    height: Math.min(parent ? parent.height : 900, 900) & ~1
    radius: 8
    title: isEditContact ? "Edit contact" : "New contact"
    escapeCloses: !isSaving
    backgroundColor: "#f7f7f7"

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // ---- filling (edit) -----------------------------------------------------------
    function editContact(contact) {
        if (!contact)
            return
        isEditContact = true
        currentEditContactId = contact.id()
        // List rows and duplicate groups hold only some columns: the boxes are
        // filled from the whole stored record, or an edit would clear the rest.
        var whole = contactsListModel.loadContactById(currentEditContactId)
        if (!whole || Number(whole.value("is_deleted")) === 1) {
            refusedToOpen = true
            mainWindow.showError("This contact no longer exists.",
                                 "It was deleted or merged after the list was shown.")
            return
        }
        isFavorite = whole.isFavorites()
        accountId = whole.value("account_id")
        cloudId = whole.value("cloud_id")
        avatarFilePath = textOf(whole.getAvatar())
        avatarPath = UrlHelper.toLocalFile(avatarFilePath)
        nameCard.reloadPicture(avatarFilePath)
        fillCards(whole)
        initialData = JSON.stringify(collect())
    }

    function fillCards(c) {
        nameCard.prefix = textOf(c.value("prefix"))
        nameCard.firstName = textOf(c.value("first_name"))
        nameCard.middleName = textOf(c.value("middle_name"))
        nameCard.lastName = textOf(c.value("last_name"))
        nameCard.suffix = textOf(c.value("suffix"))
        nameCard.nickname = textOf(c.value("nickname"))
        nameCard.showPrefix = nameCard.prefix.length > 0
        nameCard.showMiddleName = nameCard.middleName.length > 0
        nameCard.showSuffix = nameCard.suffix.length > 0
        nameCard.showNickname = nameCard.nickname.length > 0

        var birthday = textOf(c.value("birthday")).split("-")
        if (birthday.length === 3) {
            otherCard.year = birthday[0]
            otherCard.month = birthday[1]
            otherCard.day = birthday[2]
            otherCard.showBirthday = true
        }
        otherCard.homeUrl = textOf(c.value("home_url"))
        otherCard.showHomeUrl = otherCard.homeUrl.length > 0

        workCard.organization = textOf(c.value("organization"))
        workCard.jobTitle = textOf(c.value("job_title"))
        workCard.showJobTitle = workCard.jobTitle.length > 0
        workCard.department = textOf(c.value("department"))
        workCard.showDepartment = workCard.department.length > 0

        var i
        var emails = []
        for (i = 0; i < c.getInfoCount(1); ++i) {
            emails.push({ "value": textOf(c.getInfoData(i, "email", 1)), "type": textOf(c.getInfoData(i, "type", 1)) })
            if (i < 3)
                emailCard.setText(i, emails[i].value)
        }
        storedEmails = emails

        fillAddresses(c)
        fillPhones(c)

        var ids = [], hidden = []
        for (i = 0; i < c.getInfoCount(3); ++i) {
            var name = textOf(c.getInfoData(i, "name", 3))
            var groupId = textOf(c.getInfoData(i, "api_group_id", 3))
            if (name.length > 0) {
                labelsCard.addLabel(name, groupId)
                ids.push(groupId)
            } else if (groupId.length > 0) {
                hidden.push(groupId)
            }
        }
        hiddenMemberships = hidden
        labelsCard.menu.selectItems(ids)

        noteCard.note = textOf(c.value("notes"))
    }

    function fillAddresses(c) {
        var stored = []
        for (var i = 0; i < c.getInfoCount(2); ++i) {
            var type = textOf(c.getInfoData(i, "type", 2))
            var parts = { "street": textOf(c.getInfoData(i, "street", 2)), "city": textOf(c.getInfoData(i, "city", 2)),
                          "region": textOf(c.getInfoData(i, "state", 2)),
                          "postal": textOf(c.getInfoData(i, "postal_code", 2)),
                          "country": textOf(c.getInfoData(i, "country", 2)) }
            stored.push(addressObject(parts, type))
            // An empty address gets no box; it is sent back as stored.
            if (!parts.street && !parts.city && !parts.region && !parts.postal && !parts.country)
                continue
            var kind = type.length === 0 ? "other" : type.toLowerCase()
            if ((kind !== "home" && kind !== "business" && kind !== "other") || addressCard.hasKind(kind))
                kind = "extra"
            addressCard.addInput(kind, type, parts, i, true)
        }
        storedAddresses = stored
    }

    function fillPhones(c) {
        var stored = []
        var kinds = ["home", "business", "assistant", "other"]
        for (var i = 0; i < c.getInfoCount(0); ++i) {
            var number = textOf(c.getInfoData(i, "phone_number", 0))
            var type = textOf(c.getInfoData(i, "type", 0))
            stored.push({ "number": number, "type": type })
            if (phoneCard.mobileOrigin < 0 && type.indexOf("mobile") >= 0) {
                phoneCard.mobileText = number
                phoneCard.mobileType = type
                phoneCard.mobileOrigin = i
                continue
            }
            var kind = "extra"
            var wanted = type.length === 0 ? "other" : type
            for (var k = 0; k < kinds.length; ++k) {
                if (wanted.indexOf(kinds[k]) >= 0) {
                    if (!phoneCard.hasKind(kinds[k]))
                        kind = kinds[k]
                    break
                }
            }
            phoneCard.addInput(kind, type, number, i, true)
        }
        storedPhones = stored
    }

    // ---- collecting ---------------------------------------------------------------
    function addressObject(parts, type) {
        return { "streetAddress": parts.street.trim(), "city": parts.city.trim(), "region": parts.region,
                 "postalCode": parts.postal.trim(), "country": parts.country.trim(), "type": type }
    }

    function collectEmails() {
        var out = []
        var texts = emailCard.texts
        var count = Math.max(storedEmails.length, 3)
        for (var i = 0; i < count; ++i) {
            if (i >= 3) {
                // Beyond the three boxes: sent back unchanged.
                out.push(storedEmails[i])
                continue
            }
            var value = texts[i].trim()
            if (value.length === 0)
                continue
            var type = i < storedEmails.length ? storedEmails[i].type : (i === 0 ? "primary" : "secondary")
            out.push({ "value": value, "type": type })
        }
        return out
    }

    // Stored numbers keep their place and type; new ones follow in the card's order.
    // A box left empty sends nothing (no number without digits reaches the cloud).
    function collectPhones() {
        var out = []
        var shown = {}
        if (phoneCard.mobileOrigin >= 0)
            shown[phoneCard.mobileOrigin] = { "number": phoneCard.mobileText.trim(), "type": phoneCard.mobileType }
        var fields = phoneCard.addedFields
        var i
        for (i = 0; i < fields.count; ++i) {
            var field = fields.get(i)
            if (field.origin >= 0)
                shown[field.origin] = { "number": field.text.trim(), "type": field.type }
        }
        for (i = 0; i < storedPhones.length; ++i) {
            var entry = shown.hasOwnProperty(i) ? shown[i] : storedPhones[i]
            if (entry.number.length > 0)
                out.push({ "number": entry.number, "type": entry.type })
        }
        if (phoneCard.mobileOrigin < 0 && phoneCard.mobileText.trim().length > 0)
            out.push({ "number": phoneCard.mobileText.trim(), "type": "mobile" })
        var order = ["home", "business", "assistant", "other", "extra"]
        for (var k = 0; k < order.length; ++k) {
            for (i = 0; i < fields.count; ++i) {
                var added = fields.get(i)
                if (added.origin < 0 && added.kind === order[k] && added.text.trim().length > 0)
                    out.push({ "number": added.text.trim(), "type": added.type })
            }
        }
        return out
    }

    function collectAddresses() {
        var out = []
        var shown = {}
        var list = addressCard.addresses
        var i
        for (i = 0; i < list.count; ++i) {
            var a = list.get(i)
            if (a.origin >= 0)
                shown[a.origin] = a
        }
        var isEmpty = function(a) {
            return !a.street.trim() && !a.city.trim() && !a.region.trim() && !a.postal.trim() && !a.country.trim()
        }
        for (i = 0; i < storedAddresses.length; ++i) {
            if (!shown.hasOwnProperty(i))
                out.push(storedAddresses[i])
            else if (!isEmpty(shown[i]))
                out.push(addressObject(shown[i], shown[i].type))
        }
        var order = ["other", "home", "business", "extra"]
        for (var k = 0; k < order.length; ++k) {
            for (i = 0; i < list.count; ++i) {
                var added = list.get(i)
                if (added.origin < 0 && added.kind === order[k] && !isEmpty(added))
                    out.push(addressObject(added, added.type))
            }
        }
        return out
    }

    function collectBirthday() {
        var y = otherCard.year.trim(), m = otherCard.month.trim(), d = otherCard.day.trim()
        return y.length > 0 && m.length > 0 && d.length > 0 ? y + "-" + m + "-" + d : ""
    }

    function membership(groupId) {
        return { "contactGroupMembership": { "contactGroupResourceName": groupId } }
    }

    function collectMemberships() {
        var out = []
        var ids = labelsCard.labelIds()
        for (var i = 0; i < ids.length; ++i)
            out.push(membership(ids[i]))
        if (!isEditContact)
            return out
        for (i = 0; i < hiddenMemberships.length; ++i)
            out.push(membership(hiddenMemberships[i]))
        // A Google favourite stays one: the favourites group is a membership there.
        var google = textOf(cloudId).indexOf("people/") === 0
        if (google && isFavorite)
            out.push(membership("contactGroups/starred"))
        // Without any membership Google would keep the old ones: the last label
        // removed would come back.
        if (google && out.length === 0)
            out.push(membership("contactGroups/myContacts"))
        return out
    }

    function collect() {
        var first = nameCard.firstName.trim(), middle = nameCard.middleName.trim(), last = nameCard.lastName.trim()
        return {
            "first_name": first,
            "last_name": last,
            "middle_name": middle,
            "nickname": nameCard.nickname.trim(),
            "prefix": nameCard.prefix.trim(),
            "suffix": nameCard.suffix.trim(),
            "display_name": [first, middle, last].filter(function(p) { return p.length > 0 }).join(" "),
            "phone_numbers": collectPhones(),
            "addresses": collectAddresses(),
            "emails": collectEmails(),
            "organization": workCard.organization.trim(),
            "job_title": workCard.jobTitle.trim(),
            "department": workCard.department.trim(),
            "birthday": collectBirthday(),
            "home_url": otherCard.homeUrl.trim(),
            "notes": noteCard.note.trim(),
            "memberships": collectMemberships(),
            "extensions": [{ "@odata.type": "microsoft.graph.openTypeExtension", "extensionName": "customExt1",
                             "starred": isFavorite ? 1 : 0 }]
        }
    }

    function collectText() {
        return JSON.stringify(collect())
    }

    // The members of the parts that differ from what the edit started with.
    function changedMembers(data) {
        var before = JSON.parse(initialData)
        var changed = {}
        for (var p = 0; p < parts.length; ++p) {
            var keys = parts[p]
            for (var k = 0; k < keys.length; ++k) {
                if (JSON.stringify(data[keys[k]]) !== JSON.stringify(before[keys[k]])) {
                    for (var j = 0; j < keys.length; ++j)
                        changed[keys[j]] = true
                    break
                }
            }
        }
        var out = {}
        for (var key in data) {
            if (changed[key] || key === "extensions")
                out[key] = data[key]
        }
        return out
    }

    // A typed birthday must be a date (year 1900 to this year); the stored
    // year of a birthday kept without one may stay.
    function birthdayAcceptable() {
        var y = otherCard.year.trim(), m = otherCard.month.trim(), d = otherCard.day.trim()
        if (y.length === 0 || m.length === 0 || d.length === 0)
            return true
        var storedYear = false
        if (isEditContact) {
            var before = JSON.parse(initialData)
            if (collectBirthday() === before.birthday)
                return true
            storedYear = before.birthday.split("-")[0] === y
        }
        if (!/^[0-9]{1,2}$/.test(m) || !/^[0-9]{1,2}$/.test(d) || !/^[0-9]{1,4}$/.test(y))
            return false
        var year = Number(y)
        if (!storedYear && (year < 1900 || year > new Date().getFullYear()))
            return false
        var probe = new Date(storedYear ? 2000 : year, Number(m) - 1, Number(d))
        return probe.getMonth() === Number(m) - 1 && probe.getDate() === Number(d)
    }

    // ---- saving -------------------------------------------------------------------
    // Whatever goes wrong on the way, Save leaves its waiting state and the
    // editor can be closed.
    function save() {
        if (isSaving)
            return
        try {
            startSaving()
        } catch (e) {
            isSaving = false
            RostCloudServer.spdlog_msg("RostCreateContact save: " + e)
            mainWindow.showError(isEditContact ? "Failed to update contact." : "Failed to create contact.")
        }
    }

    function startSaving() {
        if (!birthdayAcceptable()) {
            mainWindow.showError("Please enter a valid birthday.")
            return
        }
        var data = collect()
        if (!isEditContact) {
            var account = contactsListModel.currentAccountId()
            if (account <= 0)
                return
            isSaving = true
            if (!RostCloudServer.add_contact(account, JSON.stringify(data))) {
                isSaving = false
                mainWindow.showError("Failed to create contact.")
            }
            return
        }
        var edited = JSON.stringify(data) !== initialData
        if (!edited && !editedAvatar) {
            mainWindow.showInfo("No information has been edited.")
            return
        }
        if (currentEditContactId <= 0)
            return
        if (!edited) {
            close()
            return
        }
        isSaving = true
        if (!RostCloudServer.update_contact(currentEditContactId, JSON.stringify(changedMembers(data)))) {
            isSaving = false
            mainWindow.showError("Failed to update contact.")
        }
    }

    function openPhotoDialog() {
        if (!isEditContact) {
            mainWindow.showError("Please create a contact first before adding a profile picture.")
            return
        }
        var dialog = utils.openPopup("dialogs/RostChangePhoto.qml", mainLayout,
                                     { "accountId": accountId, "contactId": currentEditContactId,
                                       "cloudId": cloudId })
        if (dialog)
            dialog.updatePhotoPath.connect(function(newPath) {
                editor.editedAvatar = true
                editor.avatarPath = newPath
                editor.avatarFilePath = String(UrlHelper.fromLocalFile(newPath))
                nameCard.reloadPicture(editor.avatarFilePath)
            })
    }

    Component.onCompleted: {
        if (editContactPtr)
            editContact(editContactPtr)
    }
    onOpened: {
        if (refusedToOpen) {
            close()
            return
        }
        nameCard.firstNameInput.forceActiveFocus()
    }

    Connections {
        target: RostCloudServer
        enabled: editor.isSaving
        function onOnCreateContactComplated(errCode, errorMessage) {
            if (editor.isEditContact)
                return
            editor.isSaving = false
            if (errCode === 0) {
                mainWindow.showInfo("Contact created successfully.")
                contactsListModel.updateContactsList(contactsListModel.currentAccountId())
                editor.createContactFinished()
                editor.close()
                return
            }
            RostCloudServer.spdlog_msg("OnCreateContactComplated ==>    Failed to create contact, errCode:" + errCode
                                       + ", errMsg:" + errorMessage)
            mainWindow.showError("Failed to create contact.", errorMessage)
        }
        function onOnUpdateContactComplated(errCode, errorMessage) {
            if (!editor.isEditContact)
                return
            editor.isSaving = false
            if (errCode === 0) {
                mainWindow.showInfo("Contact updated successfully.")
                contactsListModel.reloadContactById(editor.currentEditContactId)
                editor.editContactFinished()
                editor.close()
                return
            }
            RostCloudServer.spdlog_msg("OnUpdateContactComplated ==>    Failed to update contact, errCode:" + errCode
                                       + ", errMsg:" + errorMessage)
            mainWindow.showError("Failed to update contact.", errorMessage)
        }
    }

    contentItem: Item {
        Text {
            objectName: "createContactTitle"
            x: 24
            y: 18
            text: editor.title
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#1A1A1A"
        }

        Flickable {
            id: scroller
            objectName: "createContactScroller"
            anchors.top: parent.top
            anchors.topMargin: 56
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            clip: true
            contentWidth: width
            contentHeight: cards.height + 20
            boundsBehavior: Flickable.StopAtBounds
            pixelAligned: true
            // Shown whenever the cards are taller than the dialog: more lies below.
            ScrollBar.vertical: FluScrollBar {
                objectName: "createContactScrollBar"
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            FluFocusInView {
                flickable: scroller
            }

            Column {
                id: cards
                x: 20
                width: scroller.width - 40
                spacing: 12

                RostContactNameEditBox {
                    id: nameCard
                    width: parent.width
                    onPictureClicked: editor.openPhotoDialog()
                }
                RostEmailEditBox {
                    id: emailCard
                    width: parent.width
                }
                RostPhoneNumberEditBox {
                    id: phoneCard
                    width: parent.width
                }
                RostAddressEditBox {
                    id: addressCard
                    width: parent.width
                }
                RostCompanyEditBox {
                    id: workCard
                    width: parent.width
                }
                RostCategorizeEditBox {
                    id: labelsCard
                    width: parent.width
                }
                RostOtherEditBox {
                    id: otherCard
                    width: parent.width
                }
                RostNoteEditBox {
                    id: noteCard
                    width: parent.width
                }
            }
        }

        Rectangle {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 64
            radius: 8
            color: "#EFEFEF"
            Rectangle {
                width: parent.width
                height: 8
                color: parent.color
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                FluButton {
                    objectName: "createContactCancel"
                    width: 100
                    text: "Cancel"
                    font: RostTextStyle.Body
                    enabled: !editor.isSaving
                    onClicked: editor.close()
                }
                FluLoadingButton {
                    objectName: "createContactSave"
                    width: 100
                    text: "Save"
                    font: RostTextStyle.Body
                    loading: editor.isSaving
                    enabled: editor.isEditContact || nameCard.firstName.trim().length > 0
                    onClicked: editor.save()
                }
            }
        }

        // Closed only by its own buttons and Escape; not while a save waits for the cloud.
        RostDialogCloseButton {
            objectName: "createContactClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            enabled: !editor.isSaving
            onClicked: editor.close()
        }
    }
}
