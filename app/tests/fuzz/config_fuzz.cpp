// Untrusted bytes of config.dat through every reading step: Base64 test, unsealing,
// descrambling and the JSON reader; also the kernel-text parsers of the host network.
#include "Config/Config.h"
#include "platform/data_protection.h"
#include "platform/host_network.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        setenv("XDG_CONFIG_HOME", "/tmp/velmoran-config-fuzz", 1);
        std::string sealed;
        platform::protectForUser("seed", sealed); // makes the key once
        return true;
    }();
    (void)once;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const std::string raw(bytes.constData(), bytes.size());
    std::string opened;
    platform::unprotectForUser(raw, opened);
    QByteArray block = bytes;
    if (Config::isBase64(QString::fromUtf8(bytes)))
        block = QByteArray::fromBase64(bytes);
    const QByteArray plain = Config::descramble(block);
    static Config config;
    config.loadFromString(QString::fromUtf8(plain));
    config.loadFromString(QString::fromUtf8(bytes));
    platform::parseRouteTable(raw);
    platform::parseResolvConf(raw);
    return 0;
}
