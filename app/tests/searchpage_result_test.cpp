// The LAN search page over the tree manager's search list, with the scan played by the
// test: what the user reads when a search ends, and when it could not run.
#include "DeviceTree/DeviceTree_Manager.h"
#include "DeviceTree/DeviceTree_SearchModel.h"
#include "test_app.h"

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Each case builds a fresh manager, QML engine and search page, then clicks the page's search
// button. The backend's start does no scan: it only stores the completion callback, so the test
// decides when the search ends. That leaves time to check the busy label and the disabled button
// before the callback delivers the outcome. This initialiser stands outside the unnamed namespace
// because Q_INIT_RESOURCE cannot be used inside one.
static void initPageResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// What the page asks of the main window while it works.
class WindowStub : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void waitCursor(bool) {}
};

// Waits through QTest::qWait, which keeps the event loop running so that QML loading and queued
// signals can progress. The predicate is asked once more at the end, so a condition met during the
// last wait still counts.
template <class Pred> bool settle(Pred pred, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(10);
    return pred();
}

TEST(SearchPageResult, TellsTheUserWhetherTheSearchRan) {
    // Both cases report 0 devices, so only the complete flag can make the final texts differ.
    struct Case {
        const char *name;
        bool complete;
        int count;
        QString expected;
    };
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
        // The Found callback is ignored, so no device is ever reported.
        backend.start = [&finished](const QString &, const QString &, DeviceTree::SearchModel::Found,
                                    DeviceTree::SearchModel::Finished done) { finished = std::move(done); };
        backend.stop = [] {};
        manager.searchModel().setBackend(backend);

        // The scene graph backend has to be chosen before the first window exists; the software
        // one needs no GPU.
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
        std::unique_ptr<QObject> root(wrapper.create());
        ASSERT_TRUE(root) << wrapper.errorString().toStdString();
        auto child = [&](const char *name) { return root->findChild<QObject *>(QString::fromLatin1(name)); };
        ASSERT_TRUE(settle([&] { return child("searchButton") != nullptr; }));

        QMetaObject::invokeMethod(child("searchButton"), "clicked");
        // A non-empty callback proves that the click reached the backend.
        ASSERT_TRUE(settle([&] { return bool(finished); }));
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

} // namespace

#include "searchpage_result_test.moc"
