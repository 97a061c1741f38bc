// The LAN search against what it is given:
//   BM_ScanOf256Responders  one scan while 256 fake devices answer it (a network namespace
//                           pair when run as root; else on loopback through
//                           127.255.255.255): the replies received against the replies
//                           the devices sent (replies_lost, target 0)
//   BM_TakeReply            the library's own share of a reply (bounds, header, the copy
//                           handed to the callback), ns per reply
//   BM_ParseReplyJson       the floor of reading one: a bare jsoncpp parse of the answer
//   BM_ParseDeviceJSON      the VSDK layer's reading of it into a device record; its ratio
//                           over the bare parse as over_bare_parse
#include "engine/scan_engine.h"
#include "lab.h"
#include "platform/debug_output.h"
#include "vsdk/search/SdkSearchWorker.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace vsdksearch;

namespace {

constexpr int kResponders = 256;
double g_bare_parse_ns = 0; // BM_ParseReplyJson's time per parse

double elapsedNs(std::chrono::steady_clock::time_point since, int64_t iterations) {
    return iterations
               ? std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count() /
                     double(iterations)
               : 0;
}

struct Bed {
    std::unique_ptr<searchtest::NetnsLab> lab;
    searchtest::FakeDevice fake;
    Settings settings = default_settings();
    std::string error;
    bool inNamespace = false;

    Bed() {
        const std::string device = R"([{"mac": "02:00:00:00:00:00"}])";
        const std::vector<std::string> common{"--count", std::to_string(kResponders), "--per-device-sockets",
                                              "--lifetime", "600"};
        std::string why;
        lab = searchtest::NetnsLab::create(1, &why);
        if (lab && fake.start(lab->deviceNs(), device, common, &why)) {
            inNamespace = true;
            return;
        }
        lab.reset();
        const uint16_t commandPort = searchtest::freeUdpPort();
        const uint16_t replyPort = searchtest::freeUdpPort();
        settings.commandAddress = inet_addr("127.255.255.255");
        settings.commandPort = commandPort;
        settings.replyPort = replyPort;
        settings.interfaces = nullptr;
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--bind", "0.0.0.0", "--port", std::to_string(commandPort), "--reply-port",
                                 std::to_string(replyPort)});
        if (!fake.start("", device, args, &why))
            error = why;
    }
};

Bed &bed() {
    static Bed instance;
    return instance;
}

void countReply(std::string json, void *user) {
    benchmark::DoNotOptimize(json.data());
    ++*static_cast<int *>(user);
}

void BM_ScanOf256Responders(benchmark::State &state) {
    Bed &b = bed();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    if (b.lab && !b.lab->enterClient()) {
        state.SkipWithError("cannot enter the client namespace");
        return;
    }
    int64_t received = 0, sent = 0;
    for (auto _ : state) {
        int count = 0;
        scan_request(b.settings, 1000, &count, countReply, ScanKind::Scan, false, "");
        received += count;
        sent += kResponders;
    }
    if (b.lab)
        b.lab->leave();
    state.counters["replies_sent"] = static_cast<double>(sent);
    state.counters["replies_received"] = static_cast<double>(received);
    state.counters["replies_lost"] = static_cast<double>(sent - received);
    state.counters["namespace"] = b.inNamespace ? 1 : 0;
}
BENCHMARK(BM_ScanOf256Responders)->Iterations(5)->Unit(benchmark::kMillisecond);

// What a device sends: header and a typical discovery answer.
std::vector<uint8_t> sampleDatagram() {
    const std::string text = R"({
 "DEVICE_MAC_ADDR": "02:00:00:00:00:2a",
 "DEVICE_IP_ADDR": "192.168.1.52",
 "DEVICE_IP_MASK": "255.255.255.0",
 "DEVICE_IP_GW": "192.168.1.1",
 "DEVICE_DNS1": "8.8.8.8",
 "DEVICE_DNS2": "8.8.4.4",
 "WIRED_IFACE": true,
 "UDID": 7,
 "SUPPORTED_SDK": [{"UDID": 7, "DATA": {"PORT": 34567}}],
 "DEVICE_CONFIG": {"DEVICE_TYPE": 2, "DEVICE_MODEL": "NVR-042", "FIRMWARE_BOARD": "B1",
  "FIRMWARE_MODULES": "M2", "FIRMWARE_STAMP": "S3", "FIRMWARE_DATE": "2024-05-17"}
})";
    auto d = build_request(2, 12345, text);
    return d ? *d : std::vector<uint8_t>{};
}

// The library's own share: bounds, header, the copy handed to the callback.
void BM_TakeReply(benchmark::State &state) {
    const auto datagram = sampleDatagram();
    for (auto _ : state) {
        const auto reply = parse_reply(datagram.data(), datagram.size());
        std::string copy(reply->text);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_TakeReply)->Unit(benchmark::kNanosecond);

// A reader's full parse of the same answer with the library's JSON parser.
void BM_ParseReplyJson(benchmark::State &state) {
    const auto datagram = sampleDatagram();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto reply = parse_reply(datagram.data(), datagram.size());
        Json::Value root;
        std::string errors;
        reader->parse(reply->text.data(), reply->text.data() + reply->text.size(), &root, &errors);
        benchmark::DoNotOptimize(root["DEVICE_CONFIG"]["FIRMWARE_DATE"].asString());
    }
    g_bare_parse_ns = elapsedNs(start, state.iterations());
}
BENCHMARK(BM_ParseReplyJson)->Unit(benchmark::kMicrosecond);

// The VSDK layer's reading of the answer into a device record (comma repair,
// JSON parse, every field); its log line goes to a silent sink here.
void BM_ParseDeviceJSON(benchmark::State &state) {
    platform::setDebugSink([](const std::string &) {});
    const auto datagram = sampleDatagram();
    const auto reply = parse_reply(datagram.data(), datagram.size());
    const std::string text(reply->text);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        VSDK_Search_DeviceInfo device;
        VSDK_Result result;
        benchmark::DoNotOptimize(SdkSearchWorker::parseDeviceJSON(text, device, &result));
    }
    if (g_bare_parse_ns > 0)
        state.counters["over_bare_parse"] = elapsedNs(start, state.iterations()) / g_bare_parse_ns;
    platform::setDebugSink(nullptr);
}
BENCHMARK(BM_ParseDeviceJSON)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
