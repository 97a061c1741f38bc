/*
 * Loads the real QML main window on the software renderer and drives it through the controller:
 * the test emits the controller's signals, then reads properties of QML objects looked up by
 * object name. The fixture builds a fresh engine for a test, while the controller is a shared
 * instance that outlives it, so anything set on the controller has to be undone.
 */
#include "Languages/Languages.h"
#include "MainController/MainController.h"
#include "test_app.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The main window, offscreen: it shows what the UI channel asks for.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        // Has to come before the first window is created, since the scene graph's choice is then
        // fixed for the process.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        Languages::ensureResources();
        engine = std::make_unique<QQmlApplicationEngine>();
        controller->setEngine(engine.get());
        controller->registerQmlTypes();
        engine->load(QUrl("qrc:/qml/main.qml"));
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The controller lets go of the engine first, or it would keep a pointer to a destroyed
        // one.
        controller->setEngine(nullptr);
        engine.reset();
    }
    QObject *find(const char *name) { return window->findChild<QObject *>(name); }
    // Checks before waiting, so a condition already true costs nothing; otherwise up to 100 waits
    // of 20 ms, about 2 s, with events running meanwhile.
    static bool eventually(const std::function<bool()> &condition) {
        for (int i = 0; i < 100 && !condition(); ++i)
            QTest::qWait(20);
        return condition();
    }

    MainController *controller = MainController::instance();
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine, so not valid after its reset.
    QQuickWindow *window = nullptr;
};

TEST_F(MainWindow, ShowsMessagesChoicesAndTheWaitOverlay) {
    EXPECT_TRUE(window->title().startsWith("Velmoran Cloud 24.10.10"));
    QObject *popup = find("messagePopup");
    ASSERT_NE(popup, nullptr);
    emit controller->showMessage("Device lost");
    EXPECT_TRUE(eventually([&] { return popup->property("visible").toBool(); }));
    EXPECT_EQ(popup->property("text").toString(), "Device lost");

    QObject *choice = find("choicePopup");
    Dialog::Choice yes, no;
    yes.id = Dialog::ChoiceId::Yes;
    no.id = Dialog::ChoiceId::No;
    no.cancel = true;
    emit controller->showChoice("Update?", Dialog::Context(Dialog::ContextId::Undefined, {}),
                                {QVariant::fromValue(yes), QVariant::fromValue(no)});
    EXPECT_TRUE(eventually([&] { return choice->property("visible").toBool(); }));
    EXPECT_EQ(choice->property("choices").toList().size(), 2);

    QObject *wait = find("waitOverlay");
    emit controller->showWait("Connecting", Dialog::Context());
    EXPECT_TRUE(eventually([&] { return wait->property("visible").toBool(); }));
    EXPECT_FALSE(wait->property("cancelable").toBool());
    emit controller->setWaitMessage("Still connecting");
    // Read without waiting: the text has to change during the emit itself.
    EXPECT_EQ(wait->property("text").toString(), "Still connecting");
    emit controller->closeWait();
    EXPECT_TRUE(eventually([&] { return !wait->property("visible").toBool(); }));
    emit controller->showUncanceledWait("Busy", "red");
    EXPECT_TRUE(eventually([&] { return wait->property("visible").toBool(); }));

    QObject *update = find("updateButton");
    ASSERT_NE(update, nullptr);
    // Hidden beforehand, so that showing it later proves the setter's effect.
    EXPECT_FALSE(update->property("visible").toBool());
    controller->setAppIsUpgradable(true);
    EXPECT_TRUE(eventually([&] { return update->property("visible").toBool(); }));
    // Put back for later tests in the process, which share the controller.
    controller->setAppIsUpgradable(false);
}

} // namespace
