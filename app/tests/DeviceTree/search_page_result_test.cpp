// The LAN search page over the tree manager's search list, with the scan played by the
// test: what the user reads when a search ends, and when it could not run.
#include "DeviceTree/DeviceTree_Manager.h"
#include "DeviceTree/DeviceTree_SearchModel.h"
#include "test_app.h"

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Stands outside the namespace below because Q_INIT_RESOURCE does not work inside one.
static void initPageResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// What the page asks of the main window while it works.
class WindowStub : public QObject {
    Q_OBJECT
public:
    // Invokable so that QML can call it through the mainController context property; the tests
    // need no cursor.
    Q_INVOKABLE void waitCursor(bool) {}
};

// Searches depth first, the item itself included, and gives the first match or null. It follows
// visual children, which reach list rows that findChild on the page would miss.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Runs the event loop in steps of 10 ms until pred holds or the time is up. The result is a fresh
// call of pred, so a condition met during the last wait still counts; pred runs at least twice and
// must have no side effects.
template <class Pred> bool settle(Pred pred, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(10);
    return pred();
}

TEST(SearchPageResult, TellsTheUserWhetherTheSearchRan) {
    struct Case {
        const char *name;
        bool complete;
        int count;
        QString expected;
    };
    // Both cases report a count of 0 and differ only in the complete flag, so the page must tell
    // "nothing found" from "did not run" by that flag.
    const Case cases[] = {
        {"finished scan", true, 0, qtTrId("app.devicetree.found").arg(0)},
        {"scan that could not run", false, 0, qtTrId("devices.search.not_run")},
    };
    testApp();
    initPageResources();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTree::Manager manager(nullptr);
        DeviceTree::SearchModel::Finished finished;
        DeviceTree::SearchModel::Backend backend;
        // Starts no scan: it keeps the callback, so the test decides when the search ends and how.
        backend.start = [&finished](const QString &, const QString &, DeviceTree::SearchModel::Found,
                                    DeviceTree::SearchModel::Finished done) { finished = std::move(done); };
        backend.stop = [] {};
        manager.searchModel().setBackend(backend);

        // Must come before the first QQuickWindow is made; software rendering needs no graphics
        // driver.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        QQmlEngine engine;
        WindowStub window;
        // Set before the page is created, so that its bindings find the name when they are first
        // evaluated.
        engine.rootContext()->setContextProperty(QStringLiteral("mainController"), &window);
        manager.registerQmlTypes(engine.rootContext());
        QQmlComponent wrapper(&engine);
        wrapper.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                        "Window { width: 800; height: 500; visible: true\n"
                        "  Loader { anchors.fill: parent; source: 'qrc:/qml/DeviceTree/SearchPage.qml' } }",
                        QUrl(QStringLiteral("qrc:/searchpage_test/wrapper.qml")));
        // Declared after the engine, so the window is destroyed before the engine that runs it.
        std::unique_ptr<QObject> root(wrapper.create());
        ASSERT_TRUE(root) << wrapper.errorString().toStdString();
        auto child = [&](const char *name) { return root->findChild<QObject *>(QString::fromLatin1(name)); };
        ASSERT_TRUE(settle([&] { return child("searchButton") != nullptr; }));

        // Emits the button's signal directly, with no pointer event involved.
        QMetaObject::invokeMethod(child("searchButton"), "clicked");
        // The callback is set only by backend.start, so this waits until the click has reached the
        // backend.
        ASSERT_TRUE(settle([&] { return bool(finished); }));
        // The search is still open here, because nothing has called finished yet.
        EXPECT_EQ(child("searchStateLabel")->property("text").toString(), qtTrId("devices.search.searching"));
        EXPECT_FALSE(child("searchButton")->property("enabled").toBool());

        finished(c.complete, c.count);
        EXPECT_TRUE(settle([&] {
            return child("searchStateLabel")->property("text").toString() == c.expected;
        })) << child("searchStateLabel")->property("text").toString().toStdString();
        EXPECT_TRUE(child("searchButton")->property("enabled").toBool()) << "a new search can start";
        EXPECT_FALSE(child("stopSearchButton")->property("enabled").toBool());
    }
}

// The add asks each checked recorder for its kind and count off the GUI thread: the row
// waits meanwhile, and once the answer is in the device goes into the folder that was
// chosen when the add was asked and leaves the list.
TEST(SearchPageResult, AddPutsTheDeviceIntoTheChosenFolderOnceItsCountIsIn) {
    testApp();
    initPageResources();
    DeviceTree::Manager manager(nullptr);
    DeviceTree::SearchModel::Found found;
    DeviceTree::SearchModel::Finished finished;
    DeviceTree::SearchModel::Backend backend;
    // found is stored before finished, so a set finished means both can be called.
    backend.start = [&](const QString &, const QString &, DeviceTree::SearchModel::Found f,
                        DeviceTree::SearchModel::Finished done) {
        found = std::move(f);
        finished = std::move(done);
    };
    backend.stop = [] {};
    manager.searchModel().setBackend(backend);
    // The recorder answers once the test lets it.
    std::mutex gate;
    std::condition_variable opened;
    // Guarded by gate; the login waits until it turns false.
    bool closed = true;
    // Atomic because the login raises it off the GUI thread while the test reads it here.
    std::atomic<int> logins{0};
    DeviceTree::DeviceSdk sdk;
    sdk.login = [&](VSDK_LoginInfo *info, VSDK_Result *result) {
        std::unique_lock<std::mutex> lock(gate);
        // The 10 s limit lets the login thread go on by itself if the test ends early without
        // opening the gate.
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return !closed; });
        ++logins;
        info->loginId = 9;
        result->code = 0;
        return true;
    };
    sdk.logout = [](VSDK_LoginId, VSDK_Result *) { return true; };
    sdk.getDeviceInfo = [](VSDK_LoginId, DeviceInfo *info, VSDK_Result *result) {
        info->kind = 1;
        // The search result below sets no channel count, so the 8 found in the tree at the end can
        // only come from this answer.
        info->channelCount = 8;
        result->code = 0;
        return true;
    };
    // Succeeds without adding a channel; the count is still expected to be 8.
    sdk.getChannelsInfo = [](VSDK_LoginId, std::vector<VSDK_ChannelInfo> *, VSDK_Result *) { return true; };
    manager.searchModel().setDeviceSdk(sdk);
    DeviceTree::Model &tree = manager.model();
    tree.insertFolder(QStringLiteral("/Office"));
    tree.insertFolder(QStringLiteral("/Yard"));
    // The highlighted folder is the target of the add, so Office is chosen before the click.
    tree.setHighlighted(tree.indexByPath(QStringLiteral("/Office")));

    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQmlEngine engine;
    WindowStub window;
    engine.rootContext()->setContextProperty(QStringLiteral("mainController"), &window);
    manager.registerQmlTypes(engine.rootContext());
    QQmlComponent wrapper(&engine);
    wrapper.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                    "Window { width: 800; height: 500; visible: true\n"
                    "  Loader { anchors.fill: parent; source: 'qrc:/qml/DeviceTree/SearchPage.qml' } }",
                    QUrl(QStringLiteral("qrc:/searchpage_test/wrapper.qml")));
    std::unique_ptr<QObject> root(wrapper.create());
    ASSERT_TRUE(root) << wrapper.errorString().toStdString();
    // The list's rows are items of the view, not children of the page.
    auto child = [&](const QString &name) -> QObject * {
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        return window ? findItem(window->contentItem(), name) : nullptr;
    };
    ASSERT_TRUE(settle([&] { return child("searchButton") != nullptr; }));
    QMetaObject::invokeMethod(child("searchButton"), "clicked");
    ASSERT_TRUE(settle([&] { return bool(finished); }));
    DeviceTree::Device recorder;
    recorder.setAddress(QStringLiteral("10.0.0.5"));
    recorder.setMediaPort(34567);
    recorder.setUdid(DeviceTree::UDID::Enum(7));
    recorder.setDeviceType(DeviceTree::DeviceType::DVR);
    found(recorder, 1);
    finished(true, 1);
    DeviceTree::SearchModel &list = manager.searchModel();
    // Waits for the row's item as well as the model's row, since the view creates its items later.
    // The item's name carries the device's address.
    ASSERT_TRUE(settle([&] { return list.rowCount() == 1 && child("searchState:10.0.0.5"); }));
    list.setChecked(list.index(0, 0), true);
    ASSERT_TRUE(settle([&] { return child("addToTreeButton")->property("enabled").toBool(); }));

    QMetaObject::invokeMethod(child("addToTreeButton"), "clicked");
    // The closed gate holds the login, so the waiting text stays long enough to be seen.
    EXPECT_TRUE(settle([&] {
        return child("searchState:10.0.0.5")->property("text").toString() ==
               qtTrId("common.messages.please_wait");
    })) << "the row did not show that it waits";
    // Another folder chosen meanwhile: the device goes where the add was asked.
    tree.setHighlighted(tree.indexByPath(QStringLiteral("/Yard")));
    // While the answer is out the device is still in the list and not yet in the tree.
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(tree.rowCount(tree.indexByPath(QStringLiteral("/Office"))), 0);
    {
        // closed changes under the mutex so that the login cannot test it and then miss the
        // wake-up; the lock is released before notify_all, so the woken thread can take it at
        // once.
        std::lock_guard<std::mutex> lock(gate);
        closed = false;
    }
    opened.notify_all();
    EXPECT_TRUE(settle([&] { return list.rowCount() == 0; })) << "the device stayed in the list";
    // Waited for separately, so the test does not depend on whether the list or the tree changes
    // first.
    ASSERT_TRUE(settle([&] {
        return tree.indexByPath(QStringLiteral("/Office")).isValid() &&
               tree.rowCount(tree.indexByPath(QStringLiteral("/Office"))) == 1;
    }));
    const DeviceTree::Device kept =
        tree.itemAsDevice(tree.index(0, 0, tree.indexByPath(QStringLiteral("/Office"))));
    EXPECT_EQ(kept.address(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(kept.channelCount(), 8);
    // The type set on the search result is still there after the device's own answer came in.
    EXPECT_EQ(kept.deviceType(), DeviceTree::DeviceType::DVR);
    // Yard was highlighted when the answer arrived, so an add that read the highlight that late
    // would have put the device here.
    EXPECT_EQ(tree.rowCount(tree.indexByPath(QStringLiteral("/Yard"))), 0);
    // One add costs one login, which serves both the kind and the count.
    EXPECT_EQ(logins, 1);
}

} // namespace

#include "search_page_result_test.moc"
