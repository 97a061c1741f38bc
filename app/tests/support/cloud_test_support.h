/*
 * SetUp starts the fake server as a child process, reads one JSON line with its ports and CA path,
 * and only then directs the client's settings to it. Tests steer the server through a control file
 * and read its request journal, both in the shared temporary folder. TearDown takes back the sinks
 * and settings before it ends the server. Captured output has its own lock, since the sinks may be
 * called from other threads.
 */
#pragma once
// The cloud client's tests against fake_cloud.py: an HTTPS web API with its own CA
// (trusted through SSL_CERT_FILE) and a plain-HTTP firmware server, both on
// 127.0.0.1. The fixture points the client's settings at them, shortens the
// time-out, and captures the debug and trace output.
#include "Cloud/TransportSettings.h"
#include "platform/debug_output.h"
#include "test_app.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

class FakeCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(dir.isValid());
        server.start(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                     {appTestDir() + "/support/fake_cloud.py", dir.path()});
        ASSERT_TRUE(server.waitForStarted(5000));
        // The ports are known only once the fake has printed its line; reading earlier would give
        // the JSON parser an empty text, and it would throw.
        ASSERT_TRUE(server.waitForReadyRead(15000)) << server.readAllStandardError().toStdString();
        const nlohmann::json ports = nlohmann::json::parse(server.readLine().toStdString());
        httpsPort = ports.at("https").get<int>();
        httpPort = ports.at("http").get<int>();
        caFile = ports.at("ca").get<std::string>();
        // The last argument overwrites the value left by an earlier test, whose server had another
        // folder.
        setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        Cloud::TransportSettings settings = Cloud::defaultTransportSettings();
        settings.apiServer = cloudOrigin();
        settings.updateFirmWaresUrl =
            "http://127.0.0.1:" + std::to_string(httpPort) + "/api/firmwares/public/info/latest";
        // Names under .invalid are reserved and never resolve, so a request to the old host cannot
        // reach a real server.
        settings.oldApiHost = "old.test.invalid";
        settings.timeout = std::chrono::milliseconds(3000);
        Cloud::setTransportSettings(settings);
        // Both sinks capture this, so they must be removed before the fixture is destroyed.
        platform::setDebugSink([this](const std::string &line) { capture(line); });
        platform::setTraceSink([this](const std::string &line) { capture(line); });
    }
    void TearDown() override {
        platform::setDebugSink(nullptr);
        platform::setTraceSink(nullptr);
        Cloud::setTransportSettings(Cloud::defaultTransportSettings());
        // Gives the fake end of file on its standard input; if it has not exited 3 seconds later,
        // it is killed.
        server.closeWriteChannel();
        if (!server.waitForFinished(3000)) {
            server.kill();
            server.waitForFinished(3000);
        }
    }

    std::string cloudOrigin() const { return "https://127.0.0.1:" + std::to_string(httpsPort); }

    // Replaces the fake's control file (read on every request).
    void control(const nlohmann::json &value) {
        const QString path = dir.filePath("control.json");
        // Written in the same folder as the target, since a rename replaces atomically only within
        // one file system.
        QFile tmp(path + ".tmp");
        ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
        tmp.write(QByteArray::fromStdString(value.dump()));
        // Closing flushes the buffered text, so the rename publishes a full file.
        tmp.close();
        // rename replaces atomically: the fake never reads half a file
        ASSERT_EQ(std::rename((path + ".tmp").toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    }

    // Every request the fake has seen, oldest first.
    std::vector<nlohmann::json> journal() const {
        std::vector<nlohmann::json> entries;
        QFile f(dir.filePath("journal.jsonl"));
        // There is no file to open before the first request is logged; that counts as an empty
        // journal.
        if (!f.open(QIODevice::ReadOnly))
            return entries;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                entries.push_back(nlohmann::json::parse(line.toStdString()));
        }
        return entries;
    }
    // Reads the whole journal again on each call and compares the path exactly. Each entry must
    // have a "path", because a const json object cannot be indexed by a missing key.
    size_t count(const std::string &path) const {
        size_t n = 0;
        for (const auto &e : journal())
            n += e["path"] == path ? 1 : 0;
        return n;
    }
    // The newest request to a path (null when none).
    nlohmann::json last(const std::string &path) const {
        nlohmann::json found;
        for (const auto &e : journal())
            if (e["path"] == path)
                found = e;
        return found;
    }
    static std::string formValue(const nlohmann::json &entry, const char *name) {
        const auto &form = entry.at("form");
        // The form maps each name to a list of values and the first is taken: {"a": ["1", "2"]}
        // gives "1". The marker tells a missing field from an empty one.
        return form.contains(name) ? form[name][0].get<std::string>() : std::string("<absent>");
    }

    std::string output() {
        std::lock_guard<std::mutex> lock(outputLock);
        return captured;
    }
    void clearOutput() {
        std::lock_guard<std::mutex> lock(outputLock);
        captured.clear();
    }

    // Declared before server, so the folder is removed only after the process object is gone.
    QTemporaryDir dir;
    QProcess server;
    int httpsPort = 0;
    int httpPort = 0;
    std::string caFile;

private:
    void capture(const std::string &line) {
        std::lock_guard<std::mutex> lock(outputLock);
        // Joined just as received, with no separator added.
        captured += line;
    }
    std::mutex outputLock; // guards captured
    std::string captured;
};
