import QtQuick 2.15

// Text in the kit's colours; plain text unless the caller says otherwise.
Text {
    color: enabled ? FluTheme.textColor : FluTheme.disabledTextColor
    font: FluTextStyle.body
    textFormat: Text.PlainText
    renderType: FluTheme.nativeText ? Text.NativeRendering : Text.QtRendering
}
