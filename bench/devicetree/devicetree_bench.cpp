// A tree of 2000 devices with 16 channels each (20 folders of 100): loading it from its
// JSON form, checking everything, and refiltering the main tree by a search text, with
// the configuration writes each operation causes. Against the floor of each:
//   BM_LoadTree   vs  BM_BareParse: Qt's JSON parse of the same text with every value read
//                     (over_bare: the load's time over it)
//   BM_Refilter   vs  BM_BareFilter: a case-blind contains of the same texts over every
//                     item's name in a plain list (over_bare)
//   BM_SetAllChecked  config_writes_per_call against the one write a change needs
#include "DeviceTree/DeviceTree_Loader.h"
#include "DeviceTree/DeviceTree_ProxyModels.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
double g_bare_parse_ms = 0, g_bare_filter_ms = 0;

double msPerIteration(Clock::time_point since, int64_t iterations) {
    return iterations
               ? std::chrono::duration<double, std::milli>(Clock::now() - since).count() / double(iterations)
               : 0;
}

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

// Every value of the text read, nothing built from it.
void BM_BareParse(benchmark::State &state) {
    const QByteArray json = treeJson();
    const auto start = Clock::now();
    for (auto _ : state) {
        qint64 sum = 0;
        const QJsonArray folders = QJsonDocument::fromJson(json).array();
        for (const QJsonValue &f : folders) {
            const QJsonObject folder = f.toObject().value("Folder").toObject();
            sum += folder.value("name").toString().size();
            for (const QJsonValue &d : folder.value("children").toArray()) {
                const QJsonObject device = d.toObject().value("Device").toObject();
                for (auto it = device.begin(); it != device.end(); ++it)
                    sum += it.value().isString() ? it.value().toString().size() : it.value().toInt();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    g_bare_parse_ms = msPerIteration(start, state.iterations());
}

void BM_LoadTree(benchmark::State &state) {
    const QByteArray json = treeJson();
    const auto start = Clock::now();
    for (auto _ : state) {
        Tree tree;
        tree.load(json);
        benchmark::DoNotOptimize(tree.root.childCount());
    }
    if (g_bare_parse_ms > 0)
        state.counters["over_bare"] = msPerIteration(start, state.iterations()) / g_bare_parse_ms;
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

const QString kFilterTexts[] = {"device 1234", "site 7", "10.0.3", ""};

// The same texts over every item's name and address, held in a plain list.
void BM_BareFilter(benchmark::State &state) {
    QStringList names;
    for (int f = 0; f < kFolders; ++f) {
        names << QString("site %1").arg(f);
        for (int d = 0; d < kDevicesPerFolder; ++d) {
            const int n = f * kDevicesPerFolder + d;
            names << QString("device %1").arg(n)
                  << QString("10.%1.%2.%3").arg(n / 65536).arg(n / 256 % 256).arg(n % 256);
            for (int c = 0; c < kChannels; ++c)
                names << QString("<channel %1>").arg(c + 1);
        }
    }
    size_t i = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const QString &text = kFilterTexts[i++ % 4];
        int matches = 0;
        for (const QString &name : names)
            matches += name.contains(text, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(matches);
    }
    g_bare_filter_ms = msPerIteration(start, state.iterations());
}

void BM_Refilter(benchmark::State &state) {
    Tree tree;
    tree.load(treeJson());
    size_t i = 0;
    tree.writes = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        tree.proxy.setFilter(kFilterTexts[i++ % 4]);
        benchmark::DoNotOptimize(tree.touchRows());
    }
    if (g_bare_filter_ms > 0)
        state.counters["over_bare"] = msPerIteration(start, state.iterations()) / g_bare_filter_ms;
    state.counters["config_writes"] = tree.writes;
}

} // namespace

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAllChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFilter)->Unit(benchmark::kMillisecond);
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
