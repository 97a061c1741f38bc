import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    width: 800
    height: 500
    visible: true
    color: "#2a3e49"
    title: "Rigsmith"
    Text {
        anchors.centerIn: parent
        color: "white"
        font.pixelSize: 20
        text: "Rigsmith"
    }
}
