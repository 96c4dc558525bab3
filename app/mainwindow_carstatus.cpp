/*
 * Refreshes the car page from the controller's current state: the device rows and required-device
 * badges, the transmission button and its hint, the live steering, pedal, gear and channel
 * readouts, the link and GPS status, the receiver features and the pinned telemetry tiles. Most
 * update methods return early when their widget or the controller is missing, and they write only
 * to widgets that exist. Shown values are kept in m_shownGear, m_shownChannelUs and each tile's
 * "stale" property, so unchanged values are not written again. rebuildTelemetryDashboard creates
 * the tiles and the m_sensorTiles map that updateTelemetryDashboard later fills, so the rebuild
 * has to run whenever the pinned list changes.
 */
#include "app/mainwindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/steeringgaugewidget.h"
#include "bridge/corvanecontroller.h"
#include "bridge/receiverconfigmanager.h"
#include "bridge/steeringmonitor.h"
#include "dialogs/pedalverificationdialog.h"
#include "ostraui/components.h"
#include "ostraui/mapview.h"
#include "ostraui/plaintextguard.h"
#include "ostraui/portlist.h"
#include "ostraui/responsivegrid.h"
#include "ostraui/theme.h"
#include "profiles/profilemanager.h"

using namespace ostra;

namespace {

// A valid fix younger than this counts as live. An older one is shown as the last known position.
constexpr qint64 GpsFreshMs = 3000;
// A pinned sensor that has not been updated for longer than this is dimmed as stale.
constexpr qint64 SensorStaleMs = 2000;
// Opacity of the transmitter-only rows while no transmitter port is open.
constexpr double DimmedOpacity = 0.45;
// Placeholder shown wherever a value is unknown.
const QString Dash = QStringLiteral("\u2014");

// The Link quality tile without a link: 0% once link statistics have come in, no value before.
QString linkQualityWithoutLink(const corvane::CorvaneController *controller)
{
    // Once statistics have arrived, a missing link reads as 0%. Before that the tile shows the
    // dash, because nothing has been measured yet.
    return controller->hasLinkStatistics() ? QStringLiteral("0%") : Dash;
}

// The item of the device `name`, as fillInputDeviceCombo wrote it.
void selectItemStartingWith(QComboBox *combo, const QString &name)
{
    // Matches by prefix, so the item may carry more text after the name. The first match wins, and
    // if nothing matches the current selection is left as it was.
    const QString start = ostra::isolatedText(name);
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(start)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// Coloured dot and a trailing space as HTML, green when the link is up and red when it is down. It
// is prefixed to the car link line.
QString linkDot(bool up)
{
    return up ? QStringLiteral("<span style='color:#16A34A'>&#9679;</span> ")
              : QStringLiteral("<span style='color:#DC2626'>&#9679;</span> ");
}

} // namespace

int channelMicroseconds(int value)
{
    // Each unit away from 992 is 0.625 µs, centred on 1500. For example, 992 gives 1500, 1811
    // gives 819×0.625+1500 = 2011.875, rounded to 2012, and 172 gives 987.5, rounded to 988. The
    // result is then clamped to 880..2120.
    const long us = std::lround((value - 992) * 5 * 0.125 + 1500);
    return int(std::clamp(us, 880L, 2120L));
}

QString gpsAgeText(qint64 ageMs)
{
    // Integer division truncates. For example, 59999 ms reads "59 s ago", 60 000 ms reads "1 min
    // ago", 3599 s reads "59 min ago" and 7200 s reads "2 h ago".
    const qint64 s = ageMs / 1000;
    if (s < 60)
        return MainWindow::tr("%1 s ago").arg(s);
    if (s < 3600)
        return MainWindow::tr("%1 min ago").arg(s / 60);
    return MainWindow::tr("%1 h ago").arg(s / 3600);
}

void MainWindow::updateCarPageStatus()
{
    // With no transmitter row the car page is not built, so only the general connection status is
    // refreshed.
    if (!m_transmitterRow) {
        updateConnectionStatus();
        return;
    }
    corvane::CorvaneController *c = m_controller;
    const bool txConnected = c->isSerialConnected();
    const QString port = c->serialPortName();
    // Connected elsewhere (the setup guide, the phone, the start-up retry), maybe on a port that
    // appeared after the list was last filled.
    if (txConnected && m_transmitterRow->combo()->currentData().toString() != port)
        refreshPortCombos();
    // Clears any busy state left on the transmitter row on every refresh.
    m_transmitterRow->setBusy(false);
    // Open, but not answered yet, or not at all: maybe not the transmitter's port.
    const corvane::CorvaneController::TransmitterStatus tx = c->transmitterStatus();
    const bool txAnswered = tx.answer == corvane::CorvaneController::TransmitterAnswered;
    // Three states: answered is connected, open but silent is not answering, and a closed port is
    // not connected. tx.word goes along with the state.
    m_transmitterRow->setStatus(txAnswered ? DeviceConnected : txConnected ? DeviceNotAnswering : DeviceNotConnected, tx.word);
    if (Pill *pill = m_transmitterRow->findChild<Pill *>())
        pill->setToolTip(tx.hint);

    // The order of this table matters: the code below reads roles[0], roles[1] and roles[2] as the
    // wheel base, the pedals and the shifter.
    const struct
    {
        DeviceRow *row;
        bool connected;
        QString name;
    } roles[] = {{m_wheelBaseRow, c->isWheelBaseConnected(), c->wheelBaseName()},
                 {m_pedalsRow, c->isPedalsConnected(), c->pedalsName()},
                 {m_shifterRow, c->isShifterConnected(), c->shifterName()}};
    for (const auto &role : roles) {
        // Only a connected device with a known name moves the list, so a choice the user has made
        // on an unconnected list is kept.
        if (role.connected && !role.name.isEmpty())
            selectItemStartingWith(role.row->combo(), role.name);
        role.row->setStatus(role.connected ? DeviceConnected : DeviceNotConnected);
    }
    const bool wheelConnected = roles[0].connected;
    const bool pedalsConnected = roles[1].connected;
    const bool combined = c->wheelBase()->axisMapping().combinedPedals;
    // Pedals read through the wheel base are not a fault. The row says so at info level, and the
    // pedals count as satisfied in the badges below.
    if (!pedalsConnected && combined) {
        m_pedalsRow->setStatus(DeviceNotConnected, tr("In wheel base"));
        if (auto *pill = m_pedalsRow->findChild<Pill *>())
            pill->setLevel(LevelInfo);
    }
    // The shifter is not required, so its missing state reads "Optional" rather than a plain not
    // connected.
    if (!roles[2].connected)
        m_shifterRow->setStatus(DeviceNotConnected, tr("Optional"));
    // One width for the four status pills, so that the device lists line up whatever the
    // pills say ("Optional" is shorter than "Not connected").
    const QList<DeviceRow *> deviceRows{m_transmitterRow, m_wheelBaseRow, m_pedalsRow, m_shifterRow};
    // Two passes: the first measures the widest pill, and the second applies that width to all
    // four.
    int widestPill = 0;
    for (DeviceRow *row : deviceRows) {
        if (const Pill *pill = row->findChild<Pill *>())
            widestPill = qMax(widestPill, pill->sizeHint().width());
    }
    for (DeviceRow *row : deviceRows) {
        if (Pill *pill = row->findChild<Pill *>())
            pill->setMinimumWidth(widestPill);
    }

    // The three required devices: a transmitter that has answered (an open port is not enough), a
    // wheel base, and pedals either connected directly or combined into the wheel base.
    const bool ok[3] = {txAnswered, wheelConnected, pedalsConnected || combined};
    int okCount = 0;
    for (int i = 0; i < 3; ++i) {
        okCount += ok[i] ? 1 : 0;
        m_requiredBadges[i]->setText(ok[i] ? QStringLiteral("\u2713") : QString());
        const QString badgeStyle =
            ok[i] ? QStringLiteral("background: %1; color: white; border-radius: 9px; font-size: 8pt; font-weight: 700;")
                        .arg(colorHex(ThemeColors::successAccent))
                  : QStringLiteral("background: transparent; border: 1.5px solid %1; border-radius: 9px;")
                        .arg(colorHex(ThemeColors::border));
        setStyleSheetIfChanged(m_requiredBadges[i], badgeStyle);
        // Pedals satisfied through the wheel base say "In wheel base", and the transmitter's line
        // comes from tx.line. Any other device shows plainly connected or not connected.
        if (i == 2 && ok[i] && !pedalsConnected)
            m_requiredStatus[i]->setText(tr("In wheel base"));
        else if (i == 0)
            m_requiredStatus[i]->setText(tx.line);
        else
            m_requiredStatus[i]->setText(ok[i] ? tr("Connected") : tr("Not connected"));
    }
    m_devicesSummary->setText(okCount == 3 ? tr("All required devices connected")
                                           : tr("%1 of 3 required devices connected").arg(okCount));

    const bool running = c->isRunning();
    const bool configMode = c->isConfigMode();
    const bool canStart = c->canStartTransmission();
    // The first matching case decides the button, in this priority: running, then a transmitter
    // hint, then ready outside config mode, then ready but configuring, and finally missing
    // devices.
    if (running) {
        m_txButton->setState(TxStop);
        m_txHint->setText(tr("Sending 16 channels to the receiver"));
    } else if (!tx.hint.isEmpty()) {
        m_txButton->setState(TxLocked);
        m_txHint->setText(tx.hint);
    } else if (canStart && !configMode) {
        m_txButton->setState(TxGo);
        m_txHint->setText(tr("Everything is connected"));
    } else if (canStart) {
        m_txButton->setState(TxLocked);
        m_txHint->setText(tr("Stop configuring the transmitter first"));
    } else {
        m_txButton->setState(TxLocked);
        m_txHint->setText(tr("Connect the three devices above to start"));
    }
    m_txButton->setToolTip(configMode && !running ? tr("Stop configuring first") : QString());
    // When stopped, the signal and link quality readouts are cleared regardless of the last
    // statistics.
    if (!running) {
        m_signalValue->setText(Dash);
        m_linkQualityValue->setText(linkQualityWithoutLink(m_controller));
    }
    m_liveInputHint->setText(wheelConnected || pedalsConnected || roles[2].connected
                                 ? tr("Reading connected devices")
                                 : tr("Connect devices to see live input"));
    m_channelHint->setText(running ? tr("Live output in \u00B5s") : tr("Start transmission to see output"));
    if (!running) {
        for (ChannelCell *cell : std::as_const(m_channelCells))
            cell->setValue(-1);
        // The shown values are reset to -1, which no clamped channel value equals, so the next
        // running refresh writes every cell.
        m_shownChannelUs.fill(-1);
    }
    // Transmitter-only rows are dimmed while no port is open. The opacity effect is created once
    // and reused, and removing it with nullptr makes Qt delete it.
    for (QWidget *row : std::as_const(m_transmitterRows)) {
        if (txConnected) {
            row->setGraphicsEffect(nullptr);
            row->setToolTip(QString());
        } else {
            if (!qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect())) {
                auto *effect = new QGraphicsOpacityEffect(row);
                effect->setOpacity(DimmedOpacity);
                row->setGraphicsEffect(effect);
            }
            row->setToolTip(tr("Connect the QOR Transmitter to update"));
        }
    }
    if (m_firmwareHint)
        m_firmwareHint->setText(txConnected ? tr("Update QOR hardware over USB")
                                            : tr("Connect the QOR Transmitter to update it"));
    // The window's overall connection status is refreshed last on both the early and the full
    // path.
    updateConnectionStatus();
}

void MainWindow::updateCarLinkStatus()
{
    if (!m_carLinkLine || !m_controller)
        return;
    // When linked, the signal readouts are left to the statistics handler, so only the line
    // changes.
    if (m_controller->isCarLinked()) {
        m_carLinkLine->setText(linkDot(true) + tr("Connected to the car"));
        return;
    }
    // The hint depends on whether transmission runs: while it runs, the car itself is not
    // answering.
    m_carLinkLine->setText(linkDot(false)
                           + (m_controller->isRunning()
                                  ? tr("Not connected \u00B7 the car is not answering (off or out of range)")
                                  : tr("Not connected \u00B7 start transmission")));
    m_signalValue->setText(Dash);
    m_linkQualityValue->setText(linkQualityWithoutLink(m_controller));
    // Lets the pinned tiles age into their stale look once the link is gone.
    updateTelemetryDashboard();
}

void MainWindow::updateGpsStatus()
{
    if (!m_gpsStatus || !m_controller)
        return;
    const corvane::GpsFix fix = m_controller->gpsFix();
    // The maps button follows fix validity even when GPS is off, so a last valid fix can still be
    // opened.
    m_openMapsButton->setEnabled(fix.valid);
    // GPS turned off in the receiver's settings overrides everything else, and all GPS values show
    // the dash.
    if (!m_controller->receiverConfigManager()->settings().gpsEnabled) {
        m_gpsStatus->setText(tr("GPS is turned off on the receiver (Telemetry card)"));
        m_gpsSpeedValue->setText(Dash);
        m_satellitesValue->setText(Dash);
        return;
    }
    const qint64 age = m_controller->gpsFixAgeMs();
    const int satellites = m_controller->gpsSatellites();
    // A count of -1 means the satellite count is unknown.
    const QString satellitesText = satellites == -1 ? Dash : QString::number(satellites);
    // A negative age is treated as no fix, even when the fix is flagged valid.
    if (fix.valid && age >= 0) {
        if (age < GpsFreshMs) {
            m_gpsSpeedValue->setText(tr("%1 km/h").arg(double(fix.speedKmh), 0, 'f', 1));
            // A live fix shows its own satellite count, and a stale fix shows the controller's
            // current count instead.
            m_satellitesValue->setText(QString::number(fix.satellites));
            m_gpsStatus->setText(tr("Live \u00B7 %1, %2").arg(fix.latitude, 0, 'f', 5).arg(fix.longitude, 0, 'f', 5));
        } else {
            m_gpsSpeedValue->setText(Dash);
            m_satellitesValue->setText(satellitesText);
            m_gpsStatus->setText(tr("Last known position \u00B7 %1").arg(gpsAgeText(age)));
        }
        return;
    }
    // Without a fix, an unknown satellite count means nothing has been heard yet, and a known
    // count means the receiver is still searching.
    m_gpsStatus->setText(satellites == -1 ? tr("Waiting for a GPS fix") : tr("Searching for satellites (needs open sky)"));
    m_gpsSpeedValue->setText(Dash);
    m_satellitesValue->setText(satellitesText);
}

void MainWindow::updateReceiverFeatures()
{
    if (!m_gpsCard || !m_controller)
        return;
    corvane::ReceiverConfigManager *receiver = m_controller->receiverConfigManager();
    const ReceiverCaps caps = receiver->caps();
    // The card follows the receiver's capabilities, while the map follows the GPS setting. The two
    // are set independently.
    m_gpsCard->setVisible(caps.gps);
    m_map->setVisible(receiver->settings().gpsEnabled);
    updateGpsStatus();
    // Without the IMU capability, the subtitle explains what is needed instead of offering the
    // check.
    if (m_forceFeedbackRow)
        m_forceFeedbackRow->setSubtitle(caps.imu ? tr("Compatibility check, test and enable")
                                                 : tr("Needs a QOR receiver V4 (not detected yet)"));
}

void MainWindow::onInputChanged()
{
    // Each input change refreshes both the live readouts and the pit limiter overlay.
    updateLiveInput();
    updatePitLimiterOverlay();
}

void MainWindow::updateLiveInput()
{
    if (!m_steeringGauge || !m_controller)
        return;
    corvane::CorvaneController *c = m_controller;
    const AxisSettings &axes = c->axisSettings();
    const int rotation = axes.wheelRotationDeg;
    const int angle = axes.steeringAngleDeg;
    // The steering angle is the scale only when it lies between 1 and the rotation minus one.
    // Otherwise the full rotation is used. For example, with rotation 900 and angle 540, a wheel
    // at 135° gives 135/270 = 0.5. An angle of 0 or 900 uses 900.
    const float scale = angle >= 1 && angle < rotation ? float(angle) : float(rotation);
    const float wheel = c->wheelAngleDeg();
    // A zero scale yields centre instead of a division by zero.
    const float normalised = scale > 0.0f ? std::clamp(wheel / (scale * 0.5f), -1.0f, 1.0f) : 0.0f;
    m_steeringGauge->setValue(normalised, wheel);

    const struct
    {
        Meter *meter;
        QLabel *label;
        float reading;
    } pedals[] = {{m_throttleMeter, m_throttleValue, c->throttle()},
                  {m_brakeMeter, m_brakeValue, c->brake()},
                  {m_clutchMeter, m_clutchValue, c->clutch()}};
    for (const auto &pedal : pedals) {
        const double d = corvane::pedalLevel(pedal.reading);
        pedal.meter->setValue(d);
        // The level is shown as a rounded whole percent, so 0.456 reads "46%".
        pedal.label->setText(QStringLiteral("%1%").arg(std::lround(d * 100.0)));
    }
    updatePedalAxisNote();

    const int gear = c->currentGear();
    // The gear is written only when it changes: -1 shows R, 0 shows N in the disabled colour, and
    // any other gear shows its number.
    if (gear != m_shownGear) {
        m_shownGear = gear;
        m_gearLabel->setText(gear == -1 ? QStringLiteral("R") : gear == 0 ? QStringLiteral("N") : QString::number(gear));
        m_gearLabel->setStyleSheet(QStringLiteral("color: %1;").arg(
            colorHex(gear == 0 ? ThemeColors::textDisabled : ThemeColors::ink)));
    }

    if (c->isRunning()) {
        // A cell's text, palette and bar cost a relayout: only the channels that moved are written.
        for (int i = 0; i < m_channelCells.size(); ++i) {
            const int us = channelMicroseconds(c->channelValue(i));
            // m_shownChannelUs is indexed alongside m_channelCells, so it must hold at least as
            // many entries as there are cells.
            if (us != m_shownChannelUs[size_t(i)]) {
                m_shownChannelUs[size_t(i)] = us;
                m_channelCells[i]->setValue(us);
            }
        }
    }
}

void MainWindow::updateSteeringHealth()
{
    if (!m_steeringHealthBox || !m_controller)
        return;
    const corvane::SteeringHealth health = m_controller->steeringMonitor()->health();
    // Helicopter mode hides the box whatever the steering health says.
    if (health == corvane::SteeringOk || m_controller->isHelicopterMode()) {
        m_steeringHealthBox->hide();
        return;
    }
    m_steeringHealthMessage->setText(corvane::SteeringMonitor::healthMessage(health));
    // The button text matches the split in onSteeringHealthAction: no input offers a reconnect,
    // and anything else offers steering calibration.
    m_steeringHealthButton->setText(health == corvane::SteeringNoInput ? tr("Reconnect wheel") : tr("Calibrate steering"));
    m_steeringHealthBox->show();
}

void MainWindow::refreshPortCombos()
{
    auto *combo = carPageControl<QComboBox>("transmitterCombo");
    if (!combo)
        return;
    ostra::PortListSetup setup;
    setup.prompt = tr("Choose QOR Transmitter");
    setup.alwaysPrompt = true;
    // The connected port is passed only while the serial port is open, so a closed port is not
    // marked as connected in the list.
    setup.connected = m_controller->isSerialConnected() ? m_controller->serialPortName() : QString();
    setup.held = m_controller->heldPorts();
    ostra::fillPortList(combo, m_controller->availableSerialPorts(), setup);
    // The list is enabled again after every fill.
    combo->setEnabled(true);
}

void MainWindow::onRefreshInputDevices()
{
    // While transmitting the list comes when the listing ends; what is known meanwhile shows.
    m_controller->listInputDevices();
    // The lists are filled at once from what the controller already knows.
    fillInputDeviceCombos();
}

void MainWindow::fillInputDeviceCombos()
{
    const QList<corvane::InputDeviceInfo> devices = m_controller->availableInputDevices();
    const DeviceConnections saved = m_controller->profileManager()->deviceConnections();
    const struct
    {
        const char *combo;
        bool connected;
        const char *placeholder;
        // A reference into `saved`, which outlives the loop.
        const DeviceConnection &saved;
    } roles[] = {{"wheelBaseCombo", m_controller->isWheelBaseConnected(), QT_TR_NOOP("Choose wheel base"), saved.wheelBase},
                 {"pedalsCombo", m_controller->isPedalsConnected(), QT_TR_NOOP("Choose pedals"), saved.pedals},
                 {"shifterCombo", m_controller->isShifterConnected(), QT_TR_NOOP("Choose shifter"), saved.shifter}};
    for (const auto &role : roles) {
        auto *combo = carPageControl<QComboBox>(role.combo);
        // The list of a connected device is left alone, so its entry does not change under it.
        if (!combo || role.connected)
            continue;
        fillInputDeviceCombo(devices, combo, tr(role.placeholder));
        // A remembered device plugged in again is chosen, so that its Connect can be pressed.
        combo->setCurrentIndex(std::max(combo->findData(m_controller->findSavedDevice(role.saved)), 0));
    }
}

void MainWindow::onLinkStatisticsUpdated(const corvane::LinkStatistics &stats)
{
    // An RSSI of 0 means no reading and is shown as the dash.
    auto dbm = [](qint32 v) { return v == 0 ? QStringLiteral("\u2014") : QString::number(v); };
    if (auto *label = carPageControl<QLabel>("rssiLabel"))
        label->setText(tr("RSSI: %1/%2 dBm").arg(dbm(stats.uplinkRssi1), dbm(stats.uplinkRssi2)));
    if (auto *label = carPageControl<QLabel>("lqLabel"))
        label->setText(tr("LQ: %1%").arg(stats.linkQuality));
    // Both a stored magnitude and a stored negative value read as a negative dBm figure.
    const int r = stats.uplinkRssi1 & 0xFF;
    if (m_signalValue) {
        if (m_controller->isCarLinked()) {
            m_signalValue->setText(r == 0 ? Dash : tr("%1 dBm").arg(r <= 127 ? -r : int(qint8(quint8(r)))));
            // The quality shows the dash only when both the quality and the RSSI are zero.
            m_linkQualityValue->setText(stats.linkQuality != 0 || r != 0 ? QStringLiteral("%1%").arg(stats.linkQuality)
                                                                         : Dash);
        } else {
            // Without a car link, statistics have arrived, so quality reads 0% rather than the
            // dash.
            m_signalValue->setText(Dash);
            m_linkQualityValue->setText(QStringLiteral("0%"));
        }
    }
    if (auto *label = carPageControl<QLabel>("snrLabel"))
        label->setText(tr("SNR: %1 dB").arg(int(stats.snr)));
    if (auto *label = carPageControl<QLabel>("rfModeLabel"))
        label->setText(tr("RF Mode: %1").arg(int(stats.rfMode)));
}

void MainWindow::rebuildTelemetryDashboard()
{
    if (!m_pinnedSensors || !m_controller)
        return;
    // The map is cleared before the widgets go, so no update writes to a tile being removed. The
    // widgets are deleted later, and the layout items at once.
    m_sensorTiles.clear();
    while (QLayoutItem *item = m_pinnedGrid->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QStringList pinned = m_controller->telemetryDashboard();
    QHash<QString, corvane::TelemetrySensor> sensors;
    for (const corvane::TelemetrySensor &sensor : m_controller->telemetrySensors())
        sensors.insert(sensor.id, sensor);
    for (const QString &id : pinned) {
        // A pinned id the controller does not list gives an empty sensor. Its title falls back
        // from name to label to the id, and its value shows the dash.
        const corvane::TelemetrySensor sensor = sensors.value(id);
        QString title = sensor.name.isEmpty() ? sensor.label : sensor.name;
        if (title.isEmpty())
            title = id;
        auto *tile = new QFrame(m_pinnedSensors);
        tile->setProperty("tile", true);
        auto *layout = new QVBoxLayout(tile);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(2);
        layout->addWidget(makeRoleLabel(title, "muted", tile));
        auto *value = new QLabel(sensor.value.isEmpty() ? Dash : sensor.value, tile);
        value->setObjectName(QStringLiteral("sensorValue_") + id);
        value->setFont(uiFont(17, 600));
        layout->addWidget(value);
        m_pinnedGrid->addWidget(tile);
        m_sensorTiles.insert(id, value);
    }
    // The whole pinned area is hidden when nothing is pinned.
    m_pinnedSensors->setVisible(!pinned.isEmpty());
}

void MainWindow::updateTelemetryDashboard()
{
    // Without tiles (nothing pinned or not yet built) there is nothing to refresh.
    if (!m_controller || m_sensorTiles.isEmpty())
        return;
    QHash<QString, corvane::TelemetrySensor> sensors;
    for (const corvane::TelemetrySensor &sensor : m_controller->telemetrySensors()) {
        // Only the sensors that have a tile are kept.
        if (m_sensorTiles.contains(sensor.id))
            sensors.insert(sensor.id, sensor);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_sensorTiles.cbegin(); it != m_sensorTiles.cend(); ++it) {
        const corvane::TelemetrySensor sensor = sensors.value(it.key());
        QLabel *label = it.value();
        // An empty value keeps the last text shown, which then simply ages into stale.
        if (!sensor.value.isEmpty())
            label->setText(sensor.value);
        // A lastUpdateMs of 0 means the sensor was never updated. A tile counts as stale when it
        // was never updated or is more than 2000 ms old. The style sheet is touched only when the
        // "stale" property flips.
        const bool stale = sensor.lastUpdateMs == 0 || now - sensor.lastUpdateMs > SensorStaleMs;
        if (label->property("stale").toBool() != stale) {
            label->setProperty("stale", stale);
            label->setStyleSheet(stale ? QStringLiteral("color: #9AA4B2;") : QString());
        }
    }
}
