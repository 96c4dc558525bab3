/*
 * Keeps MainWindow's status displays in step with the controller: the header and card pills for
 * transmitter, motion controller, web server and profile, the sidebar indicators, and two centred
 * overlay labels. updatePitLimiterOverlay is the common entry point for the stop displays, because
 * it also refreshes the race control stop overlay and the race hold box, and resizeEvent calls it
 * so the overlays stay centred. The web pill depends on m_phoneNetwork, which checkPhoneNetwork
 * sets later through setPhoneNetwork. The race hold box's End button leads to
 * confirmEndSafetyLink, which words its warning from the lounge settings. The profile pill opens a
 * menu that rebuildProfileMenu builds on each opening.
 */
#include "app/mainwindow.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "api/dialogs/webstatusdialog.h"
#include "api/websocketserver.h"
#include "app/profilemanagerdialog.h"
#include "bridge/corvanecontroller.h"
#include "motion/motionsystemcontroller.h"
#include "ostraui/plaintextguard.h"
#include "ostraui/pill.h"
#include "ostraui/qrcode.h"
#include "ostraui/sidebar.h"
#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "ostraui/toast.h"
#include "platform/network/networkinterfacelister.h"
#include "profiles/profilemanager.h"

using namespace ostra;

namespace {

// Every pill that setPulse touches gets this period, so pulsing pills stay in step with each
// other.
constexpr int PulsePeriodMs = 1200;
// Used by the pill and the profile menu alike, so a name is cut at the same place in both.
constexpr int ProfileNameWidth = 200;

// A long profile name ends in an ellipsis, so that it cannot push the other pills out of the
// header or stretch the profile menu across the screen.
QString elidedProfileName(const QString &name)
{
    // The width is measured with this font rather than the pill's own, so the cut only matches the
    // pill when both use the same font.
    return QFontMetrics(uiFont(13, 500)).elidedText(name, Qt::ElideRight, ProfileNameWidth);
}

// The duration is set again on every call, even when pulsing is switched off, so a pill never
// keeps another period.
void setPulse(Pill *pill, bool on)
{
    pill->setPulsing(on);
    pill->setPulseDuration(PulsePeriodMs);
}

// The label starts hidden and lets mouse events pass to the widgets beneath it; placeOverlayLabel
// sizes it and the caller decides when it shows.
QLabel *makeOverlayLabel(QWidget *window, const char *name, const QString &background)
{
    auto *label = new QLabel(window);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(uiFont(16, 600));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border: none; "
                                        "border-radius: 14px; padding: 0 24px; }")
                             .arg(background));
    label->hide();
    return label;
}

} // namespace

// The width is the text's advance plus 64 (24 px padding on each side plus room), capped at the
// window's width minus 48. The label is centred horizontally at y 72 and is 48 high. Example: a
// 1000 px window and a 200 px text give width 264 at x 368; a 300 px window and a 400 px text give
// width 252 at x 24.
void placeOverlayLabel(QWidget *window, QLabel *label)
{
    const int advance = label->fontMetrics().horizontalAdvance(label->text());
    const int width = std::min(window->width() - 48, advance + 64);
    label->setGeometry((window->width() - width) / 2, 72, width, 48);
    // Placed after every input tick while shown: raise only when something covers it.
    if (window->children().constLast() != label)
        label->raise();
}

// The label stays hidden until updatePitLimiterOverlay finds the limiter active.
QLabel *MainWindow::createPitLimiterOverlay()
{
    QLabel *label = makeOverlayLabel(this, "pitLimiterOverlay", QStringLiteral("rgba(18, 166, 106, 0.94)"));
    label->setText(tr("Pit limiter on"));
    return label;
}

// Transmission takes precedence. While it runs, both transmitter pills say so at Success.
// Otherwise the header pill shows the status word at Info when the transmitter answered and at
// Warning when it did not. The card pill shows the status's card text, and its own level when
// there was no answer.
void MainWindow::updateConnectionStatus()
{
    const bool transmitting = m_controller->isRunning();
    const corvane::CorvaneController::TransmitterStatus tx = m_controller->transmitterStatus();
    // Success is for a running transmission here: a transmitter that answered is info.
    const bool answered = tx.answer == corvane::CorvaneController::TransmitterAnswered;
    m_transmitterPill->setKeyValue(tr("Transmitter"), transmitting ? tr("Transmitting") : tx.word);
    m_transmitterPill->setLevel(transmitting ? LevelSuccess : answered ? LevelInfo : LevelWarning);
    m_transmitterPill->setToolTip(tx.hint);
    setPulse(m_transmitterPill, transmitting);
    m_carCardPill->setText(transmitting ? tr("Transmitting") : tx.card);
    // The card falls back to tx.level where the header pill uses Warning, so the two can differ
    // for a silent transmitter.
    m_carCardPill->setLevel(transmitting ? LevelSuccess : answered ? LevelInfo : tx.level);
    setPulse(m_carCardPill, transmitting);
    m_sidebar->setItemIndicator(2, transmitting);

    // A missing motion controller counts as offline, so every controller pill and indicator reads
    // Neutral and off.
    const bool online = m_motionController && m_motionController->isConnected();
    m_controllerPill->setKeyValue(tr("Controller"), online ? tr("Online") : tr("Offline"));
    m_controllerPill->setLevel(online ? LevelSuccess : LevelNeutral);
    setPulse(m_controllerPill, online);
    m_motionCardPill->setText(online ? tr("Controller online") : tr("Controller offline"));
    m_motionCardPill->setLevel(online ? LevelSuccess : LevelNeutral);
    m_sidebar->setItemIndicator(1, online);
}

// The dialog is handed over with this window as its parent and is run by execAfterTick rather than
// here.
void MainWindow::onWebStatusClicked()
{
    ostra::execAfterTick(new corvane::WebStatusDialog(m_server, this));
}

// Cases in order: not listening gives Offline; any client gives a count; no network a phone could
// reach gives a warning; otherwise Ready. Clients come before the network check, so connected
// clients show even while m_phoneNetwork is false. Example: three clients give "3 clients" at
// Success.
void MainWindow::updateWebStatus()
{
    // Called before the header exists, so there may be no pill yet.
    if (!m_webPill)
        return;
    const int clients = m_server->clientCount();
    if (!m_server->isListening()) {
        m_webPill->setKeyValue(tr("Web"), tr("Offline"));
        m_webPill->setLevel(LevelNeutral);
    } else if (clients > 0) {
        m_webPill->setKeyValue(tr("Web"), clients == 1 ? tr("1 client") : tr("%1 clients").arg(clients));
        m_webPill->setLevel(LevelSuccess);
    } else if (!m_phoneNetwork) {
        // Listening, but for this PC alone: the dialog behind the pill has no address to offer.
        m_webPill->setKeyValue(tr("Web"), tr("No network"));
        m_webPill->setLevel(LevelWarning);
    } else {
        m_webPill->setKeyValue(tr("Web"), tr("Ready"));
        m_webPill->setLevel(LevelInfo);
    }
}

// Whether a phone could reach this PC, by the mobile dialog's own rule; a worker reads the
// interfaces, while the 7 ms tick runs on here.
void MainWindow::checkPhoneNetwork()
{
    // The result reaches the pill only through setPhoneNetwork, which repaints it only when the
    // answer changes.
    corvane::NetworkInterfaceLister::bestLanAddressLater(
        this, [this](const QString &address) { setPhoneNetwork(ostra::reachableFromPhone(address)); });
}

void MainWindow::setPhoneNetwork(bool reachable)
{
    // Repeated checks with the same answer cost no repaint of the web pill.
    if (reachable == m_phoneNetwork)
        return;
    m_phoneNetwork = reachable;
    updateWebStatus();
}

// An empty name shows None. The tooltip carries the full name only when elision shortened it;
// otherwise it offers "Change profile".
void MainWindow::updateProfilePill()
{
    if (!m_profilePill || !m_controller)
        return;
    const QString name = m_controller->profileManager()->activeProfileName();
    const QString shown = elidedProfileName(name);
    m_profilePill->setKeyValue(tr("Profile"), name.isEmpty() ? tr("None") : shown);
    // Comparing the elided text with the full name is how a cut is detected: a name that fits is
    // returned unchanged.
    m_profilePill->setToolTip(shown == name ? tr("Change profile") : name);
    m_profilePill->setLevel(LevelNeutral);
}

// Also refreshes the race control overlay and the hold box, so this one call, from resize or
// elsewhere, brings all three in step. Both overlays take the same place, so the pit limiter one
// is hidden while the lounge stop setting is on.
void MainWindow::updatePitLimiterOverlay()
{
    if (!m_controller)
        return;
    showRaceControlStopOverlay();
    updateRaceHoldBox();
    if (!m_pitLimiterOverlay)
        return;
    const bool show = m_controller->isPitLimiterActive() && !m_controller->loungeSettings().stopped;
    m_pitLimiterOverlay->setVisible(show);
    if (show)
        placeOverlayLabel(this, m_pitLimiterOverlay);
}

// The label is made lazily, on the first applied stop only, and afterwards kept and hidden.
// m_controller must not be null here; updatePitLimiterOverlay checks this before calling.
void MainWindow::showRaceControlStopOverlay()
{
    const corvane::LoungeSettings lounge = m_controller->loungeSettings();
    const bool stopped = m_controller->isLoungeStopApplied();
    if (!m_raceControlStopOverlay) {
        if (!stopped)
            return;
        m_raceControlStopOverlay =
            makeOverlayLabel(this, "raceControlStopOverlay", QStringLiteral("rgba(220, 38, 38, 0.94)"));
    }
    // Only a stop reason of exactly "connection_lost" gets the connection wording; any other
    // reason reads as a stop by race control.
    const QString stop = lounge.stopReason == QLatin1String("connection_lost") ? tr("Stopped: race control connection lost")
                                                                               : tr("Stopped by race control");
    // Away from the car page the user learns where the way out is told.
    m_raceControlStopOverlay->setText(m_currentPage == CarPage ? stop
                                                               : tr("%1 \u00B7 see the RC Car page").arg(stop));
    // Text is set even when hidden, so the label is current whenever it next shows.
    m_raceControlStopOverlay->setVisible(stopped);
    if (stopped)
        placeOverlayLabel(this, m_raceControlStopOverlay);
}

// Shown only while the lounge stop is applied. The message is chosen in order: a silent race
// control first, then a stop by the link with the link endable, then a stop by the link alone,
// then any other stop.
void MainWindow::updateRaceHoldBox()
{
    if (!m_raceHoldBox)
        return;
    const bool stopped = m_controller->isLoungeStopApplied();
    m_raceHoldBox->setVisible(stopped);
    if (!stopped)
        return;
    // No release frees the car while the link hears no race control, and none may come once
    // it is off: the user is told the way out that needs none.
    const bool endable = m_controller->canEndLoungeSafetyLink();
    const bool byLink = m_controller->loungeSettings().stopReason == QLatin1String("connection_lost");
    if (m_controller->isRaceControlSilent())
        m_raceHoldMessage->setText(tr("Race control has not been heard within the safety link's time-out, so the link holds "
                                      "this car stopped until race control's Resume. If race control is gone for good, end "
                                      "the safety link here."));
    else if (byLink && endable)
        m_raceHoldMessage->setText(tr("The safety link stopped this car when race control fell silent, and is off now: race "
                                      "control's Resume frees it. If race control is gone for good, end the safety link's "
                                      "stop here."));
    else if (byLink)
        m_raceHoldMessage->setText(tr("The safety link stopped this car when race control fell silent: race control's "
                                      "Resume frees it."));
    else
        m_raceHoldMessage->setText(tr("Race control stopped this car: its Resume frees it."));
    m_endSafetyLinkButton->setVisible(endable);
}

// The branches check the watchdog being off first, then the stop reason, then laterStop and
// stopHeld. Example: watchdog on, reason "connection_lost", laterStop true, stopHeld false reaches
// the sixth text, which also ends a later network stop.
void MainWindow::confirmEndSafetyLink()
{
    // Names each stop it ends by who made it, as far as the station can tell: a race control's
    // safety link says that it holds the car, any other stop over the network may be race
    // control's or a phone's.
    const corvane::LoungeSettings lounge = m_controller->loungeSettings();
    QString text;
    if (!lounge.watchdogEnabled && !lounge.laterStop)
        text = tr("The safety link is off already. The stop it made when race control fell silent ends: the throttle comes "
                  "back once the pedal has been released.");
    else if (!lounge.watchdogEnabled && lounge.stopHeld)
        text = tr("The safety link is off already. The stop it made when race control fell silent ends, and so does race "
                  "control's own stop of this car, given after it: the throttle comes back once the pedal has been released.");
    else if (!lounge.watchdogEnabled)
        text = tr("The safety link is off already. The stop it made when race control fell silent ends, and so does a stop "
                  "sent over the network after it, by race control or the phone app: the throttle comes back once the pedal "
                  "has been released.");
    else if (lounge.stopReason == QLatin1String("connection_lost") && !lounge.laterStop)
        text = tr("This car then no longer stops by itself when race control falls silent. The stop the safety link made "
                  "when race control fell silent ends too: the throttle comes back once the pedal has been released.");
    else if (lounge.stopReason == QLatin1String("connection_lost") && lounge.stopHeld)
        text = tr("This car then no longer stops by itself when race control falls silent. The stop the safety link made "
                  "when race control fell silent ends too, and so does race control's own stop of this car, given after "
                  "it: the throttle comes back once the pedal has been released.");
    else if (lounge.stopReason == QLatin1String("connection_lost"))
        text = tr("This car then no longer stops by itself when race control falls silent. The stop the safety link made "
                  "when race control fell silent ends too, and so does a stop sent over the network after it, by race "
                  "control or the phone app: the throttle comes back once the pedal has been released.");
    else if (lounge.stopHeld)
        text = tr("This car then no longer stops by itself when race control falls silent. Race control's own stop of this "
                  "car, given before it fell silent, ends too: the throttle comes back once the pedal has been released.");
    else
        text = tr("This car then no longer stops by itself when race control falls silent. A stop sent over the network "
                  "by race control or the phone app ends too: the throttle comes back once the pedal has been released.");
    // Parented to the window and run by execAfterTick, so the result arrives in the callback
    // rather than from this call.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("End the safety link?"), text, QMessageBox::Cancel, this);
    // Plain text keeps any markup in a translation from being interpreted.
    box->setTextFormat(Qt::PlainText);
    QPushButton *end = box->addButton(tr("End safety link"), QMessageBox::DestructiveRole);
    // Cancel is the default, so Return alone never ends the safety link.
    box->setDefaultButton(QMessageBox::Cancel);
    // The toast comes only when End was clicked, ending failed, and the stop is still applied. A
    // failed end whose stop has already gone stays silent.
    ostra::execAfterTick(box, [this, box, end](int) {
        // Race control may have been heard while the box was open: its Resume is the way then.
        if (box->clickedButton() == end && !m_controller->endLoungeSafetyLink() && m_controller->isLoungeStopApplied())
            showToast(this, tr("Race control is heard again: the safety link stays, and its Resume frees the car"));
    });
}

// Runs after the base class, so the overlays are placed against the new size.
void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    updatePitLimiterOverlay();
}

// Lists only profiles of the active vehicle type, sorted case-insensitively, and checks the active
// one. The menu is a local object: exec blocks until a choice or dismissal, and the menu is
// destroyed on return.
void MainWindow::rebuildProfileMenu()
{
    corvane::ProfileManager *store = m_controller->profileManager();
    const QString type = store->activeVehicleType();
    QList<Profile> profiles = store->profiles();
    // The erase-remove idiom: remove_if moves the kept profiles forward, and erase cuts off the
    // tail.
    profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                  [&](const Profile &p) { return p.vehicleType != type; }),
                   profiles.end());
    // std::sort is not stable, so names equal apart from case come in no fixed order.
    std::sort(profiles.begin(), profiles.end(), [](const Profile &a, const Profile &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });

    QMenu menu(this);
    const QString activeId = store->activeProfileId();
    for (const Profile &profile : profiles) {
        // The menu shows the elided name with the same width limit as the pill.
        QAction *action = menu.addAction(ostra::plainActionText(elidedProfileName(profile.name)));
        action->setCheckable(true);
        action->setChecked(profile.id == activeId);
        const QString id = profile.id;
        // The id is copied because the loop's reference dies with the loop. The store is the
        // connection's context, so the connection goes when the store does.
        connect(action, &QAction::triggered, store, [store, id] { store->setActiveProfile(id); });
    }
    menu.addSeparator();
    connect(menu.addAction(tr("Manage profiles\u2026")), &QAction::triggered, this,
            &MainWindow::openProfileManagerDialog);
    // Pops up 4 px below the pill's bottom left corner, in global coordinates.
    menu.exec(m_profilePill->mapToGlobal(QPoint(0, m_profilePill->height() + 4)));
}

void MainWindow::openProfileManagerDialog()
{
    // The dialog works on the controller's profile manager and is parented to this window.
    ostra::execAfterTick(new corvane::ProfileManagerDialog(m_controller->profileManager(), this));
}
