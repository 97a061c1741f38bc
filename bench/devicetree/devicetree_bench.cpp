// A tree of 2000 devices with 16 channels each (20 folders of 100): loading it from its
// JSON form, checking everything, and refiltering the main tree by a search text, with
// the configuration writes each operation causes.
#include "DeviceTree/DeviceTree_Loader.h"
#include "DeviceTree/DeviceTree_ProxyModels.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFolders = 20;
constexpr int kDevicesPerFolder = 100;
constexpr int kChannels = 16;

QByteArray treeJson() {
    QJsonArray folders;
    for (int f = 0; f < kFolders; ++f) {
        QJsonArray devices;
        for (int d = 0; d < kDevicesPerFolder; ++d) {
            const int n = f * kDevicesPerFolder + d;
            devices.append(QJsonObject{
                {"Device",
                 QJsonObject{
                     {"name", QString("device %1").arg(n)},
                     {"udid", 7},
                     {"deviceType", "DVR"},
                     {"connectionType", "IP"},
                     {"address", QString("10.%1.%2.%3").arg(n / 65536).arg(n / 256 % 256).arg(n % 256)},
                     {"velmoranID", ""},
                     {"mediaPort", 34567},
                     {"login", "admin"},
                     {"password", "pw"},
                     {"channelCount", kChannels}}}});
        }
        folders.append(
            QJsonObject{{"Folder", QJsonObject{{"name", QString("site %1").arg(f)}, {"children", devices}}}});
    }
    return QJsonDocument(folders).toJson(QJsonDocument::Compact);
}

// The client's tree, its model and the main-tree proxy, as the manager holds them.
struct Tree {
    DeviceTree::Root root;
    DeviceTree::Model model{nullptr, &root};
    DeviceTree::FilterProxyModel proxy{&model};
    int writes = 0;

    Tree() {
        model.setSaveConfig([this] { ++writes; });
    }
    ~Tree() { root.clear(); }

    void load(const QByteArray &json) {
        model.beginReset(false);
        DeviceTree::Loader(&root).load(QJsonDocument::fromJson(json).array());
        for (DeviceTree::Item *folder : root.children()) {
            for (DeviceTree::Item *device : folder->children()) {
                for (int c = 0; c < kChannels; ++c) {
                    auto *channel = new DeviceTree::DeviceChannel;
                    channel->setChannelID(c);
                    channel->setName(QString("<channel %1>").arg(c + 1));
                    device->appendChild(channel);
                }
            }
        }
        model.endReset();
        touchRows();
    }
    // What a view does once it shows the tree with its folders open.
    int touchRows() {
        int rows = 0;
        for (int f = 0; f < proxy.rowCount(); ++f)
            rows += proxy.rowCount(proxy.index(f, 0));
        return rows;
    }
};

void BM_LoadTree(benchmark::State &state) {
    const QByteArray json = treeJson();
    for (auto _ : state) {
        Tree tree;
        tree.load(json);
        benchmark::DoNotOptimize(tree.root.childCount());
    }
    state.counters["devices"] = kFolders * kDevicesPerFolder;
    state.counters["items"] = kFolders * (1 + kDevicesPerFolder * (1 + kChannels));
}

void BM_SetAllChecked(benchmark::State &state) {
    Tree tree;
    tree.load(treeJson());
    bool checked = true;
    tree.writes = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        tree.proxy.setAllChecked(checked);
        checked = !checked;
        ++calls;
    }
    state.counters["config_writes_per_call"] = double(tree.writes) / double(calls);
}

void BM_Refilter(benchmark::State &state) {
    Tree tree;
    tree.load(treeJson());
    const QString texts[] = {"device 1234", "site 7", "10.0.3", ""};
    size_t i = 0;
    tree.writes = 0;
    for (auto _ : state) {
        tree.proxy.setFilter(texts[i++ % 4]);
        benchmark::DoNotOptimize(tree.touchRows());
    }
    state.counters["config_writes"] = tree.writes;
}

} // namespace

BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAllChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refilter)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The model's per-change debug lines would dominate the figures.
    QLoggingCategory::setFilterRules("*.debug=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
