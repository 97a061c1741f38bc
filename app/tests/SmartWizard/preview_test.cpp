// The wizard's live previews against the scripted VSDK backend: the device window's grid
// (four channels of a recorder, one of a camera) and the IP-channel dialog's preview of
// the selected row; frames of an ffmpeg clip reach the views; a second start, a stop, a
// stop during a start and a view going away leave no camera running and no login open.
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Video/OpenGLVideoStreamView.h"
#include "camera_test_support.h"
#include "smartwizard_support.h"
#include "vsdk/tests/session_fixture.h"
#include "wait_until.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using vsdk_test::TestDevices;
using wizard_test::readyRow;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

std::string connectOf(const SmartWizardDeviceModelItem &item) {
    return (item.ip + QLatin1Char(':') + QString::number(item.port)).toStdString();
}

QVariantList viewList(const std::vector<std::unique_ptr<VideoStreamView>> &views) {
    QVariantList out;
    for (const auto &view : views)
        out.append(QVariant::fromValue<QObject *>(view.get()));
    return out;
}

std::vector<std::unique_ptr<VideoStreamView>> paintedViews(int count) {
    std::vector<std::unique_ptr<VideoStreamView>> views;
    for (int i = 0; i < count; ++i)
        views.push_back(std::make_unique<VideoStreamView>());
    return views;
}

class WizardPreview : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        wizard = std::make_unique<wizard_test::Wizard>();
    }
    void TearDown() override {
        wizard.reset(); // its previews stop and join with it
        QThreadPool::globalInstance()->waitForDone();
        SessionTest::TearDown();
    }
    void add(const SmartWizardDeviceModelItem &item, int delayMs = 0) {
        wizard->model->appendItem(item);
        TestDevices::scriptLogin(connectOf(item), item.udid, VSDK_Result{}, delayMs);
    }
    // The proxy row of an address.
    int rowOf(const char *ip) {
        for (int r = 0; r < wizard->proxy->rowCount(); ++r)
            if (wizard->proxy->index(r, 0).data(Model::IpRole).toString() == QLatin1String(ip))
                return r;
        return -1;
    }
    WizardPreviews &previews() { return wizard->controller->getPreviews(); }
    // play() and the wait for its playSuccess.
    bool play(const char *ip, const QVariantList &views, int videoType = 1) {
        QSignalSpy done(wizard->controller.get(), &SmartWizardController::playSuccess);
        wizard->controller->play(rowOf(ip), views, videoType);
        return spinUntil([&] { return done.size() == 1; }, 10000) && done[0][0].toBool();
    }
    std::unique_ptr<wizard_test::Wizard> wizard;
    videotest::TempDir dir;
};

// A recorder row gives four cameras on channels 0 to 3 of one login, the second stream,
// the clip's pictures in every view; a camera row one camera on channel 0.
TEST_F(WizardPreview, RecorderPlaysFourChannelsIntoItsViewsCameraOne) {
    add(readyRow("aa:01", "10.9.0.1", 1));
    add(readyRow("aa:02", "10.9.0.2", 2));
    auto views = paintedViews(4);
    ASSERT_TRUE(play("10.9.0.1", viewList(views)));
    const auto cameras = previews().camerasOf(0);
    ASSERT_EQ(cameras.size(), 4u);
    const VSDK_LoginId login = previews().loginOf(0);
    const VSDK_LoginInfoInternal record = TestDevices::lastLoginRecord();
    EXPECT_EQ(record.connectStr, "10.9.0.1:34567");
    EXPECT_EQ(record.userName, "admin");
    EXPECT_EQ(record.password, "pw-aa:01");
    EXPECT_EQ(record.sdkType, 7u);
    EXPECT_EQ(record.extraConnection, 4) << "one connection per view";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cameras[size_t(i)]->getLoginId(), login);
        EXPECT_EQ(cameras[size_t(i)]->getChannel(), i);
        EXPECT_EQ(cameras[size_t(i)]->videoDecoder().videoOutput(), views[size_t(i)].get());
        EXPECT_TRUE(cameras[size_t(i)]->isRunning());
    }
    vsdk_test::ScriptedBackend *backend = TestDevices::backendOf(login);
    ASSERT_NE(backend, nullptr);
    std::set<int> channels;
    for (const auto &p : backend->livePlays()) {
        channels.insert(p.channel);
        EXPECT_EQ(p.stream, 1) << "the second stream";
    }
    EXPECT_EQ(channels, (std::set<int>{0, 1, 2, 3}));

    const videotest::Clip clip = videotest::makeClip(dir, "h264", 160, 120, 4, 4);
    for (size_t i = 0; i < clip.packets.size(); ++i)
        backend->deliverLiveFrame(cameratest::frameOf(clip, i, i));
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto &view : views)
                if (view->image().width() != 160)
                    return false;
            return true;
        },
        10000))
        << "every view shows the clip";
    const QImage shown = views[3]->image();
    EXPECT_GT(std::set<QRgb>({shown.pixel(10, 10), shown.pixel(80, 60), shown.pixel(150, 110)}).size(), 1u)
        << "not a blank picture";

    // The camera row: one camera, channel 0, after the recorder's preview was ended.
    auto single = paintedViews(1);
    ASSERT_TRUE(play("10.9.0.2", viewList(single)));
    for (const auto &camera : cameras)
        EXPECT_FALSE(camera->isRunning()) << "the first preview was joined before the second";
    EXPECT_EQ(TestDevices::backendOf(login), nullptr) << "and logged out";
    const auto second = previews().camerasOf(0);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->getChannel(), 0);
    EXPECT_EQ(TestDevices::lastLoginRecord().extraConnection, 1);
    EXPECT_EQ(TestDevices::liveBackends(), 1);
    EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{"7@10.9.0.1:34567", "7@10.9.0.2:34567"}));
}

// stop() with nothing running does nothing; after a preview it unbinds the views at once
// and ends cameras and login on the pool; a failed login still answers playSuccess(true).
TEST_F(WizardPreview, StopAndFailedLogin) {
    wizard->controller->stop();
    EXPECT_TRUE(previews().keys().isEmpty());

    add(readyRow("aa:01", "10.9.0.1", 2));
    auto views = paintedViews(1);
    ASSERT_TRUE(play("10.9.0.1", viewList(views)));
    const auto cameras = previews().camerasOf(0);
    ASSERT_EQ(cameras.size(), 1u);
    wizard->controller->stop();
    EXPECT_EQ(cameras[0]->videoDecoder().videoOutput(), nullptr) << "unbound before stop() returns";
    EXPECT_TRUE(previews().keys().isEmpty());
    previews().waitForJobs();
    EXPECT_FALSE(cameras[0]->isRunning());
    EXPECT_EQ(TestDevices::liveBackends(), 0);

    // A device that refuses: nothing shown, no row changed, the button back.
    SmartWizardDeviceModelItem refused = readyRow("aa:03", "10.9.0.3", 2);
    wizard->model->appendItem(refused);
    VSDK_Result no{};
    no.code = 18;
    TestDevices::scriptLogin(connectOf(refused), 7, no);
    ASSERT_TRUE(play("10.9.0.3", viewList(views)));
    EXPECT_TRUE(previews().keys().isEmpty());
    EXPECT_EQ(wizard->model->item(1).status, Model::NO_ERRORS);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

// A window closed while its preview still logs in: the start stops what it made; a row
// that is not there logs in with an empty record and shows nothing.
TEST_F(WizardPreview, StopDuringAStartKeepsNothing) {
    add(readyRow("aa:01", "10.9.0.1", 1), 300);
    auto views = paintedViews(4);
    QSignalSpy done(wizard->controller.get(), &SmartWizardController::playSuccess);
    wizard->controller->play(rowOf("10.9.0.1"), viewList(views), 1);
    ASSERT_TRUE(spinUntil([] { return TestDevices::attempts().size() == 1; }, 5000))
        << "the login is under way";
    wizard->controller->stop();
    views.clear(); // the window's views go with it
    ASSERT_TRUE(spinUntil([&] { return done.size() == 1; }, 10000));
    previews().waitForJobs();
    EXPECT_TRUE(previews().keys().isEmpty());
    EXPECT_EQ(TestDevices::liveBackends(), 0) << "the late login is closed";
    EXPECT_EQ(TestDevices::attempts().size(), 1u);

    ASSERT_TRUE(play("10.9.9.9", QVariantList()));
    EXPECT_TRUE(previews().keys().isEmpty());
}

// A view that goes while its camera plays is unbound first: painted and OpenGL alike;
// a view of the other type than videoType binds nothing.
TEST_F(WizardPreview, ViewGoingAwayUnbindsItsCamera) {
    add(readyRow("aa:01", "10.9.0.1", 1));
    auto painted = std::make_unique<VideoStreamView>();
    auto gl = std::make_unique<OpenGLVideoStreamView>();
    ASSERT_TRUE(
        play("10.9.0.1",
             {QVariant::fromValue<QObject *>(gl.get()), QVariant::fromValue<QObject *>(painted.get())}, 0));
    const auto cameras = previews().camerasOf(0);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0]->videoDecoder().videoOutput(), gl.get());
    EXPECT_EQ(cameras[1]->videoDecoder().videoOutput(), nullptr) << "a painted view is not an OpenGL one";

    vsdk_test::ScriptedBackend *backend = TestDevices::backendOf(previews().loginOf(0));
    ASSERT_NE(backend, nullptr);
    const videotest::Clip clip = videotest::makeClip(dir, "h264", 160, 120, 12, 4);
    std::atomic<bool> feeding{true};
    std::atomic<size_t> fed{0};
    std::thread feed([&] {
        for (size_t n = 0; feeding && n < 2000; ++n) {
            backend->deliverLiveFrame(cameratest::frameOf(clip, n % clip.packets.size(), n));
            fed = n + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Frames flow: a clip's worth has gone in, and the feed goes on.
    EXPECT_TRUE(testsupport::wait_until([&] { return fed.load() >= 2 * clip.packets.size(); },
                                        std::chrono::seconds(10)));
    gl.reset(); // while frames flow
    EXPECT_EQ(cameras[0]->videoDecoder().videoOutput(), nullptr);
    feeding = false;
    feed.join();
    EXPECT_TRUE(cameras[0]->isRunning()) << "the camera itself plays on until the stop";
}

// ------------------------------------------------------------------ IP-channel dialog

class WizardChannelPreview : public WizardPreview {
protected:
    void SetUp() override {
        WizardPreview::SetUp();
        VSDK_DigitalChannelDecorderConfig config;
        config.channelOffset = 2;
        config.channels.resize(3);
        TestDevices::setDigitalChannels(config);
        TestDevices::setSessionChannelNames({"A1", "A2", "IP1", "IP2", "IP3"});
        channels.setDeviceModel(wizard->model.get());
        add(readyRow("aa:01", "10.9.0.1", 2));
        add(readyRow("aa:02", "10.9.0.2", 1));
        add(readyRow("aa:04", "10.9.0.4", 2));
        bool shown = false;
        std::thread([&] { shown = channels.getDigitalChannelSettings(wizard->controller.get()); }).join();
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown);
        TestDevices::reset();
        for (const char *ip : {"10.9.0.1", "10.9.0.2", "10.9.0.4"})
            TestDevices::scriptLogin(std::string(ip) + ":34567", 7, VSDK_Result{});
    }
    void TearDown() override {
        channels.stopAllVideo();
        channels.getPreviews().waitForJobs();
        WizardPreview::TearDown();
    }
    // stopAllVideo and play(row), as the dialog does, and the wait for the start.
    void select(int row, const QVariantList &views) {
        channels.stopAllVideo();
        channels.play(row, views, 1);
        channels.getPreviews().waitForJobs();
    }
    SmartWizardDigitChannelModel channels;
};

// Each row previews its device's channel under its key, on the second stream.
TEST_F(WizardChannelPreview, RowsPreviewTheirDevice) {
    auto views = paintedViews(1);
    struct Case {
        int row;
        const char *connect; // empty: nothing shown
        int channel;
        int key;
    };
    const Case cases[] = {
        {1, "10.9.0.2:34567", 1, 1}, // analog row: the recorder's own channel
        {2, "10.9.0.1:34567", 0, 0}, // IP row A, unassigned: the proposal, camera 0
        {3, "", 0, 0},               // IP row A + 1, unassigned: only row A falls back
        {5, "", 0, 0},               // past the table
        {-1, "", 0, 0},
    };
    for (const Case &c : cases) {
        select(c.row, viewList(views));
        const QList<int> keys = channels.getPreviews().keys();
        if (!*c.connect) {
            EXPECT_TRUE(keys.isEmpty()) << c.row;
            continue;
        }
        ASSERT_EQ(keys, QList<int>{c.key}) << c.row;
        const auto cameras = channels.getPreviews().camerasOf(c.key);
        ASSERT_EQ(cameras.size(), 1u);
        EXPECT_EQ(cameras[0]->getChannel(), c.channel) << c.row;
        EXPECT_EQ(cameras[0]->videoDecoder().videoOutput(), views[0].get());
        EXPECT_EQ(TestDevices::lastLoginRecord().connectStr, c.connect) << c.row;
        auto *backend = TestDevices::backendOf(channels.getPreviews().loginOf(c.key));
        ASSERT_NE(backend, nullptr);
        ASSERT_EQ(backend->livePlays().size(), 1u);
        EXPECT_EQ(backend->livePlays()[0].stream, 1);
    }
    EXPECT_EQ(TestDevices::liveBackends(), 0) << "every stopped preview logged out";

    // A chosen camera plays; one no longer among the checked rows shows nothing.
    channels.setDigitalCameraIndex(3, 1);
    select(3, viewList(views));
    EXPECT_EQ(TestDevices::lastLoginRecord().connectStr, "10.9.0.4:34567");
    SmartWizardDeviceModelItem unchecked = wizard->model->item(2);
    unchecked.checked = false;
    wizard->model->updateItem(unchecked);
    select(3, viewList(views));
    EXPECT_TRUE(channels.getPreviews().keys().isEmpty());
}

// The user moves on while a row's preview still logs in: stopAllVideo voids it, the next
// row's preview is the one kept, and the late login is closed.
TEST_F(WizardChannelPreview, AStartStoppedMeanwhileIsNotKept) {
    TestDevices::scriptLogin("10.9.0.2:34567", 7, VSDK_Result{}, 300);
    auto views = paintedViews(1);
    channels.play(1, viewList(views), 1); // the recorder's second channel, key 1
    ASSERT_TRUE(spinUntil([] { return TestDevices::attempts().size() == 1; }, 5000))
        << "the login is under way";
    channels.stopAllVideo();
    channels.play(2, viewList(views), 1);
    channels.getPreviews().waitForJobs();
    ASSERT_EQ(channels.getPreviews().keys(), QList<int>{0});
    EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{"7@10.9.0.2:34567", "7@10.9.0.1:34567"}));
    EXPECT_EQ(TestDevices::backendOf(channels.getPreviews().loginOf(0))->livePlays().size(), 1u);
    EXPECT_EQ(TestDevices::liveBackends(), 1) << "only the kept preview's login is open";
}

} // namespace
