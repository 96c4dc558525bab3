/*
 * Builds the helicopter setup page and keeps it in step with the CorvaneController it is given.
 * The constructor lays out the cards, two columns above the channel activity grid and the profile
 * row, then connects controller and profile manager signals to a few refreshers, mainly
 * updateTransmissionUi, updateRoleStatus and the two list refills. Every control role uses the one
 * Roles table of controller member pointers, so the joystick, throttle and pedals rows share one
 * code path. m_config is the page's copy of the controller's helicopter config; it is re-read on
 * refresh, after a device connect and when a dialog stores, and saveProfile writes that copy.
 * Setup dialogs all go through runSetupDialog, and saving goes through FileWriter's batch with a
 * toast only after a successful write.
 */
#include "heli/helicoptersetupwidget.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

#include "bridge/corvanecontroller.h"
#include "bridge/inputdevice.h"
#include "dialogs/attitudeindicatorwidget.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/transmissionview.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "ostraui/busybutton.h"
#include "ostraui/card.h"
#include "ostraui/channelcell.h"
#include "ostraui/devicerow.h"
#include "ostraui/elidingcombo.h"
#include "ostraui/listrow.h"
#include "ostraui/pill.h"
#include "ostraui/plaintextguard.h"
#include "ostraui/portlist.h"
#include "ostraui/responsivegrid.h"
#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "ostraui/toast.h"
#include "ostraui/txbutton.h"
#include "ostraui/unsavededits.h"
#include "ostraui/wraprow.h"
#include "platform/storage/filewriter.h"
#include "profiles/profile.h"
#include "profiles/profilemanager.h"
#include "profiles/profilename.h"

namespace corvane {

namespace {

// Used for both ways of reaching the transmitter: a chosen serial port on the desktop and the GPIO
// UART on an embedded platform.
constexpr int TransmitterBaud = 115200;
// How long Refresh shows its "Scanning…" text; the "Device list updated" toast appears when this
// time is up, while the refresh itself runs at once.
constexpr int RefreshBusyMs = 600;
// Opacity of the transmitter-bound firmware rows while no transmitter is connected.
constexpr double UnreachableOpacity = 0.45;

// One control role: its texts are only marked for translation here and passed through tr() where
// shown, and the member pointers let one piece of code connect, disconnect, test and name any
// role.
struct RoleInfo
{
    const char *title;
    const char *subtitle;
    const char *placeholder;
    bool (CorvaneController::*connectDevice)(const QString &);
    void (CorvaneController::*disconnectDevice)();
    bool (CorvaneController::*isConnected)() const;
    QString (CorvaneController::*name)() const;
};

// Index order is the role number used by m_roleRows and by the saved-device array in
// refreshDeviceCombos (joystick, throttle, pedals); the class name as context lets tr() in the
// widget find these strings.
const RoleInfo Roles[HelicopterSetupWidget::RoleCount] = {
    {QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Joystick"),
     QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Cyclic \u00B7 roll & pitch"),
     QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Choose joystick"), &CorvaneController::connectHeliJoystick,
     &CorvaneController::disconnectHeliJoystick, &CorvaneController::isHeliJoystickConnected,
     &CorvaneController::heliJoystickName},
    {QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Throttle"),
     QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Collective"),
     QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Choose throttle"), &CorvaneController::connectHeliThrottle,
     &CorvaneController::disconnectHeliThrottle, &CorvaneController::isHeliThrottleConnected,
     &CorvaneController::heliThrottleName},
    {QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Pedals"),
     QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Rudder \u00B7 tail"),
     QT_TRANSLATE_NOOP("corvane::HelicopterSetupWidget", "Choose pedals"), &CorvaneController::connectHeliPedals,
     &CorvaneController::disconnectHeliPedals, &CorvaneController::isHeliPedalsConnected,
     &CorvaneController::heliPedalsName},
};

// The instance GUID of the device a role row's combo holds; empty for the "Choose …" prompt or an
// empty list.
QString chosenDevice(const QComboBox *combo)
{
    // An index of -1 means the combo has no items at all.
    return combo->currentIndex() >= 0 ? combo->currentData(InputDeviceInfo::GuidRole).toString() : QString();
}

// What the status line says is sent: the channels the setup drives (the four controls, the motor
// and the arm switch while they are on) and those its button mappings drive, as "CH1–CH6, CH9".
QString sendingText(const HelicopterConfig &config, const ButtonMappingSet &mappings)
{
    // sent[i] stands for channel i + 1; mark drops any channel outside 0..Count-1, so a bad number
    // from the config or a mapping cannot index past the array.
    constexpr int Count = CorvaneController::ChannelCount;
    std::array<bool, Count> sent{};
    const auto mark = [&sent](int channel) {
        if (channel >= 0 && channel < Count)
            sent[size_t(channel)] = true;
    };
    for (int channel : CorvaneController::heliSetupChannels(config))
        mark(channel);
    // A mapping counts only when a button is assigned and its channel lies in the helicopter's
    // mappable range; others are ignored even if they exist.
    for (const ButtonMapping &m : mappings.mappings) {
        if (m.buttonIndex >= 0 && m.channel >= CorvaneController::HeliMappedChannelFirst
            && m.channel <= CorvaneController::HeliMappedChannelLast)
            mark(m.channel);
    }
    // Consecutive marked channels collapse into runs: with channels 0–5 and 8 marked the loop
    // builds "CH1–CH6" and then "CH9", joined as "CH1–CH6, CH9".
    QStringList runs;
    for (int first = 0; first < Count; ++first) {
        if (!sent[size_t(first)])
            continue;
        int last = first;
        while (last + 1 < Count && sent[size_t(last + 1)])
            ++last;
        runs << (last == first ? HelicopterSetupWidget::tr("CH%1").arg(first + 1)
                               : HelicopterSetupWidget::tr("CH%1\u2013CH%2").arg(first + 1).arg(last + 1));
        // Jumping to the run's end lets the loop's ++first step onto the first unmarked channel
        // after it, so no channel is reported twice.
        first = last;
    }
    return runs.isEmpty() ? HelicopterSetupWidget::tr("No control channel is set up")
                          : HelicopterSetupWidget::tr("Sending %1 to the receiver").arg(runs.join(QStringLiteral(", ")));
}

} // namespace

// m_config starts as the controller's config, before any section is built.
HelicopterSetupWidget::HelicopterSetupWidget(CorvaneController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_config(controller->helicopterConfig())
{
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(16);
    outer->setContentsMargins(0, 0, 0, 28);

    // Left column holds live control, the role rows and the configure list; right column holds the
    // transmitter and firmware cards.
    auto *row = new ostra::WrapRow(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    left->addWidget(buildLiveControlSection());
    left->addWidget(buildDeviceSetupSection());
    left->addWidget(buildConfigureSection());
    left->addStretch();
    row->addLayout(left, 2, 560);
    auto *right = new QVBoxLayout;
    right->setSpacing(16);
    right->addWidget(buildTransmitterSection());
    right->addWidget(buildFirmwareSection());
    right->addStretch();
    row->addLayout(right, 1, 300);
    outer->addLayout(row);

    outer->addWidget(buildChannelActivitySection());
    outer->addWidget(buildProfileSection());
    outer->addStretch();

    // Live input drives the channel display; the transmission state and everything below only
    // change through the signals that follow.
    connect(m_controller, &CorvaneController::inputChanged, this, &HelicopterSetupWidget::onLiveUpdate);
    connect(m_controller, &CorvaneController::runningChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    // The port list is refilled first so a just-connected or just-closed port shows its new state
    // before the buttons are updated.
    connect(m_controller, &CorvaneController::serialConnectedChanged, this, [this] {
        refreshTransmitterPorts();
        updateTransmissionUi();
    });
    // Start and the status follow the lever too: arm at idle refuses a start without it.
    for (auto signal :
         {&CorvaneController::heliJoystickConnectedChanged, &CorvaneController::heliThrottleConnectedChanged})
        connect(m_controller, signal, this, &HelicopterSetupWidget::updateTransmissionUi);
    // A control unplugged shows on its card at once, not at the next Refresh.
    for (auto signal : {&CorvaneController::heliJoystickConnectedChanged,
                        &CorvaneController::heliThrottleConnectedChanged,
                        &CorvaneController::heliPedalsConnectedChanged})
        connect(m_controller, signal, this, &HelicopterSetupWidget::updateRoleStatus);
    connect(m_controller, &CorvaneController::transmitterAuthorizationChanged, this,
            &HelicopterSetupWidget::updateTransmissionUi);
    connect(m_controller, &CorvaneController::transmitterAnswerChanged, this,
            &HelicopterSetupWidget::updateTransmissionUi);
    connect(m_controller, &CorvaneController::heliArmedChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    connect(m_controller->profileManager(), &ProfileManager::activeProfileChanged, this,
            &HelicopterSetupWidget::followActiveProfileName);
    // The channels sent and the arm switch follow the setup, whoever changed it.
    connect(m_controller->profileManager(), &ProfileManager::profileModified, this,
            &HelicopterSetupWidget::updateTransmissionUi);
    // Refills only on a changed list: refilling resets each unconnected combo to its saved device
    // or the prompt, which would undo a choice the user made but has not connected yet.
    connect(m_controller, &CorvaneController::inputDevicesListed, this, [this](bool changed) {
        if (changed)
            refreshDeviceCombos();
    });
    connect(m_controller, &CorvaneController::serialPortsListed, this, [this](bool changed) {
        if (changed)
            refreshTransmitterPorts();
    });

    // First fill of the combos, ports, transmission state and profile name.
    refreshFromController();
}

QWidget *HelicopterSetupWidget::buildTransmitterSection()
{
    auto *card = new ostra::Card(this, 2);
    QVBoxLayout *content = card->contentLayout();
    content->setSpacing(12);
    content->addLayout(ostra::makeHeading(tr("QOR Transmitter"), tr("Same hardware as RC Car")));

    // Data of each item is its port name; an empty value means no port is chosen.
    m_portCombo = new ostra::ElidingCombo(card);
    m_portCombo->setObjectName(QStringLiteral("transmitterPort"));
    m_portCombo->setCursor(Qt::PointingHandCursor);
    m_portCombo->setMinimumContentsLength(14);
    m_portCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A new choice can make Connect the primary button, so the state is re-evaluated.
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    content->addWidget(m_portCombo);

    auto *connectRow = new QHBoxLayout;
    connectRow->setSpacing(10);
    m_connectionPill = new ostra::Pill(card, ostra::Pill::Plain);
    m_connectionPill->setHeight(26);
    connectRow->addWidget(m_connectionPill);
    connectRow->addStretch();
    m_connectButton = ostra::makeButton(tr("Connect"), false, card);
    m_connectButton->setObjectName(QStringLiteral("connectTransmitter"));
    m_connectButton->setMinimumWidth(104);
    connect(m_connectButton, &QPushButton::clicked, this, &HelicopterSetupWidget::connectTransmitter);
    connectRow->addWidget(m_connectButton);
    content->addLayout(connectRow);

    content->addWidget(ostra::makeHairline(card));
    m_txButton = new ostra::TxButton(card);
    // The button raises a separate signal per state; toggleTransmission(false) starts and
    // toggleTransmission(true) stops and holds.
    connect(m_txButton, &ostra::TxButton::startClicked, this, [this] { toggleTransmission(false); });
    connect(m_txButton, &ostra::TxButton::stopClicked, this, [this] { toggleTransmission(true); });
    content->addWidget(m_txButton);

    m_armButton = ostra::makeButton(tr("Arming: safe"), false, card);
    m_armButton->setObjectName(QStringLiteral("armButton"));
    m_armButton->setCheckable(true);
    // After asking the controller, updateTransmissionUi sets the checked state back from
    // isHeliArmed, so an arm the controller refuses leaves the button unchecked.
    connect(m_armButton, &QPushButton::clicked, this, [this](bool checked) {
        m_controller->setHeliArmed(checked);
        updateTransmissionUi();
    });
    content->addWidget(m_armButton);

    m_statusLabel = ostra::makeRoleLabel(QString(), "muted", card);
    m_statusLabel->setObjectName(QStringLiteral("transmissionStatus"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    content->addWidget(m_statusLabel);
    return card;
}

QWidget *HelicopterSetupWidget::buildDeviceSetupSection()
{
    auto *card = new ostra::Card(this, 1);
    QVBoxLayout *content = card->contentLayout();
    m_refreshButton = new ostra::BusyButton(tr("Refresh"), card);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    content->addLayout(ostra::makeHeading(tr("Controls"), tr("One device can fill more than one role"), m_refreshButton));
    content->setSpacing(10);
    for (int role = 0; role < RoleCount; ++role) {
        auto *deviceRow = new ostra::DeviceRow(QString(), tr(Roles[role].title), tr(Roles[role].subtitle), card);
        QComboBox *combo = deviceRow->combo();
        // Connect is allowed only while a real device, not the prompt, is chosen.
        deviceRow->setConnectPredicate([combo] { return !chosenDevice(combo).isEmpty(); });
        // Connect and disconnect both go to connectRoleDevice, which chooses by whether the
        // controller already has the role connected.
        connect(deviceRow, &ostra::DeviceRow::connectRequested, this, [this, role] { connectRoleDevice(role); });
        connect(deviceRow, &ostra::DeviceRow::disconnectRequested, this, [this, role] { connectRoleDevice(role); });
        m_roleRows[size_t(role)] = deviceRow;
        content->addWidget(deviceRow);
    }
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        m_refreshButton->setBusyFor(tr("Scanning\u2026"), RefreshBusyMs,
                                    [this] { ostra::showToast(this, tr("Device list updated")); });
        refreshFromController();
    });
    return card;
}

QWidget *HelicopterSetupWidget::buildConfigureSection()
{
    auto *card = new ostra::Card(this, 1);
    QVBoxLayout *content = card->contentLayout();
    content->setSpacing(6);
    content->addLayout(ostra::makeHeading(tr("Configure")));
    content->addSpacing(4);
    makeConfigureCard(content, tr("Channel mapping & calibration"),
                      tr("Assign axes and calibrate roll, pitch, collective and rudder"),
                      &HelicopterSetupWidget::openConfigDialog);
    makeConfigureCard(content, tr("Button mapping"), tr("Map joystick / throttle / pedal buttons to CH5+"),
                      &HelicopterSetupWidget::openButtonMapping);
    makeConfigureCard(content, tr("Fly settings"), tr("Collective range, flight throttle safety and dual rates"),
                      &HelicopterSetupWidget::openFlySettingsDialog);
    makeConfigureCard(content, tr("Curves"), tr("Pitch and throttle curves"), &HelicopterSetupWidget::openCurvesDialog);
    makeConfigureCard(content, tr("Arming & safety"), tr("ExpressLRS arm channel"),
                      &HelicopterSetupWidget::openElrsDialog);
    makeConfigureCard(content, tr("Telemetry"), tr("Link status, sensors and RF settings"),
                      &HelicopterSetupWidget::openTransmissionView);
    makeConfigureCard(content, tr("Attitude indicator"), tr("Full-screen artificial horizon from attitude telemetry"),
                      &HelicopterSetupWidget::openAttitudeIndicator);
    return card;
}

// Each configure row is a clickable list row whose tooltip carries the description; the handler is
// a member of this widget called on click.
void HelicopterSetupWidget::makeConfigureCard(QVBoxLayout *layout, const QString &title, const QString &toolTip,
                                              void (HelicopterSetupWidget::*handler)())
{
    auto *row = new ostra::ListRow(title, layout->parentWidget());
    row->setToolTip(toolTip);
    connect(row, &ostra::ListRow::clicked, this, handler);
    layout->addWidget(row);
}

QWidget *HelicopterSetupWidget::buildFirmwareSection()
{
    auto *card = new ostra::Card(this, 1);
    QVBoxLayout *content = card->contentLayout();
    content->setSpacing(8);
    content->addLayout(
        ostra::makeHeading(tr("Firmware"), tr("Update QOR hardware over USB"), nullptr, nullptr, &m_firmwareSubtitle));

    // signal is one of this widget's own signals, emitted when the row's Update is pressed; the
    // firmware work happens in whoever listens.
    struct Entry
    {
        QString title;
        QString subtitle;
        void (HelicopterSetupWidget::*signal)();
        bool needsTransmitter;
    };
    const Entry entries[] = {
        {tr("Transmitter"), tr("MCU firmware"), &HelicopterSetupWidget::updateTransmitterFirmwareRequested, true},
        {tr("Receiver"), tr("Pick the receiver's port in the updater"),
         &HelicopterSetupWidget::updateReceiverFirmwareRequested, false},
        {tr("Transmitter SoC"), tr("System software"), &HelicopterSetupWidget::updateTransmitterSocFirmwareRequested,
         true},
    };
    for (const Entry &entry : entries) {
        auto *row = new QFrame(card);
        row->setProperty("row", true);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 10, 10, 10);
        layout->setSpacing(10);
        auto *text = new QVBoxLayout;
        text->setSpacing(1);
        auto *title = new QLabel(entry.title, row);
        title->setFont(ostra::uiFont(14, 600));
        text->addWidget(title);
        // The page's narrow column on a laptop screen has no room for every subtitle on one line.
        QLabel *subtitle = ostra::makeRoleLabel(entry.subtitle, "muted", row);
        subtitle->setWordWrap(true);
        text->addWidget(subtitle);
        layout->addLayout(text, 1);
        auto *update = new QPushButton(tr("Update"), row);
        update->setProperty("small", true);
        update->setCursor(Qt::PointingHandCursor);
        connect(update, &QPushButton::clicked, this, entry.signal);
        layout->addWidget(update);
        // Rows that need the transmitter are dimmed by updateTransmissionUi while it is
        // disconnected; they stay clickable.
        if (entry.needsTransmitter)
            m_transmitterFirmwareRows.append(row);
        content->addWidget(row);
    }
    return card;
}

QWidget *HelicopterSetupWidget::buildChannelActivitySection()
{
    auto *card = new ostra::Card(this, 1);
    QVBoxLayout *content = card->contentLayout();
    auto *header = new QHBoxLayout;
    header->addWidget(ostra::makeRoleLabel(tr("Channel activity"), "h2", card));
    header->addStretch();
    m_channelSubtitle = ostra::makeRoleLabel(tr("Start transmission to see output"), "muted", card);
    header->addWidget(m_channelSubtitle);
    content->addLayout(header);

    auto *container = new QWidget(card);
    auto *grid = new ostra::ResponsiveGrid(68, 8, container);
    // Two even rows of eight on a wide page rather than fifteen and one.
    grid->setMaxColumns(8);
    // Cell count follows m_channelCells' size, and cells are labelled from 1 so cell k shows
    // channel k + 1.
    for (int channel = 0; channel < int(m_channelCells.size()); ++channel) {
        m_channelCells[size_t(channel)] = new ostra::ChannelCell(channel + 1, container);
        grid->addWidget(m_channelCells[size_t(channel)]);
    }
    content->addWidget(container);
    return card;
}

QWidget *HelicopterSetupWidget::buildProfileSection()
{
    auto *card = new ostra::Card(this, 1);
    QVBoxLayout *content = card->contentLayout();
    content->setContentsMargins(22, 16, 16, 16);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *label = new QLabel(tr("Save profile"), card);
    label->setFont(ostra::uiFont(15, 600));
    row->addWidget(label);
    m_profileName = new QLineEdit(tr("RC Helicopter"), card);
    m_profileName->setProperty("inset", true);
    m_profileName->setPlaceholderText(tr("Profile name"));
    // Names are capped at ProfileName::MaxLength in the field itself.
    m_profileName->setMaxLength(ProfileName::MaxLength);
    row->addWidget(m_profileName, 1);
    m_saveButton = ostra::makeButton(tr("Save profile"), true, card);
    connect(m_saveButton, &QPushButton::clicked, this, &HelicopterSetupWidget::saveProfile);
    row->addWidget(m_saveButton);
    content->addLayout(row);
    return card;
}

// The lists are requested before the combos are filled, so the fill uses what is known now and the
// listing signals refill later if the lists change.
void HelicopterSetupWidget::refreshFromController()
{
    m_config = m_controller->helicopterConfig();
    // While transmitting the lists come when the listings end; what is known meanwhile shows.
    m_controller->listInputDevices();
    m_controller->listSerialPorts();
    refreshDeviceCombos();
    refreshTransmitterPorts();
    updateTransmissionUi();
    followActiveProfileName();
}

void HelicopterSetupWidget::refreshDeviceCombos()
{
    // Read directly from the controller, not m_config, so the saved devices are the ones the
    // controller holds now.
    const HelicopterConfig config = m_controller->helicopterConfig();
    const HelicopterConfig::Inputs &inputs = config.inputs;
    const std::array<const DeviceConnection *, RoleCount> saved{&inputs.joystick.device, &inputs.throttle.device,
                                                                &inputs.pedals.device};
    for (int role = 0; role < RoleCount; ++role) {
        // A connected role keeps its list; one connected before the page existed gets its first.
        QComboBox *combo = m_roleRows[size_t(role)]->combo();
        const bool connected = (m_controller->*Roles[role].isConnected)();
        // A connected role with items is left alone so its shown device does not jump; a connected
        // role with an empty combo still gets filled.
        if (connected && combo->count() > 0)
            continue;
        fillDeviceCombo(combo, tr(Roles[role].placeholder));
        // A remembered device plugged in again is chosen, so that its Connect can be pressed.
        if (!connected)
            combo->setCurrentIndex(std::max(combo->findData(m_controller->findSavedDevice(*saved[size_t(role)])), 0));
    }
    // Selecting the connected devices needs the filled combos, so status comes last.
    updateRoleStatus();
}

void HelicopterSetupWidget::followActiveProfileName()
{
    const Profile *active = m_controller->profileManager()->activeProfile();
    // Only a helicopter profile renames the field; switching to another vehicle type's profile
    // leaves the typed name as it is.
    if (m_profileName && active && active->vehicleType == VehicleType::Helicopter)
        m_profileName->setText(active->name);
}

void HelicopterSetupWidget::fillDeviceCombo(QComboBox *combo, const QString &placeholder)
{
    if (!combo)
        return;
    // Blocks currentIndexChanged while the combo is rebuilt, so clearing and refilling does not
    // act as a user choice.
    const QSignalBlocker blocker(combo);
    combo->clear();
    // The prompt carries -1 as data and no GUID, so chosenDevice returns empty for it.
    combo->addItem(placeholder, -1);
    for (const InputDeviceInfo &device : m_controller->availableInputDevices()) {
        // One axis reads "(1 axis)", any other count "(n axes)"; the item data is the device index
        // and the instance GUID is stored under GuidRole.
        combo->addItem((device.numAxes == 1 ? tr("%1 (%2 axis)") : tr("%1 (%2 axes)"))
                           .arg(ostra::isolatedText(device.productName))
                           .arg(device.numAxes),
                       device.index);
        combo->setItemData(combo->count() - 1, device.instanceGuid, InputDeviceInfo::GuidRole);
    }
}

// For each connected role the combo is moved to the first item whose text starts with the device's
// name, so of two devices with one product name the first listed is shown.
void HelicopterSetupWidget::updateRoleStatus()
{
    for (int role = 0; role < RoleCount; ++role) {
        ostra::DeviceRow *row = m_roleRows[size_t(role)];
        if (!row)
            continue;
        const bool isConnected = (m_controller->*Roles[role].isConnected)();
        const QString name = isConnected ? (m_controller->*Roles[role].name)() : QString();
        if (isConnected) {
            QComboBox *combo = row->combo();
            for (int i = 0; i < combo->count(); ++i) {
                if (combo->itemText(i).startsWith(ostra::isolatedText(name), Qt::CaseSensitive)) {
                    combo->setCurrentIndex(i);
                    break;
                }
            }
        }
        row->setStatus(isConnected ? ostra::DeviceConnected : ostra::DeviceNotConnected, QString());
        // The pill's tooltip shows the connected device's name, and is cleared for a role with
        // none.
        if (auto *pill = row->findChild<ostra::Pill *>())
            pill->setToolTip(name);
    }
}

void HelicopterSetupWidget::connectRoleDevice(int role)
{
    // Role indexes outside 0..RoleCount-1 are ignored.
    if (role < 0 || role >= RoleCount)
        return;
    const RoleInfo &info = Roles[role];
    if ((m_controller->*info.isConnected)()) {
        (m_controller->*info.disconnectDevice)();
    } else {
        ostra::DeviceRow *row = m_roleRows[size_t(role)];
        const QString device = row ? chosenDevice(row->combo()) : QString();
        // Pressing Connect with the prompt chosen does nothing.
        if (device.isEmpty())
            return;
        (m_controller->*info.connectDevice)(device);
        // Re-read after a connect so the copy saveProfile writes follows the controller.
        m_config = m_controller->helicopterConfig();
    }
    updateRoleStatus();
}

// Three cases: a connected transmitter is disconnected; an embedded platform opens the GPIO UART
// with a warning on failure; otherwise the chosen port is opened.
void HelicopterSetupWidget::connectTransmitter()
{
    if (m_controller->isSerialConnected()) {
        m_controller->disconnectTransmitter();
    } else if (isEmbeddedPlatform()) {
        if (!m_controller->connectGpioUart(TransmitterBaud))
            QMessageBox::warning(this, tr("QOR Transmitter"), tr("Failed to connect to QOR Transmitter."));
    } else {
        const QString port = m_portCombo->currentData().toString();
        // Without a port the method warns and returns before updating the UI.
        if (port.isEmpty()) {
            QMessageBox::warning(this, tr("QOR Transmitter"), tr("Please select a QOR Transmitter."));
            return;
        }
        // The result of the open is not checked here; the connection and answer states arrive
        // through the controller's signals.
        m_controller->connectTransmitter(port, TransmitterBaud);
    }
    updateTransmissionUi();
}

void HelicopterSetupWidget::refreshTransmitterPorts()
{
    if (!m_portCombo)
        return;
    const QSignalBlocker blocker(m_portCombo);
    m_portCombo->clear();
    // An embedded platform shows one fixed entry with empty data; updateTransmissionUi treats that
    // platform as having its port chosen.
    if (isEmbeddedPlatform()) {
        m_portCombo->addItem(tr("QOR Transmitter (GPIO UART)"), QString());
        return;
    }
    ostra::PortListSetup setup;
    setup.prompt = tr("Choose QOR Transmitter");
    setup.alwaysPrompt = true;
    setup.connected = m_controller->isSerialConnected() ? m_controller->serialPortName() : QString();
    setup.held = m_controller->heldPorts();
    // An item reads "COM3 (USB Serial)" for a port with a description and just its port name
    // without one.
    setup.text = [](const SerialPortEntry &port) {
        return port.description.isEmpty() ? port.portName : tr("%1 (%2)").arg(port.portName, port.description);
    };
    ostra::fillPortList(m_portCombo, m_controller->availableSerialPorts(), setup);
}

// Toggles by the controller's current state: a running transmission is stopped, otherwise one is
// started.
void HelicopterSetupWidget::toggleTransmission()
{
    toggleTransmission(m_controller->isRunning());
}

void HelicopterSetupWidget::toggleTransmission(bool stop)
{
    // A stop holds also when the run ended by itself a moment before; a start does nothing to a
    // run started meanwhile.
    if (stop)
        m_controller->stopTransmissionAndHold();
    else
        m_controller->startTransmission();
    updateTransmissionUi();
}

void HelicopterSetupWidget::updateTransmissionUi()
{
    const bool connected = m_controller->isSerialConnected();
    const bool joystick = m_controller->isHeliJoystickConnected();
    const HelicopterConfig config = m_controller->helicopterConfig();
    const bool lever = m_controller->hasHeliLever();
    // Arm at idle refuses a start without a lever to see down.
    const bool leverNeeded = !lever && config.fly.armAtIdle;
    const bool running = m_controller->isRunning();
    const bool armed = m_controller->isHeliArmed();
    const bool gpio = isEmbeddedPlatform();
    // Open, but not answered yet, or not at all: maybe not the transmitter's port.
    const CorvaneController::TransmitterStatus tx = m_controller->transmitterStatus();
    const bool answered = tx.answer == CorvaneController::TransmitterAnswered;

    if (m_connectButton) {
        m_connectButton->setText(connected ? tr("Disconnect") : tr("Connect"));
        const bool portChosen = m_portCombo && !m_portCombo->currentData().toString().isEmpty();
        ostra::setStyleState(m_connectButton, "primary", !connected && (gpio || portChosen));
    }
    if (m_connectionPill) {
        m_connectionPill->setLevel(tx.level);
        m_connectionPill->setText(tx.word);
        m_connectionPill->setToolTip(answered ? m_controller->serialPortName() : tx.hint);
    }
    if (m_portCombo)
        m_portCombo->setEnabled(!connected && !gpio);
    if (m_txButton) {
        // Start is locked until the transmitter has answered, a joystick is connected and any
        // needed lever is there; a running transmission always shows Stop.
        const bool locked = !answered || !joystick || leverNeeded;
        m_txButton->setState(running ? ostra::TxStop : locked ? ostra::TxLocked : ostra::TxGo);
    }
    if (m_armButton) {
        // The arm button exists only when the config enables arming and can be pressed only while
        // transmitting.
        m_armButton->setVisible(config.fly.arm.enabled);
        m_armButton->setEnabled(running);
        m_armButton->setText(armed ? tr("Armed \u2014 motor live") : tr("Arming: safe"));
        ostra::setStyleState(m_armButton, "danger", armed);
        // Setting the checked state under a blocker keeps it from re-emitting a click into
        // setHeliArmed.
        const QSignalBlocker blocker(m_armButton);
        m_armButton->setChecked(armed);
    }
    if (m_statusLabel) {
        // The first failing condition in this order picks the text: e.g. connected, answered, with
        // a joystick, no lever and armAtIdle off gives "No throttle lever: the collective stays at
        // its low end".
        m_statusLabel->setText(running       ? sendingText(config, m_controller->buttonMappings())
                               : !connected  ? tr("Connect the QOR Transmitter to start")
                               : !answered   ? tx.hint
                               : !joystick   ? tr("Connect a joystick to start")
                               : leverNeeded ? tr("Connect the throttle lever to start")
                               : !lever      ? tr("No throttle lever: the collective stays at its low end")
                                             : tr("Everything is connected"));
    }
    if (m_channelSubtitle)
        m_channelSubtitle->setText(running ? tr("Live output in \u00B5s") : tr("Start transmission to see output"));
    // A stopped transmission clears every cell with -1 so stale output is not shown.
    if (!running) {
        for (ostra::ChannelCell *cell : m_channelCells) {
            if (cell)
                cell->setValue(-1);
        }
    }
    for (QFrame *row : std::as_const(m_transmitterFirmwareRows)) {
        // Setting a null effect removes and deletes the row's opacity effect; a new one is made
        // only when the row has none, so repeated updates add no effects.
        if (connected) {
            row->setGraphicsEffect(nullptr);
        } else if (!row->graphicsEffect()) {
            auto *effect = new QGraphicsOpacityEffect(row);
            effect->setOpacity(UnreachableOpacity);
            row->setGraphicsEffect(effect);
        }
    }
    if (m_firmwareSubtitle) {
        m_firmwareSubtitle->setText(connected ? tr("Update QOR hardware over USB")
                                              : tr("Connect the QOR Transmitter to update it"));
    }
}

// The dialog starts from the controller's config; execSetupDialog gets a JSON view of the dialog's
// config and the store step that copies it into m_config and the controller, and accepted runs
// only on an accepted dialog.
template<typename Dialog>
void HelicopterSetupWidget::runSetupDialog(Dialog *dialog, std::function<void()> accepted)
{
    dialog->setConfig(m_controller->helicopterConfig());
    ostra::execSetupDialog(
        dialog, [dialog] { return dialog->config().toJson(); },
        m_controller->profileStore([this, dialog] {
            m_config = dialog->config();
            m_controller->setHelicopterConfig(m_config);
        }),
        [accepted = std::move(accepted)](int result) {
            if (result == QDialog::Accepted && accepted)
                accepted();
        });
}

void HelicopterSetupWidget::openConfigDialog()
{
    // Mapping and calibration need a connected joystick; without one the dialog is not opened.
    if (!m_controller->isHeliJoystickConnected()) {
        QMessageBox::warning(this, tr("Joystick Required"),
                             tr("Please connect a joystick before mapping and calibrating inputs."));
        return;
    }
    runSetupDialog(new HelicopterConfigDialog(m_controller, this));
}

void HelicopterSetupWidget::openButtonMapping()
{
    // Button mapping opens when at least one of the three roles is connected.
    if (!m_controller->isHeliJoystickConnected() && !m_controller->isHeliThrottleConnected()
        && !m_controller->isHeliPedalsConnected()) {
        QMessageBox::warning(this, tr("Device Required"),
                             tr("Please connect a joystick, throttle or pedals before configuring buttons."));
        return;
    }
    auto *dialog = new ButtonConfigDialog(m_controller, this);
    // Slot k owns the button indexes 160·k.., the ranges the helicopter tick reads.
    dialog->setInputDevices({m_controller->heliJoystick(), m_controller->heliThrottle(), m_controller->heliPedals()},
                            {tr("Joystick"), tr("Throttle"), tr("Pedals")});
    dialog->setMappings(m_controller->buttonMappings());
    // The dialog is told the helicopter config, so its channels follow the helicopter setup.
    dialog->useHelicopterChannels(m_controller->helicopterConfig());
    ostra::execSetupDialog(dialog, [dialog] { return dialog->mappings().toJson(); },
                           m_controller->profileStore([this, dialog] { m_controller->setButtonMappings(dialog->mappings()); }));
}

void HelicopterSetupWidget::openFlySettingsDialog()
{
    // Accepted fly settings also refresh the rate mode display.
    runSetupDialog(new HelicopterFlySettingsDialog(this), [this] { updateRateModeUi(); });
}

void HelicopterSetupWidget::openCurvesDialog()
{
    runSetupDialog(new HelicopterCurvesDialog(this));
}

void HelicopterSetupWidget::openElrsDialog()
{
    auto *dialog = new HelicopterElrsDialog(this);
    // The ELRS dialog gets the current button mappings; on accept the status is refreshed since
    // the arm setting changes the arm button and the channels sent.
    dialog->setButtonMappings(m_controller->buttonMappings().mappings);
    runSetupDialog(dialog, [this] { updateTransmissionUi(); });
}

void HelicopterSetupWidget::openTransmissionView()
{
    ostra::execAfterTick(new TransmissionView(m_controller, this));
}

void HelicopterSetupWidget::openAttitudeIndicator()
{
    // No parent so it can go full-screen on its own; WA_DeleteOnClose frees it when closed.
    auto *indicator = new AttitudeIndicatorWidget(m_controller, nullptr);
    indicator->setAttribute(Qt::WA_DeleteOnClose);
    ostra::showFullScreenAfterTick(indicator, indicator->firstPaintParts());
}

void HelicopterSetupWidget::saveProfile()
{
    // A blank name falls back to "RC Helicopter".
    QString name = m_profileName->text().trimmed();
    if (name.isEmpty())
        name = tr("RC Helicopter");
    ProfileManager *store = m_controller->profileManager();
    // A refusal or a failed write is shown by the main window with the store's message; the
    // toast comes once the profile is on disk.
    const auto handed = std::make_shared<bool>(false);
    // Switches to a helicopter profile with this name and renames it; an empty id or a failed
    // rename ends the step with handed still false, so no toast follows.
    const auto save = [&] {
        const QString id = store->switchVehicleType(QString(VehicleType::Helicopter), name);
        if (id.isEmpty() || !store->renameProfile(id, name))
            return;
        store->setHelicopterConfig(m_config);
        *handed = store->saveActiveProfile();
    };
    // QPointer skips the toast when the page is gone by the time the write finishes; a toast needs
    // both a handed profile and an empty failure.
    const auto saved = [self = QPointer<HelicopterSetupWidget>(this), handed](const QString &failure) {
        if (self && *handed && failure.isEmpty())
            ostra::showToast(self, tr("Saved \u201C%1\u201D").arg(self->m_controller->profileManager()->activeProfileName()));
    };
    FileWriter::shared().batch(save, saved);
}

} // namespace corvane
