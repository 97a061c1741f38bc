import QtQuick 2.15

// Shown for a page id without a page, and before any device is connected.
Item {
    objectName: "pageEmpty"
    function init(controller) {}
}
