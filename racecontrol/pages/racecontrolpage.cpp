/*
 * Builds the race director's page over a RaceControl, which holds all station state; the page only
 * reads it and sends commands through it. refresh rereads the included stations and repaints the
 * counts, the all-cars cap buttons, the safety pill and the bottom buttons. It runs every 100 ms
 * while the page is shown, when the resume confirmation runs out, and after each rebuild or STOP
 * ALL / Resume all click. rebuildCards keeps one RaceCarCard per included station id, in list
 * order, reusing the cards it already has. STOP ALL is sent at once, while Resume all needs a
 * second click within three seconds; both report cars that did not confirm in a toast.
 */
#include "racecontrol/pages/racecontrolpage.h"

#include "ostraui/card.h"
#include "ostraui/focusring.h"
#include "ostraui/pill.h"
#include "ostraui/responsivegrid.h"
#include "ostraui/theme.h"
#include "ostraui/toast.h"
#include "racecontrol/pages/racecarcard.h"
#include "racecontrol/pages/racecardialog.h"
#include "racecontrol/pages/racedisplay.h"
#include "racecontrol/pages/racestationsdialog.h"
#include "racecontrol/racecontrol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Ten reads per second of what RaceControl holds, only while the page is shown.
constexpr int kRefreshMs = 100;
// Window for the second Resume all click; after it runs out, the next click only arms the
// confirmation again.
constexpr int kResumeConfirmMs = 3000;
// Cap buttons in their left-to-right order; 0 reads "Off" and sends the pit limiter disabled
// through capCommandData.
const int kAllCarsCaps[] = {0, 75, 50, 30};

} // namespace

RaceControlPage::RaceControlPage(RaceControl *control, QWidget *parent)
    : QWidget(parent)
    , m_control(control)
    , m_refreshTimer(new QTimer(this))
    , m_resumeConfirmTimer(new QTimer(this))
{
    m_refreshTimer->setInterval(kRefreshMs);
    m_resumeConfirmTimer->setSingleShot(true);
    m_resumeConfirmTimer->setInterval(kResumeConfirmMs);
    // A precise timer keeps the confirmation window at the full three seconds rather than letting
    // Qt coarsen it.
    m_resumeConfirmTimer->setTimerType(Qt::PreciseTimer);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling, so the card grid has to fit the viewport width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ostra::makeScrollBody(scroll);
    // m_content also parents the cards that rebuildCards creates later.
    m_content = new QWidget(scroll);
    scroll->setWidget(m_content);
    outer->addWidget(scroll, 1);

    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(8, 0, 8, 16);
    content->setSpacing(16);

    QLabel *intro = ostra::makeRoleLabel(
        tr("Watch and control every car at once: stop all, speed caps, safety link."), "subline", m_content);
    content->addWidget(intro);

    // The cards, the car grid and the hint stand on a panel of the window's colour: the
    // backdrop's bright dashed curve would otherwise run between the cards and through the hint.
    auto *body = new QFrame(m_content);
    body->setObjectName(QStringLiteral("raceBody"));
    body->setStyleSheet(QStringLiteral("QFrame#raceBody { background: %1; border-radius: 18px; }")
                            .arg(ostra::colorHex(ostra::ThemeColors::windowBg)));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(16);
    content->addWidget(body);

    auto *header = new ostra::Card(m_content, 1);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(24);
    // makeCountStat stores the new number label through the pointer, so these three members are
    // set before the first refresh runs at the end of the constructor.
    makeCountStat(headerRow, tr("Running"), QColor(0x0D8A57), &m_runningCount);
    makeCountStat(headerRow, tr("Stopped"), QColor(0xC81F24), &m_stoppedCount);
    makeCountStat(headerRow, tr("Not ready"), QColor(0x8A94A3), &m_notReadyCount);
    headerRow->addStretch();
    m_safetyPill = new ostra::Pill(header, ostra::Pill::Plain);
    m_safetyPill->setClickable(true);
    m_safetyPill->setToolTip(tr("Safety link: every car stops if this OSTRA stops talking to it"));
    headerRow->addWidget(m_safetyPill, 0, Qt::AlignVCenter);
    QPushButton *stationsButton = ostra::makeButton(tr("Stations"), false, header);
    headerRow->addWidget(stationsButton, 0, Qt::AlignVCenter);
    header->contentLayout()->addLayout(headerRow);
    bodyLayout->addWidget(header);

    auto *capCard = new ostra::Card(m_content, 1);
    m_capStatus = ostra::makeRoleLabel(QString(), "warning", capCard);
    capCard->contentLayout()->addLayout(ostra::makeHeading(
        tr("Speed cap \u00B7 all cars"),
        tr("Every car's throttle is held to this. A car's own cap applies when it's lower."), m_capStatus));
    auto *capRow = new QHBoxLayout;
    capRow->setSpacing(8);
    for (int percent : kAllCarsCaps) {
        QPushButton *button = ostra::makeButton(percent ? QStringLiteral("%1%").arg(percent) : tr("Off"), false, capCard);
        // A click toggles the check locally, but refresh sets every button's check from what the
        // stations report, so a button stays checked only once the cars take that cap.
        button->setCheckable(true);
        button->setMinimumHeight(40);
        capRow->addWidget(button, 1);
        m_capButtons.append({percent, button});
        // The percent is captured by value, so each button sends its own cap.
        connect(button, &QPushButton::clicked, this, [this, percent] { setAllCarsCap(percent); });
    }
    capCard->contentLayout()->addLayout(capRow);
    bodyLayout->addWidget(capCard);

    // Shown by refresh only while no station is included.
    m_emptyCard = new ostra::Card(m_content, 1);
    m_emptyCard->contentLayout()->setSpacing(10);
    m_emptyCard->contentLayout()->addWidget(ostra::makeRoleLabel(tr("No stations chosen"), "h2", m_emptyCard));
    QLabel *emptyText = ostra::makeRoleLabel(
        tr("Choose the transmitters in this venue, add one by IP, or scan this network for them."), "muted", m_emptyCard);
    emptyText->setWordWrap(true);
    m_emptyCard->contentLayout()->addWidget(emptyText);
    QPushButton *chooseButton = ostra::makeButton(tr("Choose stations"), true, m_emptyCard);
    m_emptyCard->contentLayout()->addWidget(chooseButton, 0, Qt::AlignLeft);
    bodyLayout->addWidget(m_emptyCard);

    m_grid = new ostra::ResponsiveGrid(260, 16);
    bodyLayout->addLayout(m_grid);

    QLabel *hint = ostra::makeRoleLabel(tr("Click a car for its own speed cap, reverse, steering trim and force "
                                           "feedback. A stopped car holds neutral throttle until resumed; steering "
                                           "keeps working."),
                                        "muted", m_content);
    hint->setWordWrap(true);
    hint->setContentsMargins(4, 0, 4, 0);
    bodyLayout->addWidget(hint);
    content->addStretch();

    auto *bottomBar = new QWidget(this);
    auto *bottom = new QHBoxLayout(bottomBar);
    bottom->setContentsMargins(8, 12, 8, 4);
    bottom->setSpacing(12);
    m_stopAllButton = ostra::makeButton(tr("\u25A0  STOP ALL"), false, bottomBar);
    m_resumeAllButton = ostra::makeButton(tr("Resume all"), false, bottomBar);
    for (QPushButton *button : {m_stopAllButton, m_resumeAllButton}) {
        button->setProperty("big", true);
        button->setMinimumHeight(60);
    }
    QFont stopFont = ostra::uiFont(17, 700);
    stopFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_stopAllButton->setFont(stopFont);
    // The style sheet reads "txState"; refresh turns it to "locked" while there is nothing to
    // stop.
    ostra::setStyleState(m_stopAllButton, "txState", QStringLiteral("stop"));
    bottom->addWidget(m_stopAllButton, 2);
    bottom->addWidget(m_resumeAllButton, 1);
    outer->addWidget(bottomBar);

    connect(m_safetyPill, &ostra::Pill::clicked, this, &RaceControlPage::openStationsDialog);
    connect(stationsButton, &QPushButton::clicked, this, &RaceControlPage::openStationsDialog);
    connect(chooseButton, &QPushButton::clicked, this, &RaceControlPage::openStationsDialog);
    connect(m_stopAllButton, &QPushButton::clicked, this, &RaceControlPage::stopAll);
    connect(m_resumeAllButton, &QPushButton::clicked, this, &RaceControlPage::resumeAll);
    // When the confirmation runs out, refresh turns the button text back to "Resume all".
    connect(m_resumeConfirmTimer, &QTimer::timeout, this, &RaceControlPage::refresh);
    connect(m_refreshTimer, &QTimer::timeout, this, &RaceControlPage::refresh);
    // A change to the station list rebuilds the cards, which also refreshes.
    connect(m_control, &RaceControl::stationsChanged, this, &RaceControlPage::rebuildCards);
    connect(m_control, &RaceControl::errorOccurred, this, [this](const QString &message) {
        // An open stations dialog shows it under its add field. It tells of a station, whatever
        // page is in view, unlike an answer to what was asked on this page.
        const QList<RaceStationsDialog *> dialogs = findChildren<RaceStationsDialog *>();
        if (std::none_of(dialogs.cbegin(), dialogs.cend(), [](RaceStationsDialog *d) { return d->isVisible(); }))
            ostra::showToast(window(), message);
    });

    // Builds the grid and counts before the page is first shown.
    rebuildCards();
}

void RaceControlPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Station links open only once the page is seen; RaceControl ignores the call when its links
    // are already open.
    m_control->openIncludedStations();
    m_refreshTimer->start();
    // Repaints at once instead of waiting a full period for the first tick.
    refresh();
}

void RaceControlPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the polling stops; the station links stay open.
    m_refreshTimer->stop();
}

// Example: A linked, supported, not stopped, transmitter connected: running. B supported and
// stopped: stopped and resumable. C with no signal: not ready. Counts read 1, 1, 1, and the caps
// of A and B decide the cap buttons.
void RaceControlPage::refresh()
{
    const QList<RaceStation> stations = m_control->includedStations();
    int running = 0;
    int stopped = 0;
    int notReady = 0;
    int notCovered = 0;
    // Stopped, or held stopped from here while it still drives: what Resume all frees.
    int resumable = 0;
    QList<int> caps;
    for (int i = 0; i < stations.size(); ++i) {
        const RaceStation &station = stations.at(i);
        if (RaceCarCard *card = m_cards.value(station.id))
            card->refresh(i);
        // Only cars that take race control add a cap or count as resumable; a car held stopped
        // here that still drives counts as both running and resumable.
        if (isRaceControlSupported(station)) {
            caps.append(pitLimiterPercentOf(station));
            resumable += isStationStopped(station) || station.stopHeld ? 1 : 0;
        }
        if (isStationRunning(station)) {
            ++running;
            // Cars not covered by the safety link are counted among the running ones only.
            notCovered += station.uncovered ? 1 : 0;
        } else if (isRaceControlSupported(station) && isStationStopped(station)) {
            ++stopped;
        } else {
            ++notReady;
        }
    }
    m_runningCount->setText(QString::number(running));
    m_stoppedCount->setText(QString::number(stopped));
    m_notReadyCount->setText(QString::number(notReady));
    m_emptyCard->setVisible(stations.isEmpty());

    // Example: caps {50, 50, 0} give count(50) = 2, not 3, so mixed; selection -1 checks no button
    // and the status reads "Mixed". Caps {30, 30} check 30% and read "Max 30% throttle"; caps {0}
    // check Off and read "No limit".
    const bool mixed = !caps.isEmpty() && caps.count(caps.first()) != caps.size();
    const int selection = caps.isEmpty() || mixed ? -1 : caps.first();
    for (const auto &[percent, button] : std::as_const(m_capButtons)) {
        button->setChecked(percent == selection);
        // With no car that takes race control, every cap button is disabled.
        button->setEnabled(!caps.isEmpty());
    }
    if (caps.isEmpty())
        m_capStatus->setText(QString());
    else if (mixed)
        m_capStatus->setText(tr("Mixed"));
    else
        m_capStatus->setText(selection ? tr("Max %1% throttle").arg(selection) : tr("No limit"));

    const bool safetyOn = m_control->watchdog();
    // Warning level without the pulse when the link is on but a running car is not covered; the
    // plain "on" state is the only one that pulses.
    if (safetyOn && notCovered > 0) {
        m_safetyPill->setText(notCovered == 1 ? tr("Safety link: 1 car not covered")
                                              : tr("Safety link: %1 cars not covered").arg(notCovered));
        m_safetyPill->setLevel(ostra::LevelWarning);
        m_safetyPill->setPulsing(false);
    } else {
        m_safetyPill->setText(safetyOn ? tr("Safety link on") : tr("Safety link off"));
        m_safetyPill->setLevel(safetyOn ? ostra::LevelSuccess : ostra::LevelNeutral);
        m_safetyPill->setPulsing(safetyOn);
    }

    // A chosen station out of reach is held stopped too, and gets its stop once it is linked.
    m_stopAllButton->setEnabled(!stations.isEmpty());
    ostra::setStyleState(m_stopAllButton, "txState", stations.isEmpty() ? QStringLiteral("locked") : QStringLiteral("stop"));
    const bool confirming = m_resumeConfirmTimer->isActive();
    m_resumeAllButton->setEnabled(resumable >= 1);
    m_resumeAllButton->setText(confirming ? tr("Click again to resume") : tr("Resume all"));
    // The "go" style shows only while a second click would resume something.
    ostra::setStyleState(m_resumeAllButton, "txState", confirming && resumable >= 1 ? QStringLiteral("go") : QString());
}

// The grid is left alone when it already holds exactly the included stations' cards, in their
// order. Otherwise every layout item is taken out, the cards of ids no longer included are
// dropped, and the grid is refilled in list order, with new cards only for new ids.
void RaceControlPage::rebuildCards()
{
    QStringList ids;
    for (const RaceStation &station : m_control->includedStations())
        ids.append(station.id);
    bool same = m_cards.size() == ids.size() && m_grid->count() == ids.size();
    for (int i = 0; same && i < ids.size(); ++i) {
        RaceCarCard *card = m_cards.value(ids.at(i));
        same = card && m_grid->itemAt(i)->widget() == card;
    }
    if (!same) {
        // takeAt returns null once the grid is empty; deleting a layout item leaves its widget
        // alive for reuse.
        while (QLayoutItem *item = m_grid->takeAt(0))
            delete item;
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (ids.contains(it.key())) {
                ++it;
                continue;
            }
            // deleteLater destroys the card only once control returns to the event loop.
            it.value()->deleteLater();
            it = m_cards.erase(it);
        }
        for (const QString &id : std::as_const(ids)) {
            RaceCarCard *card = m_cards.value(id);
            if (!card) {
                card = new RaceCarCard(m_control, id, m_content);
                // The id is captured by value, so the dialog opens for the car this card stands
                // for.
                connect(card, &ostra::Card::clicked, this, [this, id] { openCarDialog(id); });
                m_cards.insert(id, card);
            }
            m_grid->addWidget(card);
            // A child created after its parent is shown stays hidden until shown explicitly.
            card->show();
        }
    }
    // Refreshes whether or not the grid changed.
    refresh();
}

void RaceControlPage::stopAll()
{
    // A Resume all clicked before it needs its two clicks again.
    m_resumeConfirmTimer->stop();
    refresh();
    // Every chosen car counts, also one out of reach now: it has its stop once it is linked, and
    // until it reports that, it is named with those whose stop was not confirmed.
    QStringList chosen;
    QStringList unreached;
    // chosen holds every included station; unreached holds those that do not take race control
    // right now.
    for (const RaceStation &station : m_control->includedStations()) {
        chosen.append(station.id);
        if (!isRaceControlSupported(station))
            unreached.append(station.id);
    }
    m_control->commandAll(QStringLiteral("action_lounge_stop"), QJsonObject(),
                          [self = QPointer(this), chosen, unreached](int total, int, const QStringList &unconfirmed,
                                                                     const QHash<QString, QString> &) {
                              // The page may be gone before the last answer arrives.
                              if (!self)
                                  return;
                              // total is 0 when no included station took the command.
                              if (total == 0) {
                                  ostra::showToast(self, tr("No cars online to stop"));
                                  return;
                              }
                              QStringList notStopped;
                              for (const QString &id : chosen) {
                                  // The station is looked up again when the answers arrive, since
                                  // what it reports may have changed since the click.
                                  const RaceStation *station = self->m_control->findStation(id);
                                  const bool reportsStopped = station && isRaceControlSupported(*station) && isStationStopped(*station);
                                  // Example: chosen A, B, C, with A unconfirmed and C unreached
                                  // and not reporting stopped. notStopped is A, C, so the toast
                                  // reads "Stopped 1 of 3 cars — check the others: A, C" with
                                  // their names.
                                  if (unconfirmed.contains(id) || (unreached.contains(id) && !reportsStopped))
                                      notStopped.append(id);
                              }
                              if (!notStopped.isEmpty())
                                  ostra::showToast(self, tr("Stopped %1 of %2 cars \u2014 check the others: %3")
                                                             .arg(chosen.size() - notStopped.size())
                                                             .arg(chosen.size())
                                                             .arg(self->stationNames(notStopped)));
                          });
}

void RaceControlPage::resumeAll()
{
    // Second click within the window: the release goes out and the confirmation ends. The first
    // click only starts the timer, and refresh then shows "Click again to resume".
    if (m_resumeConfirmTimer->isActive()) {
        m_resumeConfirmTimer->stop();
        m_control->commandAll(QStringLiteral("action_lounge_release"), QJsonObject(),
                              [self = QPointer(this)](int total, int ok, const QStringList &unconfirmed,
                                                      const QHash<QString, QString> &why) {
                                  // A toast only when some car did not confirm its release,
                                  // listing each reason with the cars it held back.
                                  if (self && ok < total)
                                      ostra::showToast(self, tr("Resumed %1 of %2 cars \u2014 %3")
                                                                 .arg(ok)
                                                                 .arg(total)
                                                                 .arg(self->reasonsText(unconfirmed, why)));
                              });
    } else {
        m_resumeConfirmTimer->start();
    }
    refresh();
}

QString RaceControlPage::stationNames(const QStringList &ids) const
{
    QStringList names;
    for (const QString &id : ids) {
        // Ids without a station are skipped, so the list can hold fewer names than ids.
        if (const RaceStation *station = m_control->findStation(id))
            names.append(station->name);
    }
    return names.join(QStringLiteral(", "));
}

// Example: ids A, B, C with why A "busy", B missing, C "busy". reasons becomes ["busy", ""], and
// the result is "A, C: busy; B". A missing reason reads as empty, so those cars are named with no
// reason.
QString RaceControlPage::reasonsText(const QStringList &ids, const QHash<QString, QString> &why) const
{
    // The cars a reason holds back named together, in the order of the list.
    QStringList reasons;
    QHash<QString, QStringList> named;
    for (const QString &id : ids) {
        const QString reason = why.value(id);
        if (!named.contains(reason))
            reasons.append(reason);
        named[reason].append(id);
    }
    QStringList parts;
    for (const QString &reason : std::as_const(reasons)) {
        const QString names = stationNames(named.value(reason));
        parts.append(reason.isEmpty() ? names : tr("%1: %2").arg(names, stationWords(reason)));
    }
    return parts.join(QStringLiteral("; "));
}

void RaceControlPage::setAllCarsCap(int percent)
{
    // No answer is awaited; refresh shows the new cap once the stations report it.
    m_control->commandAll(QStringLiteral("set_lounge_pit_limiter"), capCommandData(percent));
}

void RaceControlPage::openStationsDialog()
{
    // Parented to the page, so the error handler's findChildren sees it while it is open.
    auto *dialog = new RaceStationsDialog(m_control, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows it window-modal without blocking; it deletes itself on close.
    dialog->open();
}

void RaceControlPage::openCarDialog(const QString &stationId)
{
    // Stays 0 when the id is not among the included stations.
    int index = 0;
    const QList<RaceStation> stations = m_control->includedStations();
    for (int i = 0; i < stations.size(); ++i) {
        if (stations.at(i).id == stationId)
            index = i;
    }
    auto *dialog = new RaceCarDialog(m_control, stationId, index, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace corvane
