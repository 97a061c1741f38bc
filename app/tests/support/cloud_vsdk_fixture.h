/*
 * On top of the fake web API, SetUp installs the REST client and initialises VSDK, so calls to the
 * VSDK functions travel through the real client to the fake. login obtains the tokens that later
 * calls need, and serveMedia publishes the media folder through a second process. TearDown undoes
 * this in reverse, with the fake server last.
 */
#pragma once
// The VSDK layer over the real cloud client against fake_cloud.py, with a plain
// `python3 -m http.server` for fragment files when a test needs one.
#include "Cloud/RestApiCloud.h"
#include "Cloud/TransportSettings.h"
#include "cloud_media_support.h"
#include "cloud_test_support.h"
#include "vsdk/api/CloudMedia.h"
#include "vsdk/api/VSDK.h"

#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <string>
#include <thread>

class CloudVsdkTest : public FakeCloudTest {
protected:
    void SetUp() override {
        FakeCloudTest::SetUp();
        // A failed ASSERT leaves only the base SetUp, so without this check the client would be
        // set up against a server that is not there.
        if (HasFatalFailure())
            return;
        // Starts from the current settings, not the defaults, to keep the fake's addresses; only
        // the retry wait is shortened.
        Cloud::TransportSettings settings = Cloud::transportSettings();
        settings.archiveRetryWait = std::chrono::milliseconds(100);
        Cloud::setTransportSettings(settings);
        // Must come before VSDK_init, which makes its cloud client from what is installed here.
        Cloud::installRestClient();
        VSDK_init(nullptr); // the cloud client is made whatever the device libraries say
        ASSERT_TRUE(media.path.string().size() > 0);
    }
    void TearDown() override {
        // VSDK goes first, while its factories are still in place and the fake can still answer.
        VSDK_cleanup(nullptr);
        ApiCloud::setFactory(nullptr);
        setCloudMediaFactory({});
        if (files.state() != QProcess::NotRunning) {
            files.terminate();
            if (!files.waitForFinished(3000)) {
                files.kill();
                files.waitForFinished(3000);
            }
        }
        FakeCloudTest::TearDown();
    }

    void login() {
        VSDK_CLOUD_secureLoginRequest request;
        request.clientKey = "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28";
        request.email = "user@example.com";
        // Mixes characters that a form body must escape with a non-ASCII letter: if sent raw, &
        // would end the field, + would become a space and %41 would be read as A.
        request.password = "p&ss=w+rd%41 \u00f6";
        ASSERT_EQ(VSDK_CLOUD_secureLogin(&request, &tokens), SUCCESS);
        ASSERT_FALSE(tokens.shortToken.empty());
    }

    // Serves the media folder over plain HTTP; the origin it listens on.
    std::string serveMedia() {
        files.setProgram(QString::fromStdString(cloudtest::python()));
        // -u turns off output buffering, so the line with the port comes through the pipe at once.
        // Port 0 lets the system pick a free one.
        files.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                            QString::fromStdString(media.path.string())});
        files.start();
        EXPECT_TRUE(files.waitForStarted(5000));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QByteArray text;
        QRegularExpression port("port (\\d+)");
        while (std::chrono::steady_clock::now() < end) {
            files.waitForReadyRead(200);
            // Output may arrive in pieces, so the search runs over all text so far.
            text += files.readAllStandardOutput();
            const auto m = port.match(QString::fromUtf8(text));
            if (m.hasMatch())
                return "http://127.0.0.1:" + m.captured(1).toStdString();
        }
        ADD_FAILURE() << "http.server did not start: " << text.toStdString();
        return {};
    }
    // GET requests the file server has logged for a path.
    int served(const std::string &path) {
        // The server logs requests to standard error. The text is kept in fileLog, so the count
        // covers all requests since the start, not just those since the last call.
        files.waitForReadyRead(50);
        fileLog += files.readAllStandardError().toStdString();
        // The space after the path closes it, so "/seg1" does not count a request for "/seg10".
        const std::string needle = "\"GET " + path + " ";
        int n = 0;
        for (size_t at = fileLog.find(needle); at != std::string::npos; at = fileLog.find(needle, at + 1))
            ++n;
        return n;
    }

    template <class Pred>
    static bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return mediatest::waitUntil(pred, limit);
    }
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    cloudtest::TempDir media;
    cloudtest::TempDir cache;
    VSDK_CLOUD_tokenInfo tokens;
    QProcess files;
    std::string fileLog;
};
