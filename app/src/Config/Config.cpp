/*
 * Holds the application's settings and moves them between memory and a sealed file. Loading peels
 * off Base64, the per-user sealing and the scrambling, then fills the fields and passes accounts,
 * video windows and device tree to the active host; saving runs the same layers the other way. A
 * file that cannot be read is copied aside and reported as a notice, and if the copy fails, saving
 * over that file is refused. When the file cannot be opened, the legacy settings are imported.
 * loadFromFile and saveToFile hold configLock throughout, while the setters do not take it.
 */
#include "Config/Config.h"

#include "Config/ConfigHooks.h"
#include "Config/ConfigWriter.h"
#include "Config/PassThroughHooks.h"
#include "Utils/Utils.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// An integer in the file is a JSON number with an integral value.
int readInt(const QJsonObject &object, const char *key, int fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit into int
    // is undefined. Both 3.5 and 3000000000 give the fallback, while 4.0 reads as 4.
    if (std::floor(number) != number || number < INT_MIN || number > INT_MAX)
        return fallback;
    return static_cast<int>(number);
}

// Nothing is converted: a number 1 or a text "true" gives the fallback.
bool readBool(const QJsonObject &object, const char *key, bool fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

QString readString(const QJsonObject &object, const char *key, const QString &fallback = QString()) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// A missing member or one of another kind gives an empty array, so the host's loaders can be
// called without a test.
QJsonArray readArray(const QJsonObject &object, const char *key) {
    return object.value(QLatin1String(key)).toArray();
}

// Copies by length, so zero bytes in sealed or scrambled data survive.
QByteArray fromStd(const std::string &bytes) {
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

std::string toStd(const QByteArray &bytes) {
    return std::string(bytes.constData(), bytes.size());
}

} // namespace

// The second initialiser reads ownHost, so that member must be declared before activeHost. The
// host receives a reference to a Config still under construction.
Config::Config(QObject *parent)
    : QObject(parent), ownHost(std::make_unique<PassThroughConfigHost>(*this)), activeHost(ownHost.get()) {}

Config::~Config() = default;

// Null brings the built-in host back. A host passed in is not owned and must stay alive as long as
// it is the active one.
void Config::setHost(ConfigHost *newHost) {
    activeHost = newHost ? newHost : ownHost.get();
}

// --- scrambling -----------------------------------------------------------------

QByteArray Config::scramble(const QByteArray &plain) {
    // The MD5 of the text is both the pad and the first 16 bytes of the block, so descramble needs
    // nothing but the block. 20 bytes of text give a 36-byte block and 48 Base64 characters.
    const QByteArray pad = QCryptographicHash::hash(plain, QCryptographicHash::Md5);
    QByteArray block = pad;
    block.reserve(pad.size() + plain.size());
    // The pad repeats every 16 bytes: byte 16 of the text is combined with pad[0] again.
    for (int i = 0; i < plain.size(); ++i)
        block.append(static_cast<char>(plain[i] ^ pad[i % 16]));
    return block.toBase64();
}

// Undoes scramble once the Base64 layer is off. The pad is not compared with the MD5 of the
// result, so foreign bytes come out as nonsense and it is the JSON parser that rejects them.
QByteArray Config::descramble(const QByteArray &bytes) {
    const QByteArray pad = bytes.left(16);
    QByteArray plain;
    // Sixteen bytes or fewer hold at most the pad and no text.
    if (bytes.size() <= 16)
        return plain;
    plain.reserve(bytes.size() - 16);
    for (int i = 16; i < bytes.size(); ++i) {
        // The text starts behind the pad: i = 16 uses pad[0], i = 31 pad[15], i = 32 pad[0] again.
        const int k = (i - 16) % 16;
        plain.append(k < pad.size() ? static_cast<char>(bytes[i] ^ pad[k]) : bytes[i]);
    }
    return plain;
}

// Tells an encoded file from a raw one. JSON text is not mistaken for Base64, because braces and
// quotes are outside the alphabet.
bool Config::isBase64(const QString &text) {
    static const QRegularExpression plainRule(QStringLiteral("^[A-Za-z0-9+/]+$"));
    static const QRegularExpression onePad(QStringLiteral("^[A-Za-z0-9+/]+=$"));
    static const QRegularExpression twoPads(QStringLiteral("^[A-Za-z0-9+/]+==$"));
    // Base64 comes in groups of four characters; the three patterns stand for no, one and two
    // padding signs at the end.
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    return plainRule.match(text).hasMatch() || onePad.match(text).hasMatch() ||
           twoPads.match(text).hasMatch();
}

// --- reading --------------------------------------------------------------------

bool Config::loadFromFile(const QString &path) {
    QMutexLocker locker(&configLock);
    // The notices describe the latest load only.
    notices.clear();
    // A key others can read (or a damaged one) is never used: the user hears what to
    // mend, and no copy of the configuration is made on its account.
    const platform::KeyFileCheck key = platform::checkUserKeyFile();
    // Other states of the key are not reported here; if they matter, they show in the result of
    // unprotectForUser.
    const bool keyUnfit =
        key.state == platform::KeyFileState::NotPrivate || key.state == platform::KeyFileState::Unusable;
    if (keyUnfit) {
        qWarning().noquote() << "Configuration key refused:" << QString::fromStdString(key.detail);
        const bool mode = key.state == platform::KeyFileState::NotPrivate;
        // For a key others can read, the detail is its mode in octal, filled to four digits: 420
        // is shown as 0644. Otherwise it is the platform's error text.
        notices.append({mode ? LoadNotice::KeyNotPrivate : LoadNotice::KeyUnusable,
                        QString::fromStdString(key.path),
                        mode ? QString::number(key.mode, 8).rightJustified(4, QLatin1Char('0'))
                             : QString::fromStdString(key.detail)});
    }
    bool result = false;
    QFile file(path);
    // Read as bytes: the older form without the Base64 layer is binary.
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Open file error." << path;
        // Any failure to open leads here, not only a missing file. configPath is not set on this
        // road.
        result = importLegacySettings();
    } else {
        const QByteArray original = file.readAll();
        file.close();
        // Decoding works on this copy; original stays byte for byte as read, for keepAside.
        QByteArray data = original;
        // Line breaks or spaces around the Base64 text (an editor's) do not make it unreadable.
        if (isBase64(QString::fromUtf8(data)))
            data = QByteArray::fromBase64(data);
        else if (isBase64(QString::fromUtf8(data.trimmed())))
            data = QByteArray::fromBase64(data.trimmed());
        // Set before the text is read, because fromJson may call createBackupConfig, which takes
        // the file to copy from here.
        configPath = path;

        std::string opened, error;
        // Three outcomes matter: Failed refuses the file, Ok replaces data with the opened bytes,
        // and anything else leaves data as it is, for files that were not sealed.
        const platform::UnprotectResult sealed = platform::unprotectForUser(toStd(data), opened, &error);
        // Stays true for a refused file, so the block further down does not copy and report it a
        // second time.
        bool readable = true;
        if (sealed == platform::UnprotectResult::Failed) {
            // Sealed for another user, or altered: read nothing and keep the file,
            // so the next save cannot destroy the only copy.
            qWarning().noquote() << "Configuration file refused:" << path << "-"
                                 << QString::fromStdString(error);
            if (!keyUnfit) {
                const QString kept = keepAside(path, original, "refused");
                notices.append({kept.isEmpty() ? LoadNotice::NotKept : LoadNotice::Refused,
                                kept.isEmpty() ? path : kept, QString()});
            }
        } else {
            if (sealed == platform::UnprotectResult::Ok)
                data = fromStd(opened);
            // Tried on whatever was unsealed; text that was never scrambled turns into nonsense
            // here and is recognised by the two tests below.
            QByteArray plain = descramble(data);
            QJsonParseError parseError{};
            const QJsonDocument doc = QJsonDocument::fromJson(plain, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                qDebug() << "JSON parsing error:" << parseError.errorString();
                plain.clear();
            } else if (doc.object().value(QLatin1String("config")).toObject().isEmpty()) {
                // Valid JSON without a filled "config" object is not accepted as descrambled text
                // either.
                plain.clear();
            }
            if (plain.isEmpty()) {
                qDebug() << "Decrypt error";
                // Second attempt: the bytes themselves are taken as JSON, which reads a file that
                // was never scrambled.
                result = readText(QString::fromUtf8(data), readable);
            } else {
                result = readText(QString::fromUtf8(plain), readable);
            }
        }
        // readable and result differ: a proper configuration can still give a false result when
        // the host's device tree loader reports failure, and such a file is not set aside.
        if (!readable) {
            // Not a configuration: kept beside it before any save can replace it.
            const QString kept = keepAside(path, original, "unreadable");
            notices.append({kept.isEmpty() ? LoadNotice::NotKept : LoadNotice::Unreadable,
                            kept.isEmpty() ? path : kept, QString()});
        }
    }
    // Runs after every outcome, so the folder falls back to the host's default even when nothing
    // could be read.
    if (snapshotsPath.isEmpty())
        snapshotsPath = activeHost->defaultSnapshotsDirPath();
    return result;
}

// Returns the path of the copy, or an empty text when none could be made. The copy holds the bytes
// as they were read, not the decoded form.
QString Config::keepAside(const QString &path, const QByteArray &bytes, const char *tag) {
    const QFileInfo info(path);
    // For config.json and the tag "refused" the copy becomes config_refused_20210304-050607.json,
    // in the same folder.
    const QString stem = info.completeBaseName() + QLatin1Char('_') + QLatin1String(tag) + QLatin1Char('_');
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The same file refused at every start is kept once.
    QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({stem + QLatin1Char('*') + suffix}, QDir::Files)) {
        QFile earlier(folder.filePath(name));
        // The sizes are compared first, so that only files of equal length are read in full.
        if (earlier.size() == bytes.size() && earlier.open(QIODevice::ReadOnly) && earlier.readAll() == bytes)
            return earlier.fileName();
    }
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Names already taken within the same second get -2, -3 and so on, up to -100.
    for (int n = 1; n <= 100; ++n) {
        const QString copy = folder.filePath(
            stem + time + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) + suffix);
        std::string error;
        if (platform::writePrivateFile(copy.toStdString(), toStd(bytes), &error, false)) {
            qWarning().noquote() << "The configuration file is kept as" << copy;
            return copy;
        }
        // errno must be read straight after the failed write, before another call can change it.
        // Only a name already taken is worth another try; any other error would meet the next name
        // too.
        if (errno != EEXIST) {
            qWarning().noquote() << "Could not keep a copy of the configuration file:"
                                 << QString::fromStdString(error);
            break;
        }
    }
    // Nothing may replace the only copy in this run.
    unsavedPath = path;
    // The empty text makes loadFromFile report NotKept, and the path stored above makes saveToFile
    // refuse to write there.
    return QString();
}

// Takes plain JSON text, neither scrambled nor sealed. It drops the readable flag, takes no lock
// and sets nothing aside.
bool Config::loadFromString(const QString &text) {
    bool readable = true;
    return readText(text, readable);
}

// Gives two answers: readable says whether the text is a configuration at all, the return value
// whether loading it succeeded. Nothing reaches the fields read by fromJson unless readable is
// true.
bool Config::readText(const QString &text, bool &readable) {
    readable = false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "JSON parsing error:" << error.errorString();
        return false;
    }
    if (doc.isArray()) {
        qDebug() << "Invalid root object";
        return false;
    }
    const QJsonObject root = doc.object();
    configEncrypted = readBool(root, "config_encrypted", false);
    const QJsonObject inner = root.value(QLatin1String("config")).toObject();
    // Content marked as encrypted is not opened here; it is reported as unreadable with the
    // settings left alone.
    if (configEncrypted)
        return false;
    readable = true;
    // Without a filled "config" wrapper the root itself is taken as the settings, so
    // {"language":"en"} loads just as it would inside one.
    return fromJson(inner.isEmpty() ? root : inner);
}

// One text per notice, in the order they arose, with a blank line between them; no notices give an
// empty text.
QString Config::noticeText(const QList<LoadNotice> &list) {
    QStringList texts;
    for (const LoadNotice &n : list) {
        switch (n.kind) {
        case LoadNotice::Unreadable:
            texts << qtTrId("common.messages.config_unreadable").arg(n.path);
            break;
        case LoadNotice::Refused:
            texts << qtTrId("common.messages.config_refused").arg(n.path);
            break;
        case LoadNotice::NotKept:
            texts << qtTrId("common.messages.config_not_kept").arg(n.path);
            break;
        case LoadNotice::KeyNotPrivate:
            // Both values go into one arg call, so a path that happens to contain "%2" is not
            // filled in a second time.
            texts << qtTrId("common.messages.config_key_mode").arg(n.path, n.detail);
            break;
        case LoadNotice::KeyUnusable:
            texts << qtTrId("common.messages.config_key_unusable").arg(n.detail);
            break;
        }
    }
    return texts.join(QStringLiteral("\n\n"));
}

bool Config::fromJson(const QJsonObject &object) {
    // The backup is made before any field changes. A missing version reads as empty text and
    // differs from the current one, so such a file is backed up as well, as config_.json.
    const QString storedVersion = readString(object, "configVersion");
    if (storedVersion != QLatin1String(currentVersion))
        createBackupConfig(storedVersion);

    // The fields are assigned directly, not through the setters, so loading sends no changed
    // signals. A missing member gets its default, not the value held before.
    language = readString(object, "language");
    const QJsonObject geometry = object.value(QLatin1String("windowGeometry")).toObject();
    windowGeometry = QRect(readInt(geometry, "x", 0), readInt(geometry, "y", 0),
                           readInt(geometry, "width", 0), readInt(geometry, "height", 0));
    windowState = readInt(object, "windowState", 2);
    searchTime_s = readInt(object, "searchTime_s", 6);
    windowLogHeight = readInt(object, "windowLogHeight", 0);
    deviceTreeWidth = std::max(0, readInt(object, "deviceTreeWidth", 0));
    const QString next = readString(object, "nextUpdate");
    // The two-digit year is read as 19yy, so a century is added: "25.03.04" is first 1925 and then
    // 4 March 2025. An empty or malformed text leaves the date invalid.
    nextUpdate = QDate::fromString(next, QStringLiteral("yy.MM.dd"));
    if (nextUpdate.isValid())
        nextUpdate = nextUpdate.addYears(100);
    urlUpdate = readString(object, "urlUpdate");
    serverVersion = readString(object, "serverVersion", QLatin1String(defaultServerVersion));
    isMainMenuCollapsed = readBool(object, "mainMenu", false);
    isMyDeviceMenuCollapsed = readBool(object, "myDevicesMenu", false);
    snapshotsPath = readString(object, "snapshotsPath");
    showWizard = readBool(object, "showWizard", true);
    showLiveView = readBool(object, "showLiveView", true);
    showPreview = readBool(object, "showPreview", false);
    highQuality = readBool(object, "highQuality", false);
    acceleration = readBool(object, "acceleration", true);
    videoPageChannelLimit = readInt(object, "videoPageChannelLimit", 4);
    // Builds that are not 64-bit do not keep a limit of 36 or more: 36 becomes 16, while 25 stays.
    if (!activeHost->isBuild64Bit() && videoPageChannelLimit >= 36)
        videoPageChannelLimit = 16;

    // The stored picker number counts only if the accounts loaded; otherwise it is -1, the value
    // resetDevicePicker uses.
    if (activeHost->cloudAccounts().load(readArray(object, "cloudAccounts")))
        devicePicker = readInt(object, "devicePickerNumber", 0);
    else
        devicePicker = -1;

    activeHost->videoWindows().load(readArray(object, "videoWindows"));

    // Held apart so that the number from the file can be put back at the end, whatever the host
    // does to devicePicker while it loads the trees.
    const int picker = devicePicker;
    // The local tree is loaded in either case, but its result is returned only when no cloud
    // account is picked.
    const bool treeRead = activeHost->deviceTree().loadFromJson(readArray(object, "deviceTree"), 0);
    if (picker < 0)
        return treeRead;
    activeHost->cloudAccounts().initCloudDeviceTree(picker);
    devicePicker = picker;
    return true;
}

// --- writing --------------------------------------------------------------------

QByteArray Config::plainText() {
    // Each key must be spelled as in fromJson: a key changed on one side only does not fail, it
    // silently loads as the default.
    QJsonObject inner;
    // Always the current version, so the next load of this file makes no backup.
    inner.insert(QStringLiteral("configVersion"), QLatin1String(currentVersion));
    inner.insert(QStringLiteral("language"), language);
    inner.insert(QStringLiteral("windowGeometry"),
                 QJsonObject{{QStringLiteral("x"), windowGeometry.x()},
                             {QStringLiteral("y"), windowGeometry.y()},
                             {QStringLiteral("width"), windowGeometry.width()},
                             {QStringLiteral("height"), windowGeometry.height()}});
    inner.insert(QStringLiteral("windowState"), windowState);
    inner.insert(QStringLiteral("searchTime_s"), searchTime_s);
    inner.insert(QStringLiteral("windowLogHeight"), windowLogHeight);
    inner.insert(QStringLiteral("deviceTreeWidth"), deviceTreeWidth);
    // The century is lost in this form: 4 March 2025 is stored as "25.03.04", and fromJson adds
    // the hundred years back. No date is stored as empty text.
    inner.insert(QStringLiteral("nextUpdate"),
                 nextUpdate.isNull() ? QString() : nextUpdate.toString(QStringLiteral("yy.MM.dd")));
    inner.insert(QStringLiteral("urlUpdate"), urlUpdate);
    inner.insert(QStringLiteral("serverVersion"), serverVersion);
    inner.insert(QStringLiteral("mainMenu"), isMainMenuCollapsed);
    inner.insert(QStringLiteral("myDevicesMenu"), isMyDeviceMenuCollapsed);
    inner.insert(QStringLiteral("snapshotsPath"), snapshotsPath);
    inner.insert(QStringLiteral("showWizard"), showWizard);
    inner.insert(QStringLiteral("showLiveView"), showLiveView);
    inner.insert(QStringLiteral("showPreview"), showPreview);
    inner.insert(QStringLiteral("highQuality"), highQuality);
    inner.insert(QStringLiteral("acceleration"), acceleration);
    inner.insert(QStringLiteral("videoPageChannelLimit"), videoPageChannelLimit);
    // Accounts, windows and tree are asked from the active host at this moment; Config holds no
    // copy of them.
    QJsonArray accounts;
    activeHost->cloudAccounts().save(accounts);
    inner.insert(QStringLiteral("cloudAccounts"), accounts);
    inner.insert(QStringLiteral("devicePickerNumber"), devicePicker);
    inner.insert(QStringLiteral("videoWindows"), activeHost->videoWindows().save());
    QJsonArray tree;
    activeHost->deviceTree().saveToJson(tree);
    inner.insert(QStringLiteral("deviceTree"), tree);

    const QJsonObject outer{{QStringLiteral("config_encrypted"), configEncrypted},
                            {QStringLiteral("config"), inner}};
    return QJsonDocument(outer).toJson(QJsonDocument::Indented);
}

// The result is scrambled Base64 text, not readable JSON; plainText gives that.
QByteArray Config::toJson() {
    return scramble(plainText());
}

bool Config::saveToFile(const QString &path, ConfigWriter *writer) {
    QMutexLocker locker(&configLock);
    // Comparing QFileInfo objects also catches another spelling of the same path, such as a
    // relative one.
    if (!unsavedPath.isEmpty() && QFileInfo(path) == QFileInfo(unsavedPath)) {
        qWarning() << "Save file error." << path << "- the unreadable file there has no copy";
        return false;
    }
    // The Base64 of toJson is taken off because the raw block is what gets sealed; the sealed
    // bytes are encoded again below. loadFromFile expects exactly this order of layers.
    const QByteArray block = QByteArray::fromBase64(toJson());
    std::string sealed, error;
    // The file carries device and cloud passwords: never write it unsealed.
    if (!platform::protectForUser(toStd(block), sealed, &error)) {
        qWarning().noquote() << "Save file error." << path << "-" << QString::fromStdString(error);
        return false;
    }
    const QByteArray content = fromStd(sealed).toBase64();
    // With a writer, true means only that the content was handed over; a later write error does
    // not show in this result.
    if (writer) {
        writer->write(path, content);
        return true;
    }
    // Private from its creation, and renamed over the old file once on disk, so a
    // failed or interrupted save leaves the previous file whole.
    if (!platform::writePrivateFile(path.toStdString(), toStd(content), &error)) {
        qWarning().noquote() << "Save file error." << path << "-" << QString::fromStdString(error);
        return false;
    }
    return true;
}

void Config::createBackupConfig(const QString &version) {
    // Either kind of slash may end the folder. With no slash, as before any file was opened, both
    // searches give -1 and no backup is made.
    const int separator =
        qMax(configPath.lastIndexOf(QLatin1Char('\\')), configPath.lastIndexOf(QLatin1Char('/')));
    if (separator < 0)
        return;
    const QString folder = configPath.left(separator);
    // The name keeps its leading slash, so folder and name join without adding one. For
    // /a/config.json and version 1.2 the folder is /a, the name /config.json and the backup
    // /a/config_1.2.json.
    const QString name = configPath.mid(separator);
    // Searched in the name alone, so a dot in a folder's name does not count as the start of the
    // suffix.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return;
    const QString backupName = name.left(dot) + QLatin1Char('_') + version + name.mid(dot);
    qDebug() << "backup " << backupName;
    // The first backup stays.
    const QString backup = folder + backupName;
    if (QFileInfo::exists(backup))
        return;
    QFile source(configPath);
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray original = source.readAll();
    // An older file holds the passwords merely scrambled: the backup is sealed like a
    // saved file (and reads back like one), never a clear copy.
    QByteArray content = original;
    // The Base64 layer is taken off only to test and seal the raw bytes; a file already sealed is
    // copied exactly as it stands.
    QByteArray block = isBase64(QString::fromUtf8(original.trimmed()))
                           ? QByteArray::fromBase64(original.trimmed())
                           : original;
    if (!platform::isProtected(toStd(block))) {
        std::string sealed, error;
        // If sealing fails there is no backup at all, and loading goes on without it.
        if (!platform::protectForUser(toStd(block), sealed, &error)) {
            qWarning().noquote() << "No backup" << backup << "-" << QString::fromStdString(error);
            return;
        }
        content = fromStd(sealed).toBase64();
    }
    std::string error;
    if (!platform::writePrivateFile(backup.toStdString(), toStd(content), &error, false))
        qWarning().noquote() << "No backup" << backup << "-" << QString::fromStdString(error);
}

// --- legacy settings ------------------------------------------------------------

bool Config::importLegacySettings() {
    // Reads the user's own settings in the platform's native store, under the branded project
    // name. Fields without a value there, such as the window geometry, are not touched.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                    QString::fromStdString(Utils::readBrandingValue("projectName")),
                    QStringLiteral("Kamdeck"));
    store.beginGroup(QStringLiteral("dm"));
    language = store.value(QStringLiteral("lang"), QString()).toString();
    // The stored number works the other way round: 0 or a missing value shows the wizard, anything
    // else hides it. The key's spelling has to stay, or existing values would not be found.
    showWizard = store.value(QStringLiteral("wizzard"), 0).toInt() == 0;
    showLiveView = store.value(QStringLiteral("SettAutoStartLiveView"), true).toBool();
    showPreview = store.value(QStringLiteral("ShowVideoPreview"), false).toBool();
    highQuality = store.value(QStringLiteral("SettPreferQualityHigh"), false).toBool();
    acceleration = store.value(QStringLiteral("SettAcceleration"), true).toBool();
    videoPageChannelLimit = store.value(QStringLiteral("VideoPageChannelLimit"), 4).toInt();
    // The tree is stored as JSON text, and the default is an empty list; whether its import
    // succeeds is the result of the whole method.
    const QString tree = store.value(QStringLiteral("DeviceTree"), QStringLiteral("[]")).toString();
    store.endGroup();
    return activeHost->deviceTree().importFromString(tree);
}

// --- properties -----------------------------------------------------------------

#define VELMORAN_CHANGED_SETTER(Name, Type, field, signal)                                                   \
    void Config::Name(Type value) {                                                                          \
        if (field == value)                                                                                  \
            return;                                                                                          \
        field = value;                                                                                       \
        emit signal(value);                                                                                  \
    }

// Each of these setters stores the value before it sends the signal, so a slot that reads the
// property sees the new one. An equal value returns silently, which also ends the round when two
// bound properties update each other.
VELMORAN_CHANGED_SETTER(setLanguage, const QString &, language, languageChanged)
VELMORAN_CHANGED_SETTER(setWindowGeometry, const QRect &, windowGeometry, windowGeometryChanged)
VELMORAN_CHANGED_SETTER(setDeviceTreeWidth, int, deviceTreeWidth, deviceTreeWidthChanged)
VELMORAN_CHANGED_SETTER(setSearchTime_s, int, searchTime_s, searchTime_sChanged)
VELMORAN_CHANGED_SETTER(setSnapshotsPath, const QString &, snapshotsPath, snapshotsPathChanged)
VELMORAN_CHANGED_SETTER(setShowWizard, bool, showWizard, showWizardChanged)
VELMORAN_CHANGED_SETTER(setShowLiveView, bool, showLiveView, showLiveViewChanged)
VELMORAN_CHANGED_SETTER(setShowPreview, bool, showPreview, showPreviewChanged)
VELMORAN_CHANGED_SETTER(setHighQuality, bool, highQuality, highQualityChanged)
VELMORAN_CHANGED_SETTER(setAcceleration, bool, acceleration, accelerationChanged)
VELMORAN_CHANGED_SETTER(setVideoPageChannelLimit, int, videoPageChannelLimit, videoPageChannelLimitChanged)
#undef VELMORAN_CHANGED_SETTER

void Config::setWindowState(QWindow::Visibility value) {
    // Kept as int because that is how it goes into the file; the signal still carries the
    // enumeration value.
    if (windowState == static_cast<int>(value))
        return;
    windowState = static_cast<int>(value);
    emit windowStateChanged(value);
}

// Unlike the setters above, this sends the signal even when the number is unchanged, so picking
// the same entry again still reaches the listeners.
void Config::setDevicePicker(int value) {
    devicePicker = value;
    emit devicePickerChanged(value);
}

// Goes through the setter, so listeners hear of the reset as well.
void Config::resetDevicePicker() {
    setDevicePicker(-1);
}

// Sends its signal on every call too, equal value or not.
void Config::setWindowLogHeight(int value) {
    windowLogHeight = value;
    emit windowLogHeightChanged(value);
}
