// The wizard page's stage dialogs, offscreen: the client's own SmartWizardWindow.qml over
// a wizard controller with stage models of its own, the device played by the
// scripted VSDK backend. A successful read opens its dialog; the user's choices go to the
// device on Apply. Screenshots stay in the build's artefacts (wizard-dialogs/).
#include "Config/Config.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Controllers/smartwizardqml.h"
#include "Controllers/swadddevicetotree.h"
#include "Languages/Languages.h"
#include "Video/CameraTypes.h"
#include "camera_test_support.h"
#include "smartwizard_support.h"
#include "vsdk/tests/session_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <set>

namespace {

using vsdk_test::TestDevices;
using wizard_test::readyRow;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

QQuickWindow *windowNamed(const char *name) {
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    return nullptr;
}

QString shotPath(const QString &file) {
    const QString dir = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/wizard-dialogs");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + file;
}

class WizardDialogs : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        Languages::ensureResources();
        SessionTest::SetUp();
        config.setAcceleration(false); // painted views: the software scene graph
        wizard = std::make_unique<wizard_test::Wizard>(wizard_test::OwnStageModels{});
        engine = std::make_unique<QQmlApplicationEngine>();
        registerCameraTypes();
        QQmlContext *root = engine->rootContext();
        registerSmartWizardQml(
            root, {wizard->controller.get(), wizard->proxy.get(), &codes, &wizard->modes, &wizard->channels});
        root->setContextProperty(QStringLiteral("mainConfig"), &config);
        root->setContextProperty(QStringLiteral("mainController"), wizard->ui.emitted());
        engine->load(QUrl(QStringLiteral("qrc:/qml/SmartWizard/SmartWizardWindow.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
    }
    void TearDown() override {
        wizard->channels.stopAllVideo();
        wizard->channels.getPreviews().waitForJobs();
        engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wizard.reset();
        QThreadPool::globalInstance()->waitForDone();
        SessionTest::TearDown();
    }
    void add(const SmartWizardDeviceModelItem &item) {
        wizard->model->appendItem(item);
        TestDevices::scriptLogin((item.ip + ":34567").toStdString(), 7, VSDK_Result{});
    }
    // By the visual tree: view delegates need not be QObject children of their view.
    static QQuickItem *find(QQuickItem *from, const QString &name) {
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    }
    static QQuickItem *item(QQuickWindow *window, const QString &name) {
        return find(window->contentItem(), name);
    }
    // fx: where across the item, as a fraction of its width.
    static void click(QQuickWindow *window, QQuickItem *target, double fx = 0.5) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() * fx, target->height() / 2));
        // Sent as events rather than through QTest, whose helpers take the application for
        // a widget one.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, centre, window->mapToGlobal(centre.toPoint()), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        }
        QCoreApplication::processEvents();
    }
    static void key(QQuickWindow *window, int key, const QString &text = QString()) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(window, &event);
        }
        QCoreApplication::processEvents();
    }
    int status(int row) { return wizard->model->item(row).status; }
    // What the window shows once it has drawn its latest state (the offscreen screen
    // keeps each window's backing store).
    static QImage grab(QQuickWindow *window) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        window->update();
        drawn.wait(2000);
        return window->screen()->grabWindow(window->winId()).toImage();
    }

    Config config;
    SwShowDeviceQrCode codes;
    std::unique_ptr<wizard_test::Wizard> wizard;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

// The modes with their channel counts, the current one checked; another one checked and
// applied is the one written.
TEST_F(WizardDialogs, OperatingModeDialogShowsTheModesAndWritesTheCheckedOne) {
    add(readyRow("aa:01", "10.5.0.1", 2));
    add(readyRow("aa:02", "10.5.0.2", 1));
    TestDevices::setOperatingModes(wizard_test::twoModes(1));

    wizard->controller->getOperatingMode();
    QQuickWindow *dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = windowNamed("operatingModeDialog")) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_TRUE(spinUntil([&] { return item(dialog, "modeRow:1") != nullptr; }, 5000));
    EXPECT_EQ(item(dialog, "modeHeader:0")->property("text").toString(), "1080P (IP)");
    EXPECT_EQ(item(dialog, "modeHeader:1")->property("text").toString(), "1080N (AHD)");
    EXPECT_EQ(item(dialog, "modeCell:0:0")->property("text").toString(), "4");
    EXPECT_EQ(item(dialog, "modeCell:1:1")->property("text").toString(), "8");
    EXPECT_EQ(item(dialog, "modeCell:1:0")->property("text").toString(), "0");
    EXPECT_TRUE(item(dialog, "modeRow:1")->property("checked").toBool()) << "the current mode";
    EXPECT_FALSE(item(dialog, "modeRow:0")->property("checked").toBool());
    grab(dialog).save(shotPath("operating-mode.png"));

    click(dialog, item(dialog, "modeRow:0"));
    EXPECT_TRUE(item(dialog, "modeRow:0")->property("checked").toBool());
    EXPECT_FALSE(item(dialog, "modeRow:1")->property("checked").toBool());
    click(dialog, item(dialog, "modeApply"));
    ASSERT_TRUE(spinUntil(
        [&] { return !TestDevices::writtenOperatingModes().empty() && status(1) == Model::NO_ERRORS; },
        10000));
    EXPECT_EQ(TestDevices::writtenOperatingModes().back().currentMode, 0u);
    EXPECT_TRUE(spinUntil([] { return windowNamed("operatingModeDialog") == nullptr; }, 5000));
}

// Analog rows, then the IP rows with their camera proposals; the selected row plays live
// in the dialog; a camera chosen and a name typed are written on Apply, which also stops
// the preview.
TEST_F(WizardDialogs, IpChannelDialogPreviewsAssignsAndWrites) {
    add(readyRow("aa:01", "10.5.0.1", 2));
    add(readyRow("aa:02", "10.5.0.2", 1));
    VSDK_DigitalChannelDecorderConfig config;
    config.channelOffset = 2;
    config.channels.resize(2);
    TestDevices::setDigitalChannels(config);
    TestDevices::setSessionChannelNames({"A1", "A2", "IP1", "IP2"});
    WizardPreviews &previews = wizard->channels.getPreviews();

    wizard->controller->getDigitalChannels();
    QQuickWindow *dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = windowNamed("digitalChannelsDialog")) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_TRUE(spinUntil([&] { return item(dialog, "channelRow:3") != nullptr; }, 5000));
    EXPECT_EQ(item(dialog, "channelNumber:0")->property("text").toString(), "1");
    EXPECT_FALSE(item(dialog, "channelCamera:1")->isVisible()) << "an analog row has no camera choice";
    EXPECT_TRUE(item(dialog, "channelCamera:2")->isVisible());
    EXPECT_EQ(item(dialog, "channelCamera:2")->property("currentIndex").toInt(), 0) << "the proposal";
    EXPECT_EQ(item(dialog, "channelCamera:3")->property("currentIndex").toInt(), -1);
    EXPECT_EQ(item(dialog, "channelName:2")->property("text").toString(), "IP1");

    // Opened, it previews the first row: the recorder's channel 0.
    ASSERT_TRUE(spinUntil([&] { return previews.camerasOf(0).size() == 1; }, 10000));
    vsdk_test::ScriptedBackend *recorder = TestDevices::backendOf(previews.loginOf(0));
    ASSERT_NE(recorder, nullptr);
    // The camera is made first; its play follows on its worker.
    ASSERT_TRUE(spinUntil([&] { return !recorder->livePlays().empty(); }, 10000));
    ASSERT_EQ(recorder->livePlays().size(), 1u);
    EXPECT_EQ(recorder->livePlays()[0].channel, 0);
    EXPECT_EQ(TestDevices::lastLoginRecord().connectStr, "10.5.0.2:34567");
    videotest::TempDir dir;
    const videotest::Clip clip = videotest::makeClip(dir, "h264", 320, 180, 4, 4);
    auto *view = item(dialog, "channelPreview")->findChild<VideoStreamView *>();
    ASSERT_NE(view, nullptr);
    for (size_t i = 0; i < clip.packets.size(); ++i)
        recorder->deliverLiveFrame(cameratest::frameOf(clip, i, i));
    ASSERT_TRUE(spinUntil([&] { return view->image().width() == 320; }, 10000));
    const QImage shot = grab(dialog);
    ASSERT_FALSE(shot.isNull());
    shot.save(shotPath("ip-channels.png"));
    const QPointF corner = view->mapToScene(QPointF(0, 0));
    std::set<QRgb> colours;
    for (int y = 5; y < int(view->height()); y += 20)
        for (int x = 5; x < int(view->width()); x += 20)
            colours.insert(shot.pixel(int(corner.x()) + x, int(corner.y()) + y));
    EXPECT_GT(colours.size(), 4u) << "the preview shows a picture";

    // Another row: its camera plays instead, the recorder's preview is stopped. The
    // recorder's login is read before the click: a busy machine's click may come back
    // with the camera's already in its place.
    const VSDK_LoginId recorderLogin = previews.loginOf(0);
    click(dialog, item(dialog, "channelRow:2"), 0.02); // on its number, not on a field
    ASSERT_TRUE(
        spinUntil([&] { return previews.loginOf(0) != recorderLogin && previews.loginOf(0) != 0; }, 10000));
    previews.waitForJobs();
    EXPECT_EQ(TestDevices::lastLoginRecord().connectStr, "10.5.0.1:34567");
    EXPECT_EQ(TestDevices::liveBackends(), 1) << "only the camera's preview login is open";

    // The second IP channel gets the camera (the keyboard steps the combo box), the first
    // channel a new name.
    QQuickItem *combo = item(dialog, "channelCamera:3");
    combo->forceActiveFocus();
    key(dialog, Qt::Key_Down);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
    QQuickItem *name = item(dialog, "channelName:2");
    name->forceActiveFocus();
    key(dialog, Qt::Key_End);
    for (QChar c : QStringLiteral("-Gate"))
        key(dialog, c == QLatin1Char('-') ? Qt::Key_Minus : Qt::Key_A + (c.toUpper().unicode() - 'A'),
            QString(c));
    EXPECT_EQ(name->property("text").toString(), "IP1-Gate");

    click(dialog, item(dialog, "channelsApply"));
    ASSERT_TRUE(
        spinUntil([&] { return status(1) == Model::NO_ERRORS && status(0) == Model::NO_ERRORS; }, 10000));
    previews.waitForJobs();
    EXPECT_TRUE(previews.keys().isEmpty());
    EXPECT_EQ(TestDevices::liveBackends(), 0) << "the preview was stopped before the write";
    const auto written = TestDevices::writtenDigitalChannels();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].channels.size(), 2u);
    EXPECT_EQ(written[0].channels[0].enable, 0) << "the proposal alone assigns nothing";
    EXPECT_EQ(written[0].channels[1].enable, 1);
    EXPECT_EQ(std::vector<int>(written[0].channels[1].ipAddress, written[0].channels[1].ipAddress + 4),
              (std::vector<int>{10, 5, 0, 1}));
    std::map<std::string, std::vector<std::string>> names;
    for (const auto &w : TestDevices::writtenChannelNames())
        names[w.first] = w.second;
    EXPECT_EQ(names["10.5.0.2:34567"], (std::vector<std::string>{"A1", "A2", "IP1-Gate", "IP2"}));
    EXPECT_EQ(names["10.5.0.1:34567"], (std::vector<std::string>{"IP2"}));
    EXPECT_TRUE(spinUntil([] { return windowNamed("digitalChannelsDialog") == nullptr; }, 5000));
}

} // namespace
