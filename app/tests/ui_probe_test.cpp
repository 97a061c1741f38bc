/*
 * Loads a small QML window and checks the JSON picture UiProbe gives of it, first straight from
 * snapshot() and then through the file writeNow() makes. Both passes look at the same window, so
 * the engine has to stay alive until the file is written. The first pass covers place, state and
 * which items are listed; the second covers the fields around the items and searches the raw bytes
 * for the password.
 */
#include "Utils/UiProbe.h"
#include "test_app.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What the page driver sees: shown items with their place and texts; hidden, clipped-away
// and unnamed items are not there, and a masked field never gives its text away.
TEST(UiProbe, NamedVisibleItemsWithoutSecrets) {
    testApp();
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick 2.15\nimport QtQuick.Controls 2.15\nimport QtQuick.Window 2.15\n"
                    "Window { width: 300; height: 200; visible: true\n"
                    "  Label { objectName: 'title'; x: 10; y: 20; width: 50; height: 10; text: 'Hello' }\n"
                    "  TextField { objectName: 'pw'; y: 40; echoMode: TextInput.Password; text: 'secret' }\n"
                    "  TextField { objectName: 'user'; y: 80; text: 'admin' }\n"
                    "  CheckBox { objectName: 'box'; y: 120; checked: true }\n"
                    "  Item { objectName: 'hidden'; visible: false; width: 5; height: 5 }\n"
                    "  Item { x: 250; width: 20; height: 20; clip: true\n"
                    "    Rectangle { objectName: 'inside'; width: 10; height: 10 }\n"
                    "    Rectangle { objectName: 'away'; x: 30; width: 10; height: 10 } }\n"
                    "  Button { text: 'unnamed' }\n"
                    "}\n");
    // A QML error leaves no root object, so this stops the test before first() is called on an
    // empty list.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    const QJsonObject items = UiProbe::snapshot({window});
    // Places are in screen coordinates: with the window at (100, 50), the label at (10, 20) is
    // expected at (110, 70).
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QJsonObject title = items["title"].toObject();
    EXPECT_EQ(title["x"].toInt(), origin.x() + 10);
    EXPECT_EQ(title["y"].toInt(), origin.y() + 20);
    EXPECT_EQ(title["w"].toInt(), 50);
    EXPECT_EQ(title["text"].toString(), "Hello");
    EXPECT_TRUE(title["enabled"].toBool());
    EXPECT_TRUE(items.contains("pw"));
    EXPECT_FALSE(items["pw"].toObject().contains("text"));
    EXPECT_FALSE(items["pw"].toObject().contains("displayText"));
    EXPECT_EQ(items["user"].toObject()["text"].toString(), "admin");
    EXPECT_TRUE(items["box"].toObject()["checked"].toBool());
    EXPECT_EQ(items["box"].toObject()["checkState"].toInt(), int(Qt::Checked));
    EXPECT_FALSE(items.contains("hidden"));
    EXPECT_TRUE(items.contains("inside"));
    // Its left edge is at 250 + 30 = 280, still inside the 300 wide window, so it is the 20 wide
    // clipping parent that keeps it out.
    EXPECT_FALSE(items.contains("away"));

    QTemporaryDir dir;
    const QString path = dir.filePath("ui.json");
    // No window is passed here, so the title found in the file shows that the probe finds the
    // window itself.
    UiProbe probe(path, 3, nullptr);
    ASSERT_TRUE(probe.writeNow());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.indexOf("secret"), -1);
    const QJsonObject document = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(document["run"].toInt(), 3);
    EXPECT_EQ(document["seq"].toInt(), 1);
    EXPECT_EQ(document["items"].toObject()["title"].toObject()["text"].toString(), "Hello");
}

} // namespace
