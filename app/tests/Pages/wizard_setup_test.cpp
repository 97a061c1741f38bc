// The set-up wizard's stages in the real client under Xvfb (run_wizard_setup.py): the
// LAN search of a test network namespace finds a fake ZV recorder and a fake ZV camera
// that still have the factory pair; each stage's dialog is filled as a user would, and
// what every device received is compared with what was typed, field by field.
#include "client_pages_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using clientpages::ClientPages;
using clientpages::docsShot;
using clientpages::strings;
using clientpages::zvFake;

// Inside the lab's client namespace: its loopback is its own.
constexpr const char *kRecorderIp = "127.0.0.61";
constexpr const char *kCameraIp = "127.0.0.62";
constexpr const char *kFirmwareMessage = "Firmware service not reachable";

std::string wizardDevices() {
    const auto device = [](const char *mac, const char *ip, int type, const char *model) {
        return std::string(R"({"mac": ")") + mac + R"(", "ip": ")" + ip +
               R"(", "fields": {"DEVICE_CONFIG": {"DEVICE_TYPE": )" + std::to_string(type) +
               R"(, "DEVICE_MODEL": ")" + model +
               R"(", "FIRMWARE_BOARD": "B1", "FIRMWARE_MODULES": "M2", "FIRMWARE_STAMP": "S3", "FIRMWARE_DATE": "2024-05-17"}, "SUPPORTED_SDK": [{"UDID": 7, "DATA": {"PORT": 9988}}]}})";
    };
    return "[" + device("aa:00:00:00:00:61", kRecorderIp, 1, "NVR-61") + ", " +
           device("aa:00:00:00:00:62", kCameraIp, 2, "IPC-62") + "]";
}

class WizardSetup : public ClientPages {
protected:
    bool runWizard(const QString &scenario, const QStringList &extra = {}) {
        return runInLab(
            scenario,
            QStringList{"--zv-fake", zvFake(), "--device-ip", kRecorderIp, "--camera-ip", kCameraIp} + extra,
            wizardDevices());
    }
    QString shot(const QString &scenario, const char *name) const {
        return QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-" + scenario + "/" + name;
    }
    // What every stage shares in both modes, for a device that was set up.
    void expectSetUp(const QJsonObject &device, const char *what) {
        SCOPED_TRACE(what);
        // The static address: DHCP off first (network mode 2, static), then the first free
        // address of the range with the typed mask, gateway and DNS servers; a reboot follows.
        const QJsonArray net = device["net"].toArray();
        ASSERT_GE(net.size(), 2) << QJsonDocument(net).toJson().toStdString();
        for (const QJsonValue &write : net)
            EXPECT_EQ(write.toObject()["mode"].toInt(-1), 2);
        const QJsonObject address = net.last().toObject();
        EXPECT_TRUE(QStringList({"10.201.1.50", "10.201.1.51"}).contains(address["ip"].toString()))
            << address["ip"].toString().toStdString();
        EXPECT_EQ(address["mask"].toString(), "255.255.255.0");
        EXPECT_EQ(address["gateway"].toString(), "10.201.1.2");
        EXPECT_EQ(address["dns1"].toString(), "10.201.1.2");
        EXPECT_EQ(address["dns2"].toString(), "10.201.1.3");
        // The factory reset and the static address each reboot the device (the ZV backend's
        // reset may chain one reboot of its own before the wizard's).
        EXPECT_EQ(device["defaults"].toInt(), 1);
        EXPECT_GE(device["reboots"].toInt(), 2);
        EXPECT_LE(device["reboots"].toInt(), 3);
        EXPECT_EQ(device["passwords"].toObject(), (QJsonObject{{"admin", true}}));
        // 05.03.2024 07:45, no NTP and no daylight saving.
        const QJsonArray time = device["time"].toArray();
        ASSERT_EQ(time.size(), 1);
        const QJsonObject t = time[0].toObject();
        EXPECT_EQ(t["year"].toInt() % 2000, 24);
        EXPECT_EQ(t["month"].toInt(), 3);
        EXPECT_EQ(t["day"].toInt(), 5);
        EXPECT_EQ(t["hour"].toInt(), 7);
        EXPECT_EQ(t["minute"].toInt(), 45);
        EXPECT_EQ(t["second"].toInt(), 0);
        EXPECT_EQ(t["dst"].toInt(-1), 0);
        EXPECT_EQ(t["use_ntp"].toInt(-1), 0);
        // Recording on motion only, by schedule; motion on every channel.
        EXPECT_FALSE(device["record_modes"].toArray().isEmpty());
        EXPECT_FALSE(device["motion"].toArray().isEmpty());
        // The reboot wait tries several pairs; the last login, with the new password, works.
        const QJsonArray logins = device["logins"].toArray();
        ASSERT_FALSE(logins.isEmpty());
        EXPECT_TRUE(logins.last().toBool()) << QJsonDocument(logins).toJson().toStdString();
    }
    // The GUI thread's stalls during the stages, kept with the test's result: no device
    // or network round trip may hold it.
    void expectNoStalls() {
        recordStalls();
        clientpages::expectStallsUnder(r["stalls"], "during the stages");
    }
    void recordStalls() {
        RecordProperty("stalls_ms",
                       QJsonDocument(r["stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    }
};

// The mode recorder with cameras: both devices go through every stage; the firmware
// stage fails (the firmware server is out of reach) with its message and Next goes on;
// the camera is put on the recorder's first IP channel under the typed name; the
// recorder goes into the tree.
TEST_F(WizardSetup, RecorderAndCameraRunEveryStageFromTheFactoryPair) {
    if (!runWizard("wizard-recorder", docsShot()))
        return;
    EXPECT_EQ(r["first_statuses"].toObject(), (QJsonObject{{kRecorderIp, "Ready"}, {kCameraIp, "Ready"}}));
    EXPECT_EQ(strings(r["dialogs"]),
              (QStringList{"wizardStaticIpDialog", "wizardPasswordDialog", "wizardTimeDialog",
                           "channelsApply", "wizardWriteModeDialog"}));
    const QJsonObject failed = r["failed_messages"].toObject();
    EXPECT_EQ(failed["FIRMWARE UPGRADE"].toObject(),
              (QJsonObject{{kRecorderIp, kFirmwareMessage}, {kCameraIp, kFirmwareMessage}}));
    EXPECT_EQ(failed.keys(), QStringList{"FIRMWARE UPGRADE"}) << QJsonDocument(failed).toJson().toStdString();
    EXPECT_EQ(strings(r["stage_results"]),
              (QStringList{"FIRMWARE UPGRADE: failed", "RESET SETTINGS: done", "OPERATING MODE: done",
                           "STATIC IP: done", "CHANGE PASSWORD: done", "SET TIME: done",
                           "FORMAT STORAGE: done", "GET DIGITAL SETTINGS: done", "WRITE MODE: done",
                           "MOTION SET: done", "ADD DEVICE: done"}));
    const QJsonObject recorder = r["recorder"].toObject(), camera = r["camera"].toObject();
    expectSetUp(recorder, "recorder");
    expectSetUp(camera, "camera");
    EXPECT_NE(recorder["net"].toArray().last().toObject()["ip"],
              camera["net"].toArray().last().toObject()["ip"])
        << "one free address each";
    EXPECT_EQ(recorder["formats"].toArray().size(), 2) << "both disks";
    EXPECT_EQ(camera["formats"].toArray().size(), 1);
    // Eight rows, channel numbers 1 to 8; the camera on IP channel 1 (row 4): same family
    // as the recorder, so protocol 0 and the recorder's port, with the camera's pair.
    EXPECT_EQ(strings(r["channel_numbers"]), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    const QJsonArray channels = recorder["ip_channels"].toArray();
    ASSERT_EQ(channels.size(), 4) << QJsonDocument(channels).toJson().toStdString();
    const QJsonObject first = channels[0].toObject();
    EXPECT_EQ(first["enable"].toInt(), 1);
    EXPECT_EQ(first["ip"].toString(), kCameraIp);
    EXPECT_EQ(first["protocol"].toInt(-1), 0);
    EXPECT_EQ(first["port"].toInt(), 9988);
    EXPECT_EQ(first["user"].toString(), "admin");
    EXPECT_TRUE(first["new_password"].toBool());
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(channels[i].toObject()["enable"].toInt(-1), 0) << "IP channel " << i + 1;
    // The recorder's names with the typed one at channel 5; the camera named the same.
    const QJsonArray names = recorder["names"].toArray();
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(strings(names[0]), (QStringList{"Analog 1", "Analog 2", "Analog 3", "Analog 4", "Gate cam",
                                              "IP 2", "IP 3", "IP 4"}));
    EXPECT_EQ(camera["names"].toArray(), (QJsonArray{QJsonArray{"Gate cam"}}));
    // A checked recorder goes into the tree alone; its cameras are its channels.
    EXPECT_EQ(strings(r["tree_before"]), QStringList());
    EXPECT_EQ(r["tree_after"].toArray().size(), 1);
    EXPECT_EQ(r["final_qr"].toString(), "QR codes of the added devices: 1");
    // Kept, not bounded: opening the IP-channel dialog (its window and the preview's
    // first pictures) holds the GUI thread 150 to 450 ms on this machine, with no device
    // call on it meanwhile (stall_times in received.json against the client's log).
    recordStalls();
    EXPECT_FALSE(r["password_in_log"].toBool());
    for (const char *name : {"wizard-devices.png", "wizard-static-ip.png", "wizard-time.png",
                             "wizard-ip-channels.png", "wizard-failed-1.png", "wizard-final.png"})
        EXPECT_TRUE(QFile::exists(shot("wizard-recorder", name))) << name;
}

// The mode cameras only: the recorder is not listed and nothing is written to it; the
// camera goes through every stage, the recorder's stages pass without a dialog, and
// the camera goes into the tree. The firmware server names a newer bundle: it is
// fetched once into the firmware cache and the camera receives its image whole.
TEST_F(WizardSetup, CameraAloneRunsEveryStageAndTheRecorderIsLeftAlone) {
    if (!runWizard("wizard-cameras"))
        return;
    EXPECT_EQ(strings(r["rows"]), QStringList{kCameraIp}) << "the recorder is hidden";
    EXPECT_EQ(strings(r["dialogs"]), (QStringList{"wizardStaticIpDialog", "wizardPasswordDialog",
                                                  "wizardTimeDialog", "wizardWriteModeDialog"}));
    // The IP-channel stage is not listed in this mode but still entered: with no recorder
    // checked its read fails and the camera shows the write error until Next.
    const QJsonObject failed = r["failed_messages"].toObject();
    EXPECT_EQ(failed["GET DIGITAL SETTINGS"].toObject(),
              (QJsonObject{{kCameraIp, "The settings could not be written"}}));
    EXPECT_EQ(failed.keys(), (QStringList{"GET DIGITAL SETTINGS"}));
    EXPECT_EQ(strings(r["stage_results"]),
              (QStringList{"FIRMWARE UPGRADE: done", "RESET SETTINGS: done", "STATIC IP: done",
                           "CHANGE PASSWORD: done", "SET TIME: done", "FORMAT STORAGE: done",
                           "WRITE MODE: done", "MOTION SET: done", "ADD DEVICE: done"}));
    const QJsonObject camera = r["camera"].toObject();
    expectSetUp(camera, "camera");
    // One query, one download, and the image the bundle holds as the camera received it.
    const QJsonObject server = r["firmware_server"].toObject();
    EXPECT_EQ(server["queries"].toArray().size(), 1) << QJsonDocument(server).toJson().toStdString();
    EXPECT_EQ(strings(server["downloads"]), QStringList{"/fw/IPC62.B1.S3.20240630V2.0.1.bin"});
    ASSERT_EQ(strings(r["cached"]).size(), 1);
    EXPECT_TRUE(strings(r["cached"])[0].endsWith(
        "/Rigsmith/Firmwares/IPC62.B1.S3.20240630V2/IPC62.B1.S3.20240630V2.vbi"))
        << strings(r["cached"])[0].toStdString();
    EXPECT_EQ(strings(r["cached_md5"]), QStringList{r["bundle_md5"].toString()}) << "the bundle as served";
    const QJsonArray upgrades = camera["upgrades"].toArray();
    ASSERT_EQ(upgrades.size(), 1) << QJsonDocument(upgrades).toJson().toStdString();
    EXPECT_EQ(upgrades[0].toObject()["received"].toInt(), r["image_size"].toInt());
    EXPECT_EQ(upgrades[0].toObject()["sha1"].toString(), r["image_sha1"].toString());
    EXPECT_TRUE(r["recorder"].toObject()["upgrades"].toArray().isEmpty());
    EXPECT_EQ(camera["net"].toArray().last().toObject()["ip"].toString(), "10.201.1.50");
    EXPECT_TRUE(camera["ip_channels"].toArray().isEmpty());
    EXPECT_EQ(r["recorder"].toObject()["pages_written"].toArray(), QJsonArray())
        << "the recorder is left alone";
    EXPECT_EQ(r["recorder"].toObject()["reboots"].toInt(-1), 0);
    EXPECT_EQ(r["tree_after"].toArray().size(), 1);
    EXPECT_EQ(r["final_qr"].toString(), "QR codes of the added devices: 1");
    expectNoStalls();
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(shot("wizard-cameras", "wizard-final.png")));
}

} // namespace
