/*
 * Builds and runs one car's dialog: the constructor lays out the status, names, live tiles,
 * own-cap and tuning sections and the stop button, then starts a 100 ms timer that calls refresh.
 * Refresh redraws every widget from the station's entry in RaceControl and from the locally held
 * axis and force-feedback objects. loadTuning fills those objects once, and fills them again when
 * the station links anew after one of its requests failed. Axis and force-feedback edits are
 * merged into the held object and shown before the station answers. Cap, reverse and stop go out
 * as RaceControl commands and show only once the station's entry changes.
 */
#include "racecontrol/pages/racecardialog.h"

#include "ostraui/dialogchrome.h"
#include "ostraui/pill.h"
#include "ostraui/theme.h"
#include "ostraui/toast.h"
#include "ostraui/toggle.h"
#include "profiles/profilename.h"
#include "racecontrol/pages/racedisplay.h"
#include "racecontrol/racecontrol.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Interval of the live timer: the gas, brake, steer and gear tiles, the status pill and the cap
// buttons are redrawn ten times a second.
constexpr int kLiveMs = 100;
constexpr int kMinimumWidth = 520;
// Used for both the car name and the driver field.
constexpr int kNameMaxLength = 18;
// One checkable button per entry, in this order; 0 means no own cap and is labelled Off, and
// refresh checks the button whose percent equals the station's own cap.
const int kOwnCaps[] = {0, 75, 50, 30, 15};

// Keys shared by the tuning replies, the held objects and the partial saves; refresh treats the
// presence of steeringCenter and strength as proof that the matching reply has arrived.
const QString kSteeringCenter = QStringLiteral("steeringCenter");
const QString kSmoothDeceleration = QStringLiteral("smoothDeceleration");
const QString kDecelRate = QStringLiteral("decelRate");
const QString kStrength = QStringLiteral("strength");
const QString kCentering = QStringLiteral("centering");

// A label over a muted hint, for the rows whose control sits at the right.
QVBoxLayout *titledColumn(const QString &title, const QString &hint, QWidget *parent, QLabel **hintOut = nullptr)
{
    // Zero spacing keeps the hint tight under its title; hintOut hands the hint label back so
    // refresh can rewrite it later, as for reverse and force feedback.
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(ostra::makeRoleLabel(title, "body", parent));
    QLabel *hintLabel = ostra::makeRoleLabel(hint, "muted", parent);
    hintLabel->setWordWrap(true);
    column->addWidget(hintLabel);
    if (hintOut)
        *hintOut = hintLabel;
    return column;
}

} // namespace

// Link problems are checked first and win over the stop state, so a WrongCar station reads as
// blocked even if its state says stopped. Past them, only a supported, stopped station gets a
// reason.
QString stopReasonText(const RaceStation &station)
{
    switch (station.status) {
    case WrongCar: return RaceCarDialog::tr("A different transmitter answered at %1. Commands are blocked.").arg(station.host);
    case NoSignal: return RaceCarDialog::tr("%1 isn't reachable. Check the station is on and on this network.").arg(station.host);
    case UpdateFirmware: return RaceCarDialog::tr("This transmitter's firmware has no race control. Update it to 1.2.27 or later.");
    default: break;
    }
    // An empty result makes refresh hide the warning label.
    if (!isRaceControlSupported(station) || !isStationStopped(station))
        return QString();
    // Only a stopReason of connection_lost reads as the safety link; any other or missing reason
    // reads as a stop from race control.
    if (station.state.value(QStringLiteral("stopReason")).toString() == QLatin1String("connection_lost"))
        return RaceCarDialog::tr("Stopped by the safety link: the station stopped hearing race control. Resume it when the track is clear.");
    return RaceCarDialog::tr("Stopped from race control. The driver has no throttle until you resume it.");
}

RaceCarDialog::RaceCarDialog(RaceControl *control, const QString &stationId, int index, QWidget *parent)
    : QDialog(parent)
    , m_control(control)
    , m_stationId(stationId)
    , m_index(index)
    , m_liveTimer(new QTimer(this))
{
    // The station may already be gone: title and name field then fall back to empty, and the first
    // refresh below rejects the dialog.
    const RaceStation *station = m_control->findStation(stationId);
    setWindowTitle(QStringLiteral("%1 \u00B7 %2").arg(carNumberText(index), station ? station->name : QString()));
    setMinimumWidth(kMinimumWidth);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(24, 8, 24, 24);
    main->setSpacing(14);

    auto *pillRow = new QHBoxLayout;
    m_pill = new ostra::Pill(this, ostra::Pill::Plain);
    pillRow->addWidget(m_pill);
    pillRow->addStretch();
    main->addLayout(pillRow);

    // Plain text, so a host or name inside the reason is shown as typed and never read as markup.
    m_stopReason = ostra::makeRoleLabel(QString(), "warning", this);
    m_stopReason->setWordWrap(true);
    m_stopReason->setTextFormat(Qt::PlainText);
    main->addWidget(m_stopReason);

    auto *names = new QGridLayout;
    names->setHorizontalSpacing(12);
    names->addWidget(ostra::makeRoleLabel(tr("Car name"), "muted", this), 0, 0);
    names->addWidget(ostra::makeRoleLabel(tr("Driver"), "muted", this), 0, 1);
    // Both fields are filled only here; refresh never rewrites them, so the timer cannot overwrite
    // what is being typed.
    m_nameField = new QLineEdit(station ? station->name : QString(), this);
    m_nameField->setMaxLength(kNameMaxLength);
    m_driverField = new QLineEdit(m_control->driverName(stationId), this);
    m_driverField->setMaxLength(kNameMaxLength);
    m_driverField->setPlaceholderText(tr("Who is driving"));
    names->addWidget(m_nameField, 1, 0);
    names->addWidget(m_driverField, 1, 1);
    // Spans both columns and stays hidden until commitNameEdits refuses a name.
    m_nameRefusal = ostra::makeRoleLabel(QString(), "warning", this);
    m_nameRefusal->setWordWrap(true);
    m_nameRefusal->setTextFormat(Qt::PlainText);
    m_nameRefusal->hide();
    names->addWidget(m_nameRefusal, 2, 0, 1, 2);
    main->addLayout(names);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // Each tile hands back only its value label, which shows noValueText until live data is shown.
    m_gasTile = makeStatTile(tiles, tr("Gas"), QColor(0x0D8A57));
    m_brakeTile = makeStatTile(tiles, tr("Brake"), QColor(0xC81F24));
    m_steerTile = makeStatTile(tiles, tr("Steer"), QColor(0x0B7FD0));
    m_gearTile = makeStatTile(tiles, tr("Gear"), QColor(0x0F1720));
    main->addLayout(tiles);

    // Own cap and reverse.
    m_capSection = new QWidget(this);
    auto *cap = new QVBoxLayout(m_capSection);
    cap->setContentsMargins(0, 0, 0, 0);
    cap->setSpacing(10);
    auto *capHead = new QHBoxLayout;
    capHead->addWidget(ostra::makeRoleLabel(tr("Speed cap \u00B7 this car"), "h3", m_capSection));
    capHead->addStretch();
    m_ownCapStatus = ostra::makeRoleLabel(QString(), "warning", m_capSection);
    capHead->addWidget(m_ownCapStatus);
    cap->addLayout(capHead);
    auto *capRow = new QHBoxLayout;
    capRow->setSpacing(8);
    // Clicking a button sends the cap but does not decide which button stays checked: the next
    // refresh checks the one matching the station's reported cap, undoing the click's own toggle
    // until the station agrees.
    for (int percent : kOwnCaps) {
        QPushButton *button =
            ostra::makeButton(percent ? QStringLiteral("%1%").arg(percent) : tr("Off"), false, m_capSection);
        button->setCheckable(true);
        button->setMinimumHeight(40);
        capRow->addWidget(button, 1);
        m_capButtons.append({percent, button});
        connect(button, &QPushButton::clicked, this, [this, percent] { setSpeedCap(percent); });
    }
    cap->addLayout(capRow);
    auto *fineRow = new QHBoxLayout;
    fineRow->addWidget(ostra::makeRoleLabel(tr("Fine-tune"), "muted", m_capSection));
    fineRow->addStretch();
    // The stepper writes its value label into m_fineTuneValue, which refresh fills from the
    // station's own cap.
    fineRow->addWidget(makeStepper(QStringLiteral("fineTune"), [this](int s) { stepSpeedCap(s); }, &m_fineTuneValue));
    cap->addLayout(fineRow);
    auto *reverseRow = new QHBoxLayout;
    // The hint is left empty here; refresh writes the on or off wording.
    reverseRow->addLayout(titledColumn(tr("Allow reverse"), QString(), m_capSection, &m_reverseHint), 1);
    m_reverseToggle = new ostra::Toggle(m_capSection);
    reverseRow->addWidget(m_reverseToggle);
    cap->addLayout(reverseRow);
    main->addWidget(m_capSection);

    // Tuning through the station's own axis and force-feedback settings.
    m_tuningSection = new QWidget(this);
    auto *tuning = new QVBoxLayout(m_tuningSection);
    tuning->setContentsMargins(0, 0, 0, 0);
    tuning->setSpacing(10);
    tuning->addWidget(ostra::makeHairline(m_tuningSection));
    // Shown until an axis reply carrying steeringCenter has been stored.
    m_loading = ostra::makeRoleLabel(tr("Loading car settings\u2026"), "muted", m_tuningSection);
    tuning->addWidget(m_loading);
    auto *trimRow = new QHBoxLayout;
    trimRow->addLayout(titledColumn(tr("Steering trim"), tr("Steering center, applied live"), m_tuningSection), 1);
    m_undoButton = ostra::makeButton(tr("Undo"), false, m_tuningSection);
    m_undoButton->setProperty("ghost", true);
    trimRow->addWidget(m_undoButton);
    trimRow->addWidget(makeStepper(QStringLiteral("trim"), [this](int s) { stepSteeringCenter(s); }, &m_trimValue));
    tuning->addLayout(trimRow);
    auto *smoothRow = new QHBoxLayout;
    smoothRow->addLayout(titledColumn(tr("Smooth deceleration"),
                                      tr("Lift off and the car slows gradually, like engine braking"), m_tuningSection),
                         1);
    m_smoothToggle = new ostra::Toggle(m_tuningSection);
    smoothRow->addWidget(m_smoothToggle);
    tuning->addLayout(smoothRow);
    // Kept as its own widget so refresh can disable the rate while smooth deceleration is off.
    m_rateRow = new QWidget(m_tuningSection);
    auto *rate = new QHBoxLayout(m_rateRow);
    rate->setContentsMargins(0, 0, 0, 0);
    rate->addWidget(ostra::makeRoleLabel(tr("Rate \u00B7 higher stops sooner"), "muted", m_rateRow));
    rate->addStretch();
    rate->addWidget(makeStepper(QStringLiteral("rate"), [this](int s) { stepDecelRate(s); }, &m_rateValue));
    tuning->addWidget(m_rateRow);
    auto *ffbRow = new QHBoxLayout;
    ffbRow->addLayout(titledColumn(tr("Force feedback"), QString(), m_tuningSection, &m_ffbHint), 1);
    m_ffbToggle = new ostra::Toggle(m_tuningSection);
    ffbRow->addWidget(m_ffbToggle);
    tuning->addLayout(ffbRow);
    // Its own widget so refresh can hide strength and centering when no wheel reports force
    // feedback.
    m_ffbGrid = new QWidget(m_tuningSection);
    auto *ffbGrid = new QGridLayout(m_ffbGrid);
    ffbGrid->setContentsMargins(0, 0, 0, 0);
    ffbGrid->addWidget(ostra::makeRoleLabel(tr("Strength"), "muted", m_ffbGrid), 0, 0);
    ffbGrid->addWidget(makeStepper(QStringLiteral("strength"), [this](int s) { stepFfbStrength(s); }, &m_strengthValue),
                       0, 1, Qt::AlignRight);
    ffbGrid->addWidget(ostra::makeRoleLabel(tr("Centering"), "muted", m_ffbGrid), 1, 0);
    ffbGrid->addWidget(makeStepper(QStringLiteral("centering"), [this](int s) { stepFfbCentering(s); }, &m_centeringValue),
                       1, 1, Qt::AlignRight);
    tuning->addWidget(m_ffbGrid);
    main->addWidget(m_tuningSection);

    m_bigButton = ostra::makeButton(QString(), false, this);
    m_bigButton->setProperty("big", true);
    m_bigButton->setMinimumHeight(56);
    main->addWidget(m_bigButton);

    // Names commit on leaving a field and again when the dialog finishes, so closing with a field
    // still focused still saves; a second run finds nothing changed and sends nothing.
    connect(m_nameField, &QLineEdit::editingFinished, this, &RaceCarDialog::commitNameEdits);
    connect(m_driverField, &QLineEdit::editingFinished, this, &RaceCarDialog::commitNameEdits);
    connect(this, &QDialog::finished, this, &RaceCarDialog::commitNameEdits);
    // Each toggle sends the state it was clicked to; its checked state is then set again by
    // refresh from the station or the held object.
    connect(m_reverseToggle, &ostra::Toggle::clicked, this, &RaceCarDialog::setReverseAllowed);
    connect(m_undoButton, &QPushButton::clicked, this, &RaceCarDialog::undoSteeringTrim);
    connect(m_smoothToggle, &ostra::Toggle::clicked, this, &RaceCarDialog::setSmoothDeceleration);
    connect(m_ffbToggle, &ostra::Toggle::clicked, this, &RaceCarDialog::setFfbEnabled);
    connect(m_bigButton, &QPushButton::clicked, this, &RaceCarDialog::toggleStop);
    connect(m_liveTimer, &QTimer::timeout, this, &RaceCarDialog::refresh);
    // Only used to notice a station linking again; redrawing is left to the timer.
    connect(m_control, &RaceControl::stationChanged, this, &RaceCarDialog::onStationChanged);

    ostra::applyDialogChrome(this, station ? station->host : QString());
    keepDialogContentSize(this, kMinimumWidth);
    // The first refresh draws at once instead of after the first tick, and rejects if the station
    // is gone; loadTuning then sends the two tuning requests.
    m_liveTimer->start(kLiveMs);
    refresh();
    loadTuning();
}

// Builds a minus, value, plus row named by name, with buttons named minus and plus; step receives
// -1 or +1. valueOut must not be null, since the value label is written through it.
QWidget *RaceCarDialog::makeStepper(const QString &name, const std::function<void(int)> &step, QLabel **valueOut)
{
    auto *stepper = new QWidget(this);
    stepper->setObjectName(name);
    auto *layout = new QHBoxLayout(stepper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto makeStepButton = [stepper](const QString &text, const QString &objectName) {
        QPushButton *button = ostra::makeButton(text, false, stepper);
        button->setObjectName(objectName);
        button->setFixedSize(36, 36);
        button->setFont(ostra::uiFont(18, 600));
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0; }"));
        return button;
    };
    QPushButton *minus = makeStepButton(QStringLiteral("\u2212"), QStringLiteral("minus"));
    *valueOut = new QLabel(stepper);
    (*valueOut)->setFont(ostra::uiFont(15, 600));
    (*valueOut)->setAlignment(Qt::AlignCenter);
    (*valueOut)->setMinimumWidth(60);
    QPushButton *plus = makeStepButton(QStringLiteral("+"), QStringLiteral("plus"));
    layout->addWidget(minus);
    layout->addWidget(*valueOut);
    layout->addWidget(plus);
    connect(minus, &QPushButton::clicked, this, [step] { step(-1); });
    connect(plus, &QPushButton::clicked, this, [step] { step(1); });
    return stepper;
}

// A rounded tile with a caption over a tinted value; the tile takes an equal share of the row and
// only the value label is returned for refresh to update.
QLabel *RaceCarDialog::makeStatTile(QHBoxLayout *row, const QString &caption, const QColor &color)
{
    auto *tile = new QFrame(this);
    tile->setStyleSheet(QStringLiteral("QFrame { background: #F7F9FB; border-radius: 12px; }"));
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    layout->addWidget(ostra::makeRoleLabel(caption, "caption", tile));
    QLabel *value = makeTintLabel(noValueText(), color, 20, tile);
    layout->addWidget(value);
    row->addWidget(tile, 1);
    return value;
}

// Redraws the whole dialog; a station that no longer exists closes the dialog as rejected, and
// nothing else is touched.
void RaceCarDialog::refresh()
{
    const RaceStation *station = m_control->findStation(m_stationId);
    if (!station) {
        reject();
        return;
    }
    const QString title = QStringLiteral("%1 \u00B7 %2").arg(carNumberText(m_index), station->name);
    // Compared first so the ten-times-a-second refresh sets the title only when number or name
    // changed.
    if (windowTitle() != title)
        setWindowTitle(title);
    const StationStatusText status = stationStatusText(*station);
    m_pill->setText(status.text);
    m_pill->setLevel(status.level);
    const QString reason = stopReasonText(*station);
    m_stopReason->setText(reason);
    m_stopReason->setVisible(!reason.isEmpty());

    const bool supported = isRaceControlSupported(*station);
    // Live values need race control support and a non-empty live object; otherwise every tile
    // shows the placeholder.
    const bool liveShown = supported && !station->live.isEmpty();
    const QString none = noValueText();
    const QJsonObject &live = station->live;
    m_gasTile->setText(liveShown ? QStringLiteral("%1%").arg(percentOf(live.value(QStringLiteral("throttle")).toDouble())) : none);
    m_brakeTile->setText(liveShown ? QStringLiteral("%1%").arg(percentOf(live.value(QStringLiteral("brake")).toDouble())) : none);
    m_steerTile->setText(liveShown ? steeringText(live.value(QStringLiteral("steering")).toDouble()) : none);
    m_gearTile->setText(liveShown ? gearText(live.value(QStringLiteral("gear")).toInt()) : none);

    m_capSection->setVisible(supported);
    m_tuningSection->setVisible(supported);
    if (supported) {
        // Both are percentages with 0 meaning no cap. With own 0 and all 0 the status reads No
        // limit, own 0 and all 40 reads All-cars cap 40%, own 30 and all 50 reads Max 30%
        // throttle, own 75 and all 50 reads that all-cars 50% applies.
        const int own = speedCapPercentOf(*station);
        const int all = pitLimiterPercentOf(*station);
        for (const auto &[percent, button] : std::as_const(m_capButtons))
            button->setChecked(percent == own);
        m_fineTuneValue->setText(capText(own));
        if (own == 0)
            m_ownCapStatus->setText(all == 0 ? tr("No limit") : tr("All-cars cap %1%").arg(all));
        else if (all == 0 || own <= all)
            m_ownCapStatus->setText(tr("Max %1% throttle").arg(own));
        else
            m_ownCapStatus->setText(tr("%1% \u00B7 all-cars %2% applies").arg(own).arg(all));
        // A missing reverseAllowed counts as allowed.
        const bool reverse = station->state.value(QStringLiteral("reverseAllowed")).toBool(true);
        m_reverseToggle->setChecked(reverse);
        m_reverseHint->setText(reverse ? tr("On: the driver can back up") : tr("Off: reverse does nothing"));
    }

    // Tuning is drawn from the held axis object, not from the station's entry; until a reply
    // arrives the trim shows the placeholder and the smooth toggle stays disabled.
    const bool hasAxis = m_axis.contains(kSteeringCenter);
    const int center = m_axis.value(kSteeringCenter).toInt();
    const bool smooth = m_axis.value(kSmoothDeceleration).toBool(false);
    m_loading->setVisible(!hasAxis);
    m_trimValue->setText(hasAxis ? QString::number(center) : none);
    // Undo needs a known starting center and a current center that has moved from it.
    m_undoButton->setEnabled(hasAxis && m_undoValue >= 0 && center != m_undoValue);
    m_smoothToggle->setChecked(smooth);
    m_smoothToggle->setEnabled(hasAxis);
    // Shows 0 before any reply, since a missing decelRate reads as 0.
    m_rateValue->setText(QString::number(m_axis.value(kDecelRate).toInt(0)));
    m_rateRow->setEnabled(hasAxis && smooth);

    // Without strength no reply has arrived; without capable no wheel is attached. In either case
    // the toggle is disabled, unchecked and the grid hidden.
    const bool hasFfb = m_ffb.contains(kStrength);
    const bool capable = m_ffb.value(QStringLiteral("capable")).toBool(false);
    const bool on = m_ffb.value(QStringLiteral("enabled")).toBool(false);
    m_ffbToggle->setEnabled(hasFfb && capable);
    m_ffbToggle->setChecked(hasFfb && capable && on);
    if (!hasFfb)
        m_ffbHint->setText(tr("This station doesn't report force feedback"));
    else if (!capable)
        m_ffbHint->setText(tr("No force-feedback wheel connected to this station"));
    else
        m_ffbHint->setText(on ? tr("Road feel from the car") : tr("Off: the wheel uses its own centering"));
    m_ffbGrid->setVisible(hasFfb && capable);
    // Visible whenever a wheel is present, but only editable while force feedback is on.
    m_ffbGrid->setEnabled(on);
    // Strength and centering are held as fractions and shown as percents through percentOf;
    // stepFfbPercent sends percent / 100.
    m_strengthValue->setText(QStringLiteral("%1%").arg(percentOf(m_ffb.value(kStrength).toDouble())));
    m_centeringValue->setText(QStringLiteral("%1%").arg(percentOf(m_ffb.value(kCentering).toDouble())));

    applyStopButtonState(m_bigButton, *station, tr("\u25A0  Stop car %1").arg(carNumberText(m_index)),
                         tr("\u25B6  Resume car %1").arg(carNumberText(m_index)));
}

// Reloads tuning only on a change from not linked to linked, and only if a request of the last
// loadTuning failed; m_linked is updated afterwards so the next change compares against this one.
void RaceCarDialog::onStationChanged(const QString &id)
{
    if (id != m_stationId)
        return;
    const RaceStation *station = m_control->findStation(id);
    const bool linked = station && station->status == Linked;
    if (linked && !m_linked && m_tuningUnanswered)
        loadTuning();
    m_linked = linked;
}

// Both replies go through a QPointer so one arriving after the dialog is destroyed does nothing.
// Either failed reply sets m_tuningUnanswered for onStationChanged; a reply without its key leaves
// the held object as it was but still triggers a refresh.
void RaceCarDialog::loadTuning()
{
    QPointer<RaceCarDialog> self(this);
    const RaceStation *station = m_control->findStation(m_stationId);
    // Recorded here so onStationChanged measures a relink from the state the requests were sent
    // in.
    m_linked = station && station->status == Linked;
    m_tuningUnanswered = false;
    m_control->request(m_stationId, QStringLiteral("get_axis_settings"), QJsonObject(),
                       [self](bool ok, const QJsonObject &data) {
                           if (!self)
                               return;
                           self->m_tuningUnanswered |= !ok;
                           if (ok && data.contains(kSteeringCenter)) {
                               self->m_axis = data;
                               // Only the first stored axis reply sets the undo value, so undo
                               // returns to the center seen when tuning first loaded, even after a
                               // reload.
                               if (self->m_undoValue < 0)
                                   self->m_undoValue = data.value(kSteeringCenter).toInt();
                           }
                           self->refresh();
                       });
    m_control->request(m_stationId, QStringLiteral("get_wheel_ffb"), QJsonObject(),
                       [self](bool ok, const QJsonObject &data) {
                           if (!self)
                               return;
                           self->m_tuningUnanswered |= !ok;
                           if (ok && data.contains(kStrength))
                               self->m_ffb = data;
                           self->refresh();
                       });
}

// Merges the partial into the held axis object and redraws before sending, so the change shows at
// once. The reply only raises a toast on failure; a reply without success counts as success, and
// the held value is not rolled back.
void RaceCarDialog::saveAxis(const QJsonObject &partial)
{
    for (auto it = partial.begin(); it != partial.end(); ++it)
        m_axis.insert(it.key(), it.value());
    refresh();
    m_control->request(m_stationId, QStringLiteral("set_axis_settings"), partial,
                       [self = QPointer(this)](bool ok, const QJsonObject &reply) {
                           if (self && (!ok || !reply.value(QStringLiteral("success")).toBool(true)))
                               ostra::showToast(self, tr("Couldn't save on this station"));
                       });
}

// Merges and redraws before sending like saveAxis, but a reply carrying strength replaces the
// whole held object; any other reply raises a toast and leaves the merged values shown.
void RaceCarDialog::saveFfb(const QJsonObject &partial)
{
    for (auto it = partial.begin(); it != partial.end(); ++it)
        m_ffb.insert(it.key(), it.value());
    refresh();
    m_control->request(m_stationId, QStringLiteral("set_wheel_ffb"), partial,
                       [self = QPointer(this)](bool ok, const QJsonObject &reply) {
                           if (!self)
                               return;
                           if (ok && reply.contains(kStrength)) {
                               self->m_ffb = reply;
                               self->refresh();
                           } else {
                               ostra::showToast(self, tr("Couldn't update force feedback"));
                           }
                       });
}

// Sent as a command without waiting; the checked button and status follow once the station's entry
// reports the new cap.
void RaceCarDialog::setSpeedCap(int percent)
{
    m_control->command(m_stationId, QStringLiteral("set_lounge_speed_cap"), capCommandData(percent));
}

// No own cap counts as 100. The next value is rounded down to a multiple of 5 and kept within 10
// to 100, and 100 is sent as 0, meaning Off. Own 32 with +1 gives 37, then 35; own 95 with +1
// gives 100, sent as 0; own 10 with -1 gives 5, clamped back to 10, so nothing is sent; no cap
// with +1 stays 100 and sends nothing.
void RaceCarDialog::stepSpeedCap(int step)
{
    const RaceStation *station = m_control->findStation(m_stationId);
    if (!station)
        return;
    const int own = speedCapPercentOf(*station);
    const int current = own ? own : 100;
    const int next = std::clamp((current + 5 * step) / 5 * 5, 10, 100);
    if (next != current)
        setSpeedCap(next == 100 ? 0 : next);
}

void RaceCarDialog::setReverseAllowed(bool allowed)
{
    m_control->command(m_stationId, QStringLiteral("set_lounge_reverse"), QJsonObject{{QStringLiteral("allowed"), allowed}});
}

// Does nothing before the axis reply; the center moves by one and stays within 0 to 2047.
void RaceCarDialog::stepSteeringCenter(int step)
{
    if (!m_axis.contains(kSteeringCenter))
        return;
    saveAxis(QJsonObject{{kSteeringCenter, std::clamp(m_axis.value(kSteeringCenter).toInt() + step, 0, 2047)}});
}

// Does nothing until a first axis reply has set the undo value.
void RaceCarDialog::undoSteeringTrim()
{
    if (m_undoValue >= 0)
        saveAxis(QJsonObject{{kSteeringCenter, m_undoValue}});
}

void RaceCarDialog::setSmoothDeceleration(bool on)
{
    saveAxis(QJsonObject{{kSmoothDeceleration, on}});
}

// Moves in steps of 5 within 1 to 100; from a missing rate of 0, +1 gives 5 and -1 gives 1.
void RaceCarDialog::stepDecelRate(int step)
{
    saveAxis(QJsonObject{{kDecelRate, std::clamp(m_axis.value(kDecelRate).toInt(0) + 5 * step, 1, 100)}});
}

void RaceCarDialog::setFfbEnabled(bool on)
{
    saveFfb(QJsonObject{{QStringLiteral("enabled"), on}});
}

// A held 0.35 reads as 35; +1 gives 40, kept within 0 to 100, and is sent as 0.4.
void RaceCarDialog::stepFfbPercent(const QString &key, int step)
{
    const int percent = std::clamp(percentOf(m_ffb.value(key).toDouble()) + 5 * step, 0, 100);
    saveFfb(QJsonObject{{key, percent / 100.0}});
}

void RaceCarDialog::stepFfbStrength(int step)
{
    stepFfbPercent(kStrength, step);
}

void RaceCarDialog::stepFfbCentering(int step)
{
    stepFfbPercent(kCentering, step);
}

// Stop and resume go through the same helper as elsewhere, with this dialog passed along to it.
void RaceCarDialog::toggleStop()
{
    toggleStationStop(m_control, m_stationId, this);
}

// Each name is judged on its own, so a valid driver is still saved when the car name is refused. A
// refused name stays in its field and is not sent; an empty car name is never sent, while an empty
// driver is sent and clears the driver. Refusals from both names are joined into one label, hidden
// when there are none.
void RaceCarDialog::commitNameEdits()
{
    const RaceStation *station = m_control->findStation(m_stationId);
    if (!station)
        return;
    // Names show on the cards and in the lists as profile names do, and follow their rule.
    const QString name = ProfileName::normalized(m_nameField->text());
    const QString driver = ProfileName::normalized(m_driverField->text());
    QStringList refusals;
    if (ProfileName::hasForbiddenCharacter(name))
        refusals.append(tr("A car name cannot contain line breaks, tabs, other control characters or text direction overrides."));
    else if (!name.isEmpty() && name != station->name)
        m_control->renameStation(m_stationId, name);
    if (ProfileName::hasForbiddenCharacter(driver))
        refusals.append(tr("A driver's name cannot contain line breaks, tabs, other control characters or text direction overrides."));
    else if (driver != m_control->driverName(m_stationId))
        m_control->setDriverName(m_stationId, driver);
    m_nameRefusal->setText(refusals.join(QLatin1Char(' ')));
    m_nameRefusal->setVisible(!refusals.isEmpty());
}

} // namespace corvane
