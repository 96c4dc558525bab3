/*
 * Keeps the program's profiles, ESC presets and user presets in memory, and saves each as a JSON
 * file in one folder under the application's data location. A profile's file is named by its id
 * plus .json; the presets and the choice of the active profile go to three files with fixed names.
 * The constructor first waits for all earlier writes of the shared FileWriter, then reads the
 * presets, the profiles and the state file in that order, recording in the m_*OnDisk members what
 * was read from each file. Every change is made in memory first and then handed to store. Names
 * and list sizes are checked before anything is added, and each refusal is reported through
 * errorOccurred.
 */
#include "profiles/profilemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <utility>

#include "platform/storage/filewriter.h"

namespace corvane {

namespace {

// A random UUID without braces, made only of hex digits and hyphens, so it passes
// isUsableProfileId and can serve as a file name unchanged.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The id becomes a file name: it must not name one of the store's own files, leave the folder
// or name a Windows device (COM3.json is the serial port COM3, whatever the extension).
bool isUsableProfileId(const QString &id)
{
    // Compared ignoring case against the base names config, esc_presets and user_presets, so that
    // on a file system that ignores case a profile cannot land on one of the store's own files.
    for (const QString &reserved : {ProfileManager::ConfigFileName, ProfileManager::EscPresetsFileName,
                                    ProfileManager::UserPresetsFileName}) {
        if (id.compare(QFileInfo(reserved).completeBaseName(), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Only the part before the first dot is matched, and trailing spaces are allowed. Example:
    // "nul.backup" and "COM3 " are both refused, as is com or lpt followed by any single digit.
    static const QRegularExpression deviceName(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9]) *$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (deviceName.match(id.section(QLatin1Char('.'), 0, 0)).hasMatch())
        return false;
    // With the separators refused below, this keeps ".." out of the name. A name like "a..b" is
    // refused as well, while a single dot stays allowed.
    if (id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id) {
        // Control characters and the characters Windows refuses in file names; the slashes among
        // them keep the file inside the folder.
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// Reads a whole file as a JSON object; an empty object when it cannot be opened or parsed.
QJsonObject readJsonObject(const QString &path, bool *opened, bool *isObject)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    *isObject = false;
    if (!*opened)
        return {};
    // A parse error gives a null document, which is not an object: isObject stays false and the
    // object returned is empty.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    *isObject = doc.isObject();
    return doc.object();
}

// The names of the items but the one of `exceptId`: the names a new name must differ from.
template <typename Items, typename Counts>
QStringList otherNames(const Items &items, const QString &exceptId, Counts counts)
{
    QStringList names;
    for (const auto &item : items) {
        // `counts` narrows the items further. renameUserPreset passes one that keeps only presets
        // of the same kind, so names need to differ only within a kind.
        if (item.id != exceptId && counts(item))
            names.append(item.name);
    }
    return names;
}

template <typename Items>
QStringList otherNames(const Items &items, const QString &exceptId)
{
    // Every item counts.
    return otherNames(items, exceptId, [](const auto &) { return true; });
}

template <typename Preset>
int presetIndex(const QList<Preset> &presets, const QString &id)
{
    // Linear search; the first preset with the id wins, and -1 means none has it.
    for (int i = 0; i < presets.size(); ++i) {
        if (presets.at(i).id == id)
            return i;
    }
    return -1;
}

// Puts `preset` in the place of the one of `id`, or appends it when there is none; a preset
// without an id takes the one of `id` out.
template <typename Preset>
void putPreset(QList<Preset> &presets, const QString &id, const Preset &preset)
{
    const int at = presetIndex(presets, id);
    // Example: deleteEscPreset passes an empty preset, so the entry at the found index is removed.
    // createEscPreset passes a new id that is not found, so the preset is appended.
    if (preset.id.isEmpty()) {
        if (at >= 0)
            presets.removeAt(at);
    } else if (at >= 0) {
        presets[at] = preset;
    } else {
        presets.append(preset);
    }
}

} // namespace

// The store's own files. isUsableProfileId keeps a profile id from taking their base names, and
// loadProfiles skips them when reading profiles.
const QString ProfileManager::ConfigFileName = QStringLiteral("config.json");
const QString ProfileManager::EscPresetsFileName = QStringLiteral("esc_presets.json");
const QString ProfileManager::UserPresetsFileName = QStringLiteral("user_presets.json");

ProfileManager::ProfileManager(QObject *parent)
    : QObject(parent)
{
    // Whatever was handed to the writer before is read as written, however long the disk takes:
    // a store started again in the same process (a new window) finds the last one's files whole,
    // and no write of the last one lands later over what this one read.
    FileWriter::shared().flush(FileWriter::WaitForAll);
    // Connected before the loads, since loading may already hand writes over through
    // createDefaultProfile.
    connect(&FileWriter::shared(), &FileWriter::written, this, &ProfileManager::onWritten);
    // loadProfiles reads the state file itself, after the profiles, so the active id it names can
    // be checked against them.
    loadEscPresets();
    loadUserPresets();
    loadProfiles();
}

ProfileManager::~ProfileManager()
{
    // The active profile and the state file first: they are the likeliest to have changed.
    saveActiveProfile();
    saveConfig();
    // The active profile is skipped here because it was saved above.
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        if (it.key() != m_activeProfileId)
            saveProfile(it.key());
    }
    // The writer outlives the store: the bytes of what waits for its turn are made while the
    // store is still whole.
    FileWriter::shared().release(this);
}

// Static, so every store in the process uses the same folder. QStandardPaths derives it from the
// application and organization names set before the call.
QString ProfileManager::folderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles");
}

QString ProfileManager::storeFilePath(const QString &fileName) const
{
    return folderPath() + QLatin1Char('/') + fileName;
}

// A profile's own file is named by its id, never by its name, so a rename rewrites the same file;
// isUsableProfileId keeps the id fit to be a file name.
QString ProfileManager::profileFilePath(const QString &id) const
{
    return storeFilePath(id + QStringLiteral(".json"));
}

// Maps each file the store writes to words a failure message can use: the three fixed files, and
// for every profile, including deleted ones kept in m_deleted, its own file and the stale copies
// found when loading.
ProfileManager::FileNames ProfileManager::fileNames() const
{
    FileNames names{folderPath(),
                    {{storeFilePath(ConfigFileName), tr("the choice of the active profile")},
                     {storeFilePath(EscPresetsFileName), tr("the ESC presets")},
                     {storeFilePath(UserPresetsFileName), tr("the presets")}}};
    const auto add = [&](const Profile &profile, const QStringList &otherFiles) {
        const QString name = tr("the profile \"%1\"").arg(profile.name);
        names.byPath.insert(profileFilePath(profile.id), name);
        for (const QString &path : otherFiles)
            names.byPath.insert(path, name);
    };
    for (const Deleted &deleted : m_deleted)
        add(deleted.profile, deleted.otherFiles);
    for (const Profile &profile : m_profiles)
        add(profile, m_otherFiles.value(profile.id));
    return names;
}

QString ProfileManager::FileNames::of(const QString &path) const
{
    const QFileInfo file(path);
    // A file missing from the map is named by its file name, except one in the store's folder,
    // which gets an empty name. Example: folder/unknown.json gives "", while /tmp/x.json gives
    // "x.json".
    return byPath.value(path, file.absolutePath() == folder ? QString() : file.fileName());
}

void ProfileManager::loadProfiles()
{
    m_profiles.clear();
    m_otherFiles.clear();
    const QDir dir(folderPath());
    // With no folder yet, only a default profile is made; loadConfig is not reached, so no state
    // file is read.
    if (!dir.exists()) {
        createDefaultProfile();
        return;
    }

    // Runs before the folder is listed, so the listing below does not see what removeLeftovers
    // takes away.
    removeUnfinishedWrites(dir);

    QSet<QString> fromOwnFile;
    // Hidden files are included, so a profile file whose name starts with a dot is still found.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &info : files) {
        const QString fileName = info.fileName();
        if (fileName == ConfigFileName || fileName == EscPresetsFileName || fileName == UserPresetsFileName)
            continue;
        bool opened = false;
        bool isObject = false;
        const QJsonObject obj = readJsonObject(info.absoluteFilePath(), &opened, &isObject);
        // A file that cannot be opened, or that holds no JSON object, is skipped but not removed:
        // it stays for the user.
        if (!opened || !isObject) {
            qWarning().noquote() << "ProfileManager: skipping unreadable profile file" << fileName;
            continue;
        }
        const Profile profile = Profile::fromJson(obj);
        if (profile.id.isEmpty() || profile.name.isEmpty()) {
            qWarning().noquote() << "ProfileManager: skipping profile file without id or name" << fileName;
            continue;
        }
        // A file's id is never used as it stands. One that names a device or a reserved file, or
        // that could leave the folder, is skipped, because every save writes to the file that its
        // id names.
        if (!isUsableProfileId(profile.id)) {
            qWarning().noquote() << "ProfileManager: skipping profile file with unusable id" << fileName;
            continue;
        }
        // The file named after the id is the one every save writes, so it wins over stale copies.
        const bool ownFile = fileName == profile.id + QStringLiteral(".json");
        // A copy under another name is remembered, so deleting the profile removes that copy as
        // well.
        if (!ownFile)
            m_otherFiles[profile.id].append(info.absoluteFilePath());
        // Example: copy.json is read before abc.json, and both have id abc. The copy is inserted
        // first; then abc.json replaces it and marks the id, so any later stale copy no longer
        // replaces anything.
        if (ownFile || !fromOwnFile.contains(profile.id))
            m_profiles.insert(profile.id, profile);
        // Only the own file's content counts as what is on disk for the id, because that is the
        // file a save writes over.
        if (ownFile)
            m_profilesOnDisk[profile.id].json = obj;
        if (ownFile)
            fromOwnFile.insert(profile.id);
    }
    // The name recorded as on disk is taken from whichever file won for the id.
    for (const Profile &profile : std::as_const(m_profiles))
        m_profilesOnDisk[profile.id].onDisk = profile.name;

    // If every file was skipped, or none was found, a default profile is made and saved.
    if (m_profiles.isEmpty())
        createDefaultProfile();
    loadConfig();
    // If the state file names no loaded profile, or names none at all, the first profile in id
    // order becomes active.
    if (!m_profiles.contains(m_activeProfileId))
        m_activeProfileId = m_profiles.firstKey();
}

void ProfileManager::removeUnfinishedWrites(const QDir &dir)
{
    // Only the writer's own temporary files: a file the user keeps here under any other name
    // (mycar.json.backup) stays, and so does what older versions left, which no name tells apart.
    FileWriter::removeLeftovers(dir.absolutePath());
}

// A state file that is missing or holds no object leaves the active id unchanged, so loadProfiles
// falls back to the first profile. Each value read is recorded twice: as the store's state and as
// what the file holds.
void ProfileManager::loadConfig()
{
    bool opened = false;
    bool isObject = false;
    const QJsonObject obj = readJsonObject(storeFilePath(ConfigFileName), &opened, &isObject);
    if (!isObject)
        return;
    m_activeProfileId = obj.value(QLatin1String("lastActiveProfileId")).toString();
    StateFile &onDisk = m_configOnDisk.onDisk;
    onDisk.activeId = m_activeProfileId;
    const QJsonObject byType = obj.value(QLatin1String("lastActiveByType")).toObject();
    for (auto it = byType.constBegin(); it != byType.constEnd(); ++it) {
        // toString of a value that is not a string gives an empty id; the entry is kept but names
        // no profile, so profileIdForVehicleType finds nothing under it.
        m_lastActiveByType.insert(it.key(), it.value().toString());
        onDisk.lastActiveByType.insert(it.key(), it.value().toString());
    }
}

// Always returns true. The write is only handed over here, and whether it lands is not known on
// return.
bool ProfileManager::saveConfig()
{
    store([this] { writeConfig(); });
    return true;
}

bool ProfileManager::saveProfile(const QString &id)
{
    if (!m_profiles.contains(id))
        return false;
    store([&] { writeProfile(id); });
    return true;
}

// False when no profile is active; otherwise whatever saveProfile returns.
bool ProfileManager::saveActiveProfile()
{
    return activeProfile() && saveProfile(m_activeProfileId);
}

// Does nothing when any profile exists, so the default is only ever the first profile. It becomes
// active, and both its file and the state file are handed over.
void ProfileManager::createDefaultProfile()
{
    if (!m_profiles.isEmpty())
        return;
    const Profile profile = Profile::createNew(QStringLiteral("Default"));
    m_profiles.insert(profile.id, profile);
    m_activeProfileId = profile.id;
    saveProfile(profile.id);
    saveConfig();
}

// Null only when m_activeProfileId names no profile; the getters below then return default values.
const Profile *ProfileManager::activeProfile() const
{
    const auto it = m_profiles.constFind(m_activeProfileId);
    return it == m_profiles.cend() ? nullptr : &it.value();
}

Profile *ProfileManager::mutableActiveProfile()
{
    return mutableProfile(m_activeProfileId);
}

Profile *ProfileManager::mutableProfile(const QString &id)
{
    const auto it = m_profiles.find(id);
    return it == m_profiles.end() ? nullptr : &it.value();
}

QList<Profile> ProfileManager::profiles() const
{
    return m_profiles.values();
}

QString ProfileManager::activeProfileName() const
{
    const Profile *active = activeProfile();
    return active ? active->name : QString();
}

QString ProfileManager::activeVehicleType() const
{
    const Profile *active = activeProfile();
    // With no active profile, the car type is returned.
    return active ? active->vehicleType : QString(VehicleType::Car);
}

bool ProfileManager::autoStartEnabled() const
{
    const Profile *active = activeProfile();
    return active ? active->autoStartEnabled : false;
}

AxisSettings ProfileManager::axisSettings() const
{
    const Profile *active = activeProfile();
    return active ? active->axisSettings : AxisSettings();
}

ButtonMappingSet ProfileManager::buttonMappings() const
{
    const Profile *active = activeProfile();
    return active ? active->buttonMappings : ButtonMappingSet();
}

DeviceConnections ProfileManager::deviceConnections() const
{
    const Profile *active = activeProfile();
    return active ? active->deviceConnections : DeviceConnections();
}

HelicopterConfig ProfileManager::helicopterConfig() const
{
    const Profile *active = activeProfile();
    return active ? active->helicopterConfig : HelicopterConfig();
}

LedSettings ProfileManager::ledSettings() const
{
    const Profile *active = activeProfile();
    return active ? active->ledSettings : LedSettings();
}

WheelFfbSettings ProfileManager::wheelFfb() const
{
    const Profile *active = activeProfile();
    return active ? active->wheelFfb : WheelFfbSettings();
}

// The modification time is set before the caller changes anything. profileIdForVehicleType relies
// on it when it picks the newest profile of a type.
Profile *ProfileManager::stampedActiveProfile()
{
    Profile *active = mutableActiveProfile();
    if (active)
        active->modifiedAt = QDateTime::currentDateTime();
    return active;
}

// The setters from here through setLedSettings only announce the change through profileModified;
// they do not save it.
void ProfileManager::setAutoStartEnabled(bool enabled)
{
    if (Profile *active = stampedActiveProfile()) {
        active->autoStartEnabled = enabled;
        emit profileModified(m_activeProfileId);
    }
}

void ProfileManager::setAxisSettings(const AxisSettings &settings)
{
    if (Profile *active = stampedActiveProfile()) {
        active->axisSettings = settings;
        // Limited after the copy, so what is kept is the limited form of whatever the caller
        // passed.
        active->axisSettings.limitChannelValues();
        emit profileModified(m_activeProfileId);
    }
}

void ProfileManager::setButtonMappings(const ButtonMappingSet &mappings)
{
    if (Profile *active = stampedActiveProfile()) {
        active->buttonMappings = mappings;
        active->buttonMappings.limitChannelValues();
        emit profileModified(m_activeProfileId);
    }
}

void ProfileManager::setHelicopterConfig(const HelicopterConfig &config)
{
    if (Profile *active = stampedActiveProfile()) {
        active->helicopterConfig = config;
        emit profileModified(m_activeProfileId);
    }
}

void ProfileManager::setLedSettings(const LedSettings &settings)
{
    if (Profile *active = stampedActiveProfile()) {
        active->ledSettings = settings;
        emit profileModified(m_activeProfileId);
    }
}

// The connection setters and setWheelFfb save the active profile at once, and they emit no
// profileModified.
void ProfileManager::setBridgeConnection(const QString &portName, int baudRate)
{
    if (Profile *active = stampedActiveProfile()) {
        active->deviceConnections.portName = portName;
        active->deviceConnections.baudRate = baudRate;
        saveActiveProfile();
    }
}

void ProfileManager::setWheelBaseDevice(const DeviceConnection &device)
{
    if (Profile *active = stampedActiveProfile()) {
        active->deviceConnections.wheelBase = device;
        saveActiveProfile();
    }
}

void ProfileManager::setPedalsDevice(const DeviceConnection &device)
{
    if (Profile *active = stampedActiveProfile()) {
        active->deviceConnections.pedals = device;
        saveActiveProfile();
    }
}

void ProfileManager::setShifterDevice(const DeviceConnection &device)
{
    if (Profile *active = stampedActiveProfile()) {
        active->deviceConnections.shifter = device;
        saveActiveProfile();
    }
}

void ProfileManager::setWheelFfb(const WheelFfbSettings &settings)
{
    if (Profile *active = stampedActiveProfile()) {
        active->wheelFfb = settings;
        saveActiveProfile();
    }
}

// An empty refusal means the name is accepted. A non-empty refusal is emitted as it stands, so
// callers only need to return.
bool ProfileManager::acceptsName(const QString &name, ProfileName::Of of)
{
    const QString refusal = ProfileName::refusal(name, of);
    if (refusal.isEmpty())
        return true;
    emit errorOccurred(refusal);
    return false;
}

// The lists are checked in the order below, and only the first one over its limit is reported.
// Pinned dashboard sensors share the telemetry sensor limit. Example: with a limit of 8 and 9
// zones, the message reads "Too many LED zones: at most 8".
bool ProfileManager::acceptsLists(const Profile &profile)
{
    const struct
    {
        qsizetype size;
        int max;
        const char *message;
    } lists[] = {
        {profile.buttonMappings.bindingCount(), ButtonMappingSet::MaxMappings,
         QT_TR_NOOP("Too many button mappings: at most %1 buttons in all")},
        {profile.telemetrySensors.size(), Profile::MaxTelemetrySensors, QT_TR_NOOP("Too many telemetry sensors: at most %1")},
        {profile.telemetryDashboard.size(), Profile::MaxTelemetrySensors,
         QT_TR_NOOP("Too many pinned telemetry sensors: at most %1")},
        {profile.ledSettings.ledColors.size(), LedSettings::MaxLedCount, QT_TR_NOOP("Too many LED colors: at most %1")},
        {profile.ledSettings.rangeZones.size(), LedSettings::MaxZones, QT_TR_NOOP("Too many LED zones: at most %1")},
    };
    for (const auto &list : lists) {
        if (list.size > list.max) {
            // QT_TR_NOOP only marks the texts for translation; tr translates them here, when the
            // error happens.
            emit errorOccurred(tr(list.message).arg(list.max));
            return false;
        }
    }
    return true;
}

bool ProfileManager::hasRoomForProfile()
{
    // There is room while fewer than MaxProfiles exist. With a limit of N, the Nth profile is
    // still accepted and the next one is refused.
    if (m_profiles.size() < MaxProfiles)
        return true;
    emit errorOccurred(tr("There can be at most %1 profiles: delete one first").arg(MaxProfiles));
    return false;
}

// Inserted by id, replacing any profile that has the same id. Always returns true.
bool ProfileManager::addProfile(const Profile &profile)
{
    m_profiles.insert(profile.id, profile);
    store([&] { writeProfile(profile.id); });
    emit profileListChanged();
    return true;
}

QString ProfileManager::newProfile(const QString &name, const QString &vehicleType)
{
    // An empty name is allowed and becomes "New Profile". A non-empty name is checked before the
    // room, so an unusable name is reported even when the list is full.
    const QString clean = ProfileName::normalized(name);
    if (!clean.isEmpty() && !acceptsName(clean, ProfileName::Of::Profile))
        return {};
    if (!hasRoomForProfile())
        return {};
    Profile profile = Profile::createNew(uniqueProfileName(clean.isEmpty() ? tr("New Profile") : clean));
    profile.vehicleType = vehicleType;
    return addProfile(profile) ? profile.id : QString();
}

QString ProfileManager::createProfile(const QString &name)
{
    // A new profile takes the active profile's vehicle type.
    return newProfile(name, activeVehicleType());
}

QString ProfileManager::duplicateProfile(const QString &sourceId, const QString &name)
{
    const auto source = m_profiles.constFind(sourceId);
    if (source == m_profiles.cend()) {
        emit errorOccurred(tr("Source profile not found: %1").arg(sourceId));
        return {};
    }
    const QString clean = ProfileName::normalized(name);
    if (!clean.isEmpty() && !acceptsName(clean, ProfileName::Of::Profile))
        return {};
    if (!hasRoomForProfile())
        return {};
    // A name from a file was never put to the rule: the copy's is.
    const QString base = clean.isEmpty() ? ProfileName::withSuffix(source->name, QStringLiteral(" (Copy)")) : clean;
    // Checked only when the suffixed name was made here; a name given by the caller was already
    // checked above.
    if (clean.isEmpty() && !acceptsName(base, ProfileName::Of::Profile))
        return {};
    // The copy keeps everything of the source except the id, the name and the two times.
    Profile copy = source.value();
    copy.id = newId();
    copy.name = uniqueProfileName(base);
    copy.createdAt = QDateTime::currentDateTime();
    copy.modifiedAt = copy.createdAt;
    return addProfile(copy) ? copy.id : QString();
}

bool ProfileManager::renameProfile(const QString &id, const QString &name)
{
    Profile *profile = mutableProfile(id);
    if (!profile) {
        emit errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    // The raw name is checked and then normalized. uniqueProfileName leaves this profile out, so
    // its own current name does not count as taken.
    if (!acceptsName(name, ProfileName::Of::Profile))
        return false;
    profile->name = uniqueProfileName(ProfileName::normalized(name), id);
    profile->modifiedAt = QDateTime::currentDateTime();
    store([&] { writeProfile(id); });
    announceRename(id);
    return true;
}

void ProfileManager::announceRename(const QString &id)
{
    emit profileListChanged();
    if (id == m_activeProfileId)
        emit activeProfileChanged(id);
}

bool ProfileManager::deleteProfile(const QString &id)
{
    const auto found = m_profiles.constFind(id);
    if (found == m_profiles.cend()) {
        emit errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    // The last profile stays, so one always remains to become active.
    if (m_profiles.size() < 2) {
        emit errorOccurred(tr("Cannot delete the last profile"));
        return false;
    }
    // Every file that carries the id goes, or the profile would come back at the next start; its
    // own file last, so that a refused removal leaves the profile whole on disk. The removal
    // waits behind a save of it still on its way, and one not started yet is not done.
    const Deleted deleted{found.value(), m_otherFiles.take(id)};
    m_deleted.insert(id, deleted);
    m_profiles.remove(id);
    // Chosen after the profile has left the map, so the replacement is the first remaining id.
    const QString replacement = id == m_activeProfileId ? m_profiles.firstKey() : QString();
    const QString failure = tr("Failed to delete profile: %1").arg(deleted.profile.name);
    store([&] {
        ProfileFile &file = m_profilesOnDisk[id];
        file.removal = FileWriter::shared().remove(deleted.otherFiles + QStringList{profileFilePath(id)}, failure);
        file.handed(file.removal, failure);
    });
    if (!replacement.isEmpty()) {
        // The profile that goes is not saved first: deleting is how a full disk is cleared. The
        // first profile in id order is the one the next start takes while the state file still
        // names the deleted one, so a state file that cannot be written loses nothing, and the
        // deletion does not wait for it.
        m_activeProfileId = replacement;
        writeConfig(true);
        emit activeProfileChanged(m_activeProfileId);
    }
    emit profileListChanged();
    return true;
}

bool ProfileManager::importProfile(const QString &filePath, QString *newIdOut)
{
    bool opened = false;
    bool isObject = false;
    const QJsonObject obj = readJsonObject(filePath, &opened, &isObject);
    // A file that cannot be opened and one that holds no JSON object get different errors.
    if (!opened) {
        emit errorOccurred(tr("Failed to open file: %1").arg(filePath));
        return false;
    }
    if (!isObject) {
        emit errorOccurred(tr("Invalid profile file format"));
        return false;
    }
    return importProfile(obj, newIdOut);
}

bool ProfileManager::importProfile(const QJsonObject &profileJson, QString *newIdOut)
{
    Profile profile = Profile::fromJson(profileJson);
    // The imported id is only checked for presence. It is replaced by a new one below, so an
    // import never overwrites an existing profile, and an id unfit as a file name is never used.
    if (profile.id.isEmpty() || profile.name.isEmpty()) {
        emit errorOccurred(tr("Invalid profile data"));
        return false;
    }
    // Name, list sizes and room are checked in that order, and each check reports its own refusal.
    if (!acceptsName(profile.name, ProfileName::Of::Profile) || !acceptsLists(profile) || !hasRoomForProfile())
        return false;
    profile.id = newId();
    // The name is checked raw, then normalized and made unique among the profiles.
    profile.name = uniqueProfileName(ProfileName::normalized(profile.name));
    profile.createdAt = QDateTime::currentDateTime();
    profile.modifiedAt = profile.createdAt;
    if (!addProfile(profile))
        return false;
    if (newIdOut)
        *newIdOut = profile.id;
    return true;
}

bool ProfileManager::setActiveProfile(const QString &id)
{
    if (!m_profiles.contains(id)) {
        emit errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    // Choosing the profile that is already active writes nothing.
    if (id == m_activeProfileId)
        return true;
    // Kept before the lambda changes m_activeProfileId, which the lambda reaches through its
    // capture by reference.
    const QString previous = m_activeProfileId;
    // The outgoing profile's unsaved changes go to its file (one its file holds already is not
    // written again); they stay in memory when it cannot be written, and the switch stays as far
    // as the state file holds it.
    store([&] {
        if (!isOnDisk(previous))
            writeProfile(previous);
        // The switch is made inside the same store call, after the outgoing profile's write has
        // been handed over and before the state file is written.
        m_activeProfileId = id;
        writeConfig();
    });
    emit activeProfileChanged(id);
    return true;
}

// exceptId leaves one profile's own name out of the taken names, for use in a rename; when it is
// empty, every name counts.
QString ProfileManager::uniqueProfileName(const QString &base, const QString &exceptId) const
{
    return ProfileName::unique(base, otherNames(m_profiles, exceptId));
}

// The order of choice is: first, the profile last active for the type, if it still exists and
// still has that type. Next, the first profile of the type, in id order, whose name matches
// preferredName ignoring case. Last, the most recently modified profile of the type. The result is
// empty when the type has no profile.
QString ProfileManager::profileIdForVehicleType(const QString &vehicleType, const QString &preferredName) const
{
    const auto remembered = m_lastActiveByType.constFind(vehicleType);
    if (remembered != m_lastActiveByType.cend()) {
        const auto it = m_profiles.constFind(remembered.value());
        if (it != m_profiles.cend() && it->vehicleType == vehicleType)
            return it.key();
    }
    QString nameMatch;
    const Profile *newest = nullptr;
    for (const Profile &profile : m_profiles) {
        if (profile.vehicleType != vehicleType)
            continue;
        if (nameMatch.isEmpty() && profile.name.compare(preferredName, Qt::CaseInsensitive) == 0)
            nameMatch = profile.id;
        // Only a strictly newer time replaces the current pick, so ties keep the profile that
        // comes earlier in id order.
        if (!newest || profile.modifiedAt > newest->modifiedAt)
            newest = &profile;
    }
    if (!nameMatch.isEmpty())
        return nameMatch;
    return newest ? newest->id : QString();
}

// A type with no profile gets a new one, named preferredName, which is made active. The result is
// empty when creating or switching is refused.
QString ProfileManager::switchVehicleType(const QString &vehicleType, const QString &preferredName)
{
    if (const Profile *active = activeProfile(); active && active->vehicleType == vehicleType)
        return m_activeProfileId;
    const QString existing = profileIdForVehicleType(vehicleType, preferredName);
    if (!existing.isEmpty())
        return setActiveProfile(existing) ? existing : QString();
    const QString id = newProfile(preferredName, vehicleType);
    return !id.isEmpty() && setActiveProfile(id) ? id : QString();
}

// A missing or unreadable file gives an empty list, and entries without an id or a name are
// dropped. Returns whether the file held a JSON object.
bool ProfileManager::loadEscPresets()
{
    m_escPresets.clear();
    bool opened = false;
    bool isObject = false;
    const QJsonObject obj = readJsonObject(storeFilePath(EscPresetsFileName), &opened, &isObject);
    const QJsonArray presets = obj.value(QLatin1String("presets")).toArray();
    for (const QJsonValue &element : presets) {
        const EscPreset preset = EscPreset::fromJson(element.toObject());
        if (!preset.id.isEmpty() && !preset.name.isEmpty())
            m_escPresets.append(preset);
    }
    m_escPresetsOnDisk.onDisk = m_escPresets;
    return isObject;
}

bool ProfileManager::saveEscPresets()
{
    store([this] { writeEscPresets(); });
    return true;
}

const EscPreset *ProfileManager::findEscPreset(const QString &id) const
{
    const int index = presetIndex(m_escPresets, id);
    return index < 0 ? nullptr : &m_escPresets.at(index);
}

QString ProfileManager::createEscPreset(const QString &name, int neutral, int fullForward, int fullReverse)
{
    // A preset without a name would be dropped at the next start.
    if (!acceptsName(name, ProfileName::Of::EscPreset))
        return {};
    // At the limit, nothing is added.
    if (m_escPresets.size() >= MaxEscPresets) {
        emit errorOccurred(tr("There can be at most %1 ESC presets: delete one first").arg(MaxEscPresets));
        return {};
    }
    // An empty exceptId matches no preset, so every existing name counts as taken.
    const QString unique = ProfileName::unique(ProfileName::normalized(name), otherNames(m_escPresets, QString()));
    const EscPreset added(unique, neutral, fullForward, fullReverse);
    // An empty `before` means there is nothing to replace, so the id comes from `added` and
    // putPreset appends it.
    changeEscPreset(EscPreset(), added);
    return added.id;
}

bool ProfileManager::updateEscPreset(const QString &id, int neutral, int fullForward, int fullReverse)
{
    const int index = presetIndex(m_escPresets, id);
    if (index < 0)
        return false;
    // Only the three values change; the id and the name stay as they were.
    EscPreset after = m_escPresets.at(index);
    after.neutral = neutral;
    after.fullForward = fullForward;
    after.fullReverse = fullReverse;
    changeEscPreset(m_escPresets.at(index), after);
    return true;
}

bool ProfileManager::renameEscPreset(const QString &id, const QString &name)
{
    const int index = presetIndex(m_escPresets, id);
    if (index < 0 || !acceptsName(name, ProfileName::Of::EscPreset))
        return false;
    EscPreset after = m_escPresets.at(index);
    after.name = ProfileName::unique(ProfileName::normalized(name), otherNames(m_escPresets, id));
    changeEscPreset(m_escPresets.at(index), after);
    return true;
}

template <typename Preset>
void ProfileManager::changePreset(QList<Preset> &presets, const Preset &before, const Preset &after,
                                  const std::function<void()> &write, const std::function<void()> &announce)
{
    // `before` may be the list's own.
    const QString id = before.id.isEmpty() ? after.id : before.id;
    // Example: when deleting, `before` is the list's own element and `after` is empty. The id is
    // copied from `before` above, and then putPreset removes that element.
    putPreset(presets, id, after);
    // The list changes first, then the write is handed over, then the change is announced, so a
    // listener that reads the list already sees the new one.
    store(write);
    announce();
}

void ProfileManager::changeEscPreset(const EscPreset &before, const EscPreset &after)
{
    changePreset(m_escPresets, before, after, [this] { writeEscPresets(); }, [this] { emit escPresetsChanged(); });
}

bool ProfileManager::deleteEscPreset(const QString &id)
{
    const int index = presetIndex(m_escPresets, id);
    if (index < 0)
        return false;
    changeEscPreset(m_escPresets.at(index), EscPreset());
    return true;
}

void ProfileManager::loadUserPresets()
{
    m_userPresets.clear();
    bool opened = false;
    bool isObject = false;
    const QJsonObject obj = readJsonObject(storeFilePath(UserPresetsFileName), &opened, &isObject);
    const QJsonArray presets = obj.value(QLatin1String("presets")).toArray();
    for (const QJsonValue &element : presets) {
        const UserPreset preset = UserPreset::fromJson(element.toObject());
        // A preset must have an id, a kind and a name. Unlike loadEscPresets, nothing tells the
        // caller whether the file could be read.
        if (!preset.id.isEmpty() && !preset.kind.isEmpty() && !preset.name.isEmpty())
            m_userPresets.append(preset);
    }
    m_userPresetsOnDisk.onDisk = m_userPresets;
}

bool ProfileManager::saveUserPresets()
{
    store([this] { writeUserPresets(); });
    return true;
}

QList<UserPreset> ProfileManager::userPresets(const QString &kind) const
{
    QList<UserPreset> result;
    for (const UserPreset &preset : m_userPresets) {
        if (preset.kind == kind)
            result.append(preset);
    }
    // Sorted by name, ignoring case. stable_sort keeps presets whose names compare equal in their
    // stored order.
    std::stable_sort(result.begin(), result.end(), [](const UserPreset &a, const UserPreset &b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return result;
}

const UserPreset *ProfileManager::findUserPreset(const QString &id) const
{
    const int index = presetIndex(m_userPresets, id);
    return index < 0 ? nullptr : &m_userPresets.at(index);
}

QString ProfileManager::saveUserPreset(const QString &kind, const QString &name, const QJsonObject &data)
{
    const QString trimmed = ProfileName::normalized(name);
    if (kind.isEmpty() || trimmed.isEmpty())
        return {};
    if (!acceptsName(trimmed, ProfileName::Of::UserPreset))
        return {};
    // A preset of the same kind and name, ignoring case, is replaced and keeps its id; otherwise a
    // new preset is made.
    auto it = std::find_if(m_userPresets.begin(), m_userPresets.end(), [&](const UserPreset &preset) {
        return preset.kind == kind && preset.name.compare(trimmed, Qt::CaseInsensitive) == 0;
    });
    if (it == m_userPresets.end()) {
        const auto ofKind = std::count_if(m_userPresets.cbegin(), m_userPresets.cend(),
                                          [&](const UserPreset &preset) { return preset.kind == kind; });
        // Only a new preset counts against the limit, so replacing one when the kind is full still
        // goes through.
        if (ofKind >= MaxUserPresetsPerKind) {
            emit errorOccurred(tr("There can be at most %1 presets of this kind: delete one first")
                                   .arg(MaxUserPresetsPerKind));
            return {};
        }
    }
    const UserPreset before = it == m_userPresets.end() ? UserPreset() : *it;
    UserPreset after = before;
    // A new preset gets an id and its kind here; a replaced one keeps both.
    if (after.id.isEmpty()) {
        after.id = newId();
        after.kind = kind;
    }
    after.name = trimmed;
    after.data = data;
    after.modifiedAt = QDateTime::currentDateTime();
    changeUserPreset(before, after);
    return after.id;
}

bool ProfileManager::renameUserPreset(const QString &id, const QString &name)
{
    const QString trimmed = ProfileName::normalized(name);
    const int index = presetIndex(m_userPresets, id);
    if (trimmed.isEmpty() || index < 0 || !acceptsName(trimmed, ProfileName::Of::UserPreset))
        return false;
    const UserPreset before = m_userPresets.at(index);
    // Only presets of the same kind as `before` count as taken, so equal names in other kinds are
    // allowed.
    const QStringList taken
        = otherNames(m_userPresets, id, [&](const UserPreset &other) { return other.kind == before.kind; });
    UserPreset after = before;
    after.name = ProfileName::unique(trimmed, taken);
    after.modifiedAt = QDateTime::currentDateTime();
    changeUserPreset(before, after);
    return true;
}

void ProfileManager::changeUserPreset(const UserPreset &before, const UserPreset &after)
{
    // On deletion `after` is empty, so the kind that is announced comes from `before`.
    changePreset(m_userPresets, before, after, [this] { writeUserPresets(); },
                 [this, kind = after.id.isEmpty() ? before.kind : after.kind] { emit userPresetsChanged(kind); });
}

bool ProfileManager::deleteUserPreset(const QString &id)
{
    const int index = presetIndex(m_userPresets, id);
    if (index < 0)
        return false;
    // Copied before the change, because changeUserPreset removes the element from the list.
    const UserPreset removed = m_userPresets.at(index);
    changeUserPreset(removed, UserPreset());
    return true;
}

} // namespace corvane
