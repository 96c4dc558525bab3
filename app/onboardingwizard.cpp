/*
 * Runs a seven-page setup dialog that takes the user from power-on through transmitter and
 * input-device connection, control mapping and an input check to starting transmission. The safety
 * page is built at once. The other pages, and the port and device lists, are added to a
 * PassBuilder and built one part per pass of the event loop; showPage forces a page's parts before
 * showing it. A 50 ms timer drives onTick, which, once every part is built, copies controller
 * state into statuses, bars and the preset note and refreshes the footer, whose Next button
 * canAdvance gates per page. Connect buttons go through connectOrTell, which gathers the
 * controller's error messages during the attempt.
 */
#include "app/onboardingwizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "bridge/corvanecontroller.h"
#include "bridge/inputdevice.h"
#include "dialogs/pedalverificationdialog.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/passbuilder.h"
#include "ostraui/portlist.h"
#include "ostraui/theme.h"
#include "ostraui/wrappedlabel.h"
#include "platform/serial/serialportlister.h"

namespace corvane {

namespace {

// 50 ms gives the statuses and bars 20 refreshes a second.
constexpr int TickIntervalMs = 50;
// Must equal the number of PageIndex values; it sizes the stack and the part loop, and feeds the
// step label.
constexpr int PageCount = 7;
// Passed to connectTransmitter on every connect from this guide.
constexpr int TransmitterBaudRate = 115200;

// The order is the stack's page order and the step order. DonePage is last, so buildPage's default
// branch and the `index == DonePage` checks rely on it.
enum PageIndex { SafetyPage, PowerOnPage, TransmitterPage, ControlsPage, MapPage, CheckPage, DonePage };

// showStatus switches among these sheets, but it compares text only, so a state change keeps its
// sheet only when its text changes too.
const char HeadingStyle[] = "font-size: 16pt; font-weight: 600; color: #0F1720;";
const char BodyStyle[] = "color: #5B6675; font-size: 10pt;";
const char NoteStyle[] = "color: #5B6675; font-size: 9pt;";
const char ConnectedStyle[] = "color: #0D8A57; font-size: 9pt;";
const char WarningStyle[] = "color: #B06F00; font-size: 9pt;";
const char CaptionStyle[] = "color: #5B6675; font-size: 9pt; letter-spacing: 0.5px;";

enum class LabelKind { Heading, Body, Note };

// Only Body labels take rich text, so the bold and line breaks in lead and card texts render.
// Headings and notes keep Qt's automatic text format.
QLabel *makeLabel(LabelKind kind, const QString &text, QWidget *parent)
{
    auto *label = new ostra::WrappedLabel(text, parent);
    switch (kind) {
    case LabelKind::Heading:
        label->setStyleSheet(QLatin1String(HeadingStyle));
        break;
    case LabelKind::Body:
        label->setStyleSheet(QLatin1String(BodyStyle));
        label->setTextFormat(Qt::RichText);
        break;
    case LabelKind::Note:
        label->setStyleSheet(QLatin1String(NoteStyle));
        break;
    }
    return label;
}

// A page: heading and lead text first, then what the builder adds; the builder closes it with a stretch.
QVBoxLayout *makePage(QWidget *page, int spacing, const QString &heading, const QString &lead)
{
    // Installed on the page itself, which addBarRow relies on when it reads the layout's parent
    // widget.
    auto *layout = new QVBoxLayout(page);
    // Flush with the dialog's margins, so that the page's texts begin under the title's.
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(spacing);
    layout->addWidget(makeLabel(LabelKind::Heading, heading, page));
    layout->addWidget(makeLabel(LabelKind::Body, lead, page));
    return layout;
}

// A white card on the page; labels inside draw no box of their own.
QFrame *makeCard(QWidget *parent, int radius)
{
    // The style sheet's QLabel rule keeps labels inside the card free of their own background and
    // border.
    auto *card = new QFrame(parent);
    card->setStyleSheet(QStringLiteral("QFrame { background: #FFFFFF; border: 1px solid #F7F9FB; border-radius: %1px; }"
                                       "QLabel { background: transparent; border: none; }")
                            .arg(radius));
    return card;
}

// Rewrites a status line only when its state changed: a new sheet costs a restyle on every tick.
void showStatus(QLabel *status, const char *style, const QString &text)
{
    // Checking before setting also spares an unchanged text, which is the common case on a 50 ms
    // tick.
    if (status->text() == text)
        return;
    status->setText(text);
    status->setStyleSheet(QLatin1String(style));
}

void setButtonStyle(QPushButton *button, const char *state)
{
    // The trailing true is passed on to setStyleState for this state name.
    ostra::setStyleState(button, state, true);
}

// A Connect button with room for "Disconnect" from the start: its row keeps its shape when the text flips.
QPushButton *makeConnectButton(QWidget *parent, bool primary)
{
    // Sized for "Disconnect" first, with that width fixed as its minimum, then relabelled
    // "Connect"; onTick flips the text as connection changes.
    auto *button = new QPushButton(OnboardingWizard::tr("Disconnect"), parent);
    if (primary)
        setButtonStyle(button, "primary");
    // Polishing applies the style sheet state before sizeHint is read, so the measured width
    // includes the styled padding.
    button->ensurePolished();
    button->setMinimumWidth(button->sizeHint().width());
    button->setText(OnboardingWizard::tr("Connect"));
    return button;
}

// One device role of the controls page: its connect state and operations on the controller, and
// the devices made for it: a name with one of `words`, or force feedback where that marks it.
struct DeviceRole
{
    // Member function pointers, called through `->*` on a controller, so one code path serves
    // wheel, pedals and shifter.
    bool (CorvaneController::*isConnected)() const;
    QString (CorvaneController::*name)() const;
    bool (CorvaneController::*connectDevice)(const QString &);
    void (CorvaneController::*disconnectDevice)();
    // Alternatives of a regular expression, matched case-insensitively against the product name by
    // fitsRole.
    const char *words;
    // When set, a device reporting force feedback fits even if its name has none of the words.
    bool forceFeedback;
    // Marked with QT_TRANSLATE_NOOP so that tr() in fillDevices can translate it at run time in
    // this context.
    const char *placeholder;
};

// The only role that accepts force feedback alone.
const DeviceRole WheelRole{&CorvaneController::isWheelBaseConnected, &CorvaneController::wheelBaseName,
                           &CorvaneController::connectWheelBase, &CorvaneController::disconnectWheelBase,
                           "wheel|base|steering", true,
                           QT_TRANSLATE_NOOP("corvane::OnboardingWizard", "Choose wheel base")};
const DeviceRole PedalsRole{&CorvaneController::isPedalsConnected, &CorvaneController::pedalsName,
                            &CorvaneController::connectPedals, &CorvaneController::disconnectPedals, "pedal", false,
                            QT_TRANSLATE_NOOP("corvane::OnboardingWizard", "Choose pedals")};
const DeviceRole ShifterRole{&CorvaneController::isShifterConnected, &CorvaneController::shifterName,
                             &CorvaneController::connectShifter, &CorvaneController::disconnectShifter,
                             "shift|gear", false, QT_TRANSLATE_NOOP("corvane::OnboardingWizard", "Choose shifter")};

// A flight stick, throttle or rudder pedals are made for none of the car's roles.
bool fitsRole(const InputDeviceInfo &device, const DeviceRole &role)
{
    // The exclusion is checked first, so it overrides both force feedback and the role's words.
    // Example: "USB Pedal Set" fits pedals, while "Rudder Pedals" contains "rudder" and fits no
    // role.
    const auto named = [&device](const QString &words) {
        // A new regular expression is built for every check; these only run while lists are being
        // filled.
        return device.productName.contains(QRegularExpression(words, QRegularExpression::CaseInsensitiveOption));
    };
    return !named(QStringLiteral("stick|flight|hotas|throttle|rudder|yoke"))
           && ((role.forceFeedback && device.supportsFfb) || named(QLatin1String(role.words)));
}

// A device whose name matches none of the makers' presets, left on the Generic one: its axes
// are a guess until the user has seen them move.
bool unrecognised(const InputDevice *device)
{
    // The preset of a name that matches no maker.
    static const QString generic = InputDevice::vendorFromName(QString()).presetName;
    // Both must hold: the device is mapped with the generic preset, and its name maps to no maker.
    // A recognised device the user set to Generic, or an unrecognised one given another preset, is
    // not flagged.
    return device && device->isConnected() && device->axisMapping().presetName == generic
           && InputDevice::vendorFromName(device->productName()).presetName == generic;
}

// Connects or disconnects one role from its combo; false when a connect was tried and failed.
bool toggleRole(CorvaneController *controller, const DeviceRole &role, const QComboBox *combo)
{
    // A connected role is disconnected and reports success. With nothing chosen the GUID is empty
    // and nothing is tried, which also counts as success, so connectOrTell shows no box for it.
    if ((controller->*role.isConnected)()) {
        (controller->*role.disconnectDevice)();
        return true;
    }
    const QString device = combo->currentData(InputDeviceInfo::GuidRole).toString();
    if (device.isEmpty())
        return true;
    return (controller->*role.connectDevice)(device);
}

} // namespace

// A null controller is tolerated: every handler checks it, and canAdvance then keeps Next
// disabled.
OnboardingWizard::OnboardingWizard(CorvaneController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Corvane setup guide"));
    // Modal, so the window beneath takes no input while the guide is open.
    setModal(true);
    resize(720, 620);

    buildFrame();
    // Runs from construction on; onTick itself skips its reads until every part has been built.
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(TickIntervalMs);
    connect(m_tickTimer, &QTimer::timeout, this, &OnboardingWizard::onTick);
    m_tickTimer->start();
    // Connected elsewhere, maybe on a port that appeared after the list was filled.
    if (m_controller) {
        // A transmitter connected or dropped elsewhere reruns the port listing, so the connected
        // port shows in the combo.
        connect(m_controller, &CorvaneController::serialConnectedChanged, this, &OnboardingWizard::onRefreshPorts);
        // Refilled only on an actual change, since a refill resets each combo's selection.
        connect(m_controller, &CorvaneController::inputDevicesListed, this, [this](bool changed) {
            if (changed)
                fillDevices();
        });
        connect(m_controller, &CorvaneController::serialPortsListed, this, [this](bool changed) {
            if (changed && m_portCombo)
                fillPorts(m_controller->availableSerialPorts());
        });
    }

    // Footer and step label are ready before the first paint; on the safety page canAdvance falls
    // to its default and allows Next.
    refreshFooter();
    refreshStepLabel();
    ostra::applyDialogChrome(this, QString());
    // The later steps follow one part per pass of the event loop: the whole guide at once would
    // hold up the channel stream. The device lists are parts of their own.
    m_pages = new ostra::PassBuilder(this);
    // No part for the safety page: buildFrame has already built it, and showPage's ensure receives
    // -1 for it.
    m_pageParts[SafetyPage] = -1;
    // Parts are queued in step order, with the port list right after the transmitter page and the
    // device list right after the controls page, because those parts fill combos that those pages
    // create.
    for (int index = PowerOnPage; index < PageCount; ++index) {
        m_pageParts[size_t(index)] = m_pages->add([this, index] { buildPage(index); });
        if (index == TransmitterPage) {
            m_portsPart = m_pages->add([this] { onRefreshPorts(); });
        } else if (index == ControlsPage) {
            m_devicesPart = m_pages->add([this] { onRefreshDevices(); });
        }
    }
    // Nothing beyond the safety page is built until the dialog has painted once.
    m_pages->startAfterFirstPaint(this);
}

// Fills an existing empty page of the stack in place. Any index other than the five named ones
// builds the done page.
void OnboardingWizard::buildPage(int index)
{
    QWidget *page = m_pageStack->widget(index);
    switch (index) {
    case PowerOnPage:
        buildPowerOnPage(page);
        break;
    case TransmitterPage:
        buildConnectTransmitterPage(page);
        break;
    case ControlsPage:
        buildConnectControlsPage(page);
        break;
    case MapPage:
        buildMapControlsPage(page);
        break;
    case CheckPage:
        buildCheckInputsPage(page);
        break;
    default:
        buildDonePage(page);
        break;
    }
    // Counts built pages; buildFrame starts the count at 1 for the safety page.
    ++m_builtPages;
}

void OnboardingWizard::finishPages()
{
    // Builds every part that has not run yet, at once.
    m_pages->finish();
}

OnboardingWizard::~OnboardingWizard() = default;

// Lays out the header with its step label, the stack of seven empty pages, and the footer with
// Back, Skip and Next. Only the safety page is filled here, since it shows first.
void OnboardingWizard::buildFrame()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(tr("Setup guide"), this);
    title->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 1px;"));
    header->addWidget(title);
    header->addStretch(1);
    m_stepLabel = new QLabel(this);
    m_stepLabel->setObjectName(QStringLiteral("stepLabel"));
    m_stepLabel->setStyleSheet(QStringLiteral("color: #8A94A3; font-size: 9pt;"));
    header->addWidget(m_stepLabel);
    layout->addLayout(header);

    m_pageStack = new QStackedWidget(this);
    // Each page is filled where it stays: one built apart would move in whole, and a move
    // restyles all it holds.
    for (int index = 0; index < PageCount; ++index)
        m_pageStack->addWidget(new QWidget(m_pageStack));
    // Built now because it is the first page shown and has no part in the PassBuilder.
    buildSafetyPage(m_pageStack->widget(SafetyPage));
    m_builtPages = 1;
    // The stretch factor 1 gives the stack all spare height, keeping header and footer at their
    // natural size.
    layout->addWidget(m_pageStack, 1);

    // Back and Skip are ghost buttons and Next the primary one; refreshFooter sets their enabled
    // state and texts.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_backButton = new QPushButton(tr("Back"), this);
    m_backButton->setObjectName(QStringLiteral("backBtn"));
    setButtonStyle(m_backButton, "ghost");
    connect(m_backButton, &QPushButton::clicked, this, &OnboardingWizard::onBack);
    footer->addWidget(m_backButton);
    footer->addStretch(1);
    m_skipButton = new QPushButton(tr("Skip setup"), this);
    m_skipButton->setObjectName(QStringLiteral("skipBtn"));
    setButtonStyle(m_skipButton, "ghost");
    connect(m_skipButton, &QPushButton::clicked, this, &OnboardingWizard::onSkip);
    footer->addWidget(m_skipButton);
    m_nextButton = new QPushButton(tr("Next"), this);
    m_nextButton->setObjectName(QStringLiteral("nextBtn"));
    setButtonStyle(m_nextButton, "primary");
    connect(m_nextButton, &QPushButton::clicked, this, &OnboardingWizard::onNext);
    footer->addWidget(m_nextButton);
    layout->addLayout(footer);
}

// Static text only; canAdvance always lets the user past it.
void OnboardingWizard::buildSafetyPage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 16, tr("Before we start"),
                                   tr("You're about to control a real RC vehicle. This guide walks through the seven "
                                      "steps to get transmitting \u2014 it takes a couple of minutes."));
    QFrame *card = makeCard(page, 10);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 16, 18, 16);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(makeLabel(
        LabelKind::Body,
        tr("<b>Two ways to drive</b><br>\u2022 <b>PC Mode</b> \u2014 any wheel (MOZA, Fanatec, Logitech, "
           "Thrustmaster, generic) through this computer. This wizard sets up PC Mode.<br>\u2022 <b>Handle Mode</b> "
           "\u2014 a Logitech wheel plugged straight into the transmitter, no PC. Use the mobile app for that path."),
        card));
    layout->addWidget(card);
    layout->addStretch(1);
}

// The checkbox is this page's gate in canAdvance.
void OnboardingWizard::buildPowerOnPage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 14, tr("Power on your transmitter"),
                                   tr("Plug the <b>included power supply</b> into the USB-C port on the transmitter "
                                      "labeled <b>POWER</b>. The transmitter won't run on PC power alone."));
    layout->addWidget(makeLabel(LabelKind::Body,
                                tr("Then connect this computer to the port labeled <b>PC</b> with a USB-C cable."),
                                page));
    layout->addSpacing(10);
    m_poweredCheck = new QCheckBox(tr("I've powered my transmitter and connected it to this PC."), page);
    m_poweredCheck->setObjectName(QStringLiteral("poweredCheck"));
    // Toggling refreshes the footer at once instead of waiting up to a tick for onTick.
    connect(m_poweredCheck, &QCheckBox::toggled, this, &OnboardingWizard::refreshFooter);
    layout->addWidget(m_poweredCheck);
    layout->addStretch(1);
}

// Next stays disabled here until the controller reports that the transmitter answered. The combo's
// items come from the separate ports part.
void OnboardingWizard::buildConnectTransmitterPage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 14, tr("Connect to your transmitter"),
                                   tr("Pick the USB port your transmitter is on. You're in <b>PC Mode</b> because "
                                      "you're using the desktop app \u2014 if you want to run without a PC, use Handle "
                                      "Mode in the mobile app instead."));
    auto *row = new QHBoxLayout;
    m_portCombo = new QComboBox(page);
    m_portCombo->setObjectName(QStringLiteral("guidePortCombo"));
    m_portCombo->setMinimumWidth(260);
    row->addWidget(m_portCombo, 1);
    // A new choice may enable or disable Connect, so the buttons are refreshed on every index
    // change.
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, &OnboardingWizard::refreshConnectButtons);
    auto *refresh = new QPushButton(tr("Refresh"), page);
    refresh->setObjectName(QStringLiteral("guideRefreshPortsBtn"));
    connect(refresh, &QPushButton::clicked, this, &OnboardingWizard::onRefreshPorts);
    row->addWidget(refresh);
    m_transmitterButton = makeConnectButton(page, true);
    m_transmitterButton->setObjectName(QStringLiteral("guideTransmitterBtn"));
    connect(m_transmitterButton, &QPushButton::clicked, this, &OnboardingWizard::onConnectTransmitterClicked);
    row->addWidget(m_transmitterButton);
    layout->addLayout(row);
    m_transmitterStatus = makeLabel(LabelKind::Note, tr("Not connected."), page);
    m_transmitterStatus->setObjectName(QStringLiteral("guideTransmitterStatus"));
    layout->addWidget(m_transmitterStatus);
    layout->addStretch(1);
}

// Pedals and wheel are both required by canAdvance; the shifter row never gates Next.
void OnboardingWizard::buildConnectControlsPage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 12, tr("Connect your wheel and pedals"),
                                   tr("Plug your wheel and pedals into this computer. Pedals are <b>required</b>. "
                                      "Shifter is optional."));
    // buildDeviceRow writes the combo, button and status label through the pointers passed, so the
    // object names can only be set after these calls.
    layout->addWidget(buildDeviceRow(tr("WHEEL"), &m_wheelCombo, &m_wheelButton, &m_wheelStatus,
                                     &OnboardingWizard::onConnectWheelClicked));
    layout->addWidget(buildDeviceRow(tr("PEDALS"), &m_pedalsCombo, &m_pedalsButton, &m_pedalsStatus,
                                     &OnboardingWizard::onConnectPedalsClicked));
    layout->addWidget(buildDeviceRow(tr("SHIFTER (optional)"), &m_shifterCombo, &m_shifterButton, &m_shifterStatus,
                                     &OnboardingWizard::onConnectShifterClicked));
    m_wheelCombo->setObjectName(QStringLiteral("guideWheelCombo"));
    m_wheelButton->setObjectName(QStringLiteral("guideWheelBtn"));
    m_wheelStatus->setObjectName(QStringLiteral("guideWheelStatus"));
    m_pedalsCombo->setObjectName(QStringLiteral("guidePedalsCombo"));
    m_pedalsButton->setObjectName(QStringLiteral("guidePedalsBtn"));
    m_pedalsStatus->setObjectName(QStringLiteral("guidePedalsStatus"));
    m_shifterCombo->setObjectName(QStringLiteral("guideShifterCombo"));
    m_shifterButton->setObjectName(QStringLiteral("guideShifterBtn"));
    m_shifterStatus->setObjectName(QStringLiteral("guideShifterStatus"));
    auto *refresh = new QPushButton(tr("Refresh device list"), page);
    refresh->setObjectName(QStringLiteral("guideRefreshDevicesBtn"));
    setButtonStyle(refresh, "ghost");
    connect(refresh, &QPushButton::clicked, this, &OnboardingWizard::onRefreshDevices);
    layout->addWidget(refresh, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

// The three out-parameters receive the widgets it makes. connectSlot is the member handler its
// button calls.
QFrame *OnboardingWizard::buildDeviceRow(const QString &title, QComboBox **combo, QPushButton **button,
                                         QLabel **status, void (OnboardingWizard::*connectSlot)())
{
    // Made on the page: a filled card moved there would be restyled whole.
    QFrame *card = makeCard(m_pageStack->widget(ControlsPage), 8);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);
    auto *caption = new QLabel(title, card);
    caption->setStyleSheet(QLatin1String(CaptionStyle));
    layout->addWidget(caption);
    auto *row = new QHBoxLayout;
    *combo = new QComboBox(card);
    (*combo)->setMinimumWidth(220);
    // Changing the selection may enable Connect, as with the port combo.
    connect(*combo, &QComboBox::currentIndexChanged, this, &OnboardingWizard::refreshConnectButtons);
    row->addWidget(*combo, 1);
    *button = makeConnectButton(card, false);
    connect(*button, &QPushButton::clicked, this, connectSlot);
    row->addWidget(*button);
    layout->addLayout(row);
    *status = makeLabel(LabelKind::Note, tr("Not connected."), card);
    layout->addWidget(*status);
    return card;
}

// The preset text is left empty here and written by onTick. Customize only emits
// requestOpenAxisConfig; the guide opens nothing itself.
void OnboardingWizard::buildMapControlsPage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 14, tr("Map your controls"),
                                   tr("We've picked a preset that matches your wheel. Defaults work for most setups "
                                      "\u2014 you can fine-tune later from the Axis Config button."));
    m_presetLabel = makeLabel(LabelKind::Note, QString(), page);
    m_presetLabel->setObjectName(QStringLiteral("presetLabel"));
    layout->addWidget(m_presetLabel);
    auto *row = new QHBoxLayout;
    auto *customize = new QPushButton(tr("Customize\u2026"), page);
    customize->setObjectName(QStringLiteral("customizeBtn"));
    connect(customize, &QPushButton::clicked, this, &OnboardingWizard::requestOpenAxisConfig);
    row->addWidget(customize);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
}

// The bars and the pressed-pedal note are filled by onTick; this page does not gate Next.
void OnboardingWizard::buildCheckInputsPage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 12, tr("Check your inputs"),
                                   tr("Move each control. The bars should respond. This catches a misconfigured "
                                      "throttle or swapped pedals before the car moves."));
    addBarRow(layout, tr("Steering"), true, &m_steeringBar);
    addBarRow(layout, tr("Throttle"), false, &m_throttleBar);
    addBarRow(layout, tr("Brake"), false, &m_brakeBar);
    addBarRow(layout, tr("Clutch"), false, &m_clutchBar);
    m_steeringBar->setObjectName(QStringLiteral("steeringBar"));
    m_throttleBar->setObjectName(QStringLiteral("throttleBar"));
    m_brakeBar->setObjectName(QStringLiteral("brakeBar"));
    m_clutchBar->setObjectName(QStringLiteral("clutchBar"));
    // What the start's pedal check will refuse is said here, where the bars show it.
    m_pressedNote = makeLabel(LabelKind::Note, QString(), page);
    m_pressedNote->setObjectName(QStringLiteral("pedalsPressedNote"));
    m_pressedNote->setStyleSheet(QLatin1String(WarningStyle));
    m_pressedNote->hide();
    layout->addWidget(m_pressedNote);
    layout->addSpacing(6);
    layout->addWidget(makeLabel(LabelKind::Note,
                                tr("A pedal verification check runs automatically every time you hit Start "
                                   "Transmission, so you don't need to confirm anything here."),
                                page));
    layout->addStretch(1);
}

// Steering's bar runs -1000 to 1000 so its centre reads zero; pedal bars run 0 to 1000.
void OnboardingWizard::addBarRow(QVBoxLayout *layout, const QString &caption, bool isSigned, QProgressBar **bar)
{
    // The layout must already be installed on its page, as makePage does, or the parent would be
    // null.
    QWidget *page = layout->parentWidget();
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(caption, page);
    label->setFixedWidth(90);
    label->setStyleSheet(QLatin1String(CaptionStyle));
    row->addWidget(label);
    *bar = new QProgressBar(page);
    (*bar)->setFixedHeight(10);
    (*bar)->setTextVisible(false);
    (*bar)->setRange(isSigned ? -1000 : 0, 1000);
    (*bar)->setValue(0);
    row->addWidget(*bar, 1);
    layout->addLayout(row);
}

// On this page Next reads Start Transmission and Skip is hidden.
void OnboardingWizard::buildDonePage(QWidget *page)
{
    QVBoxLayout *layout = makePage(page, 14, tr("You're set"),
                                   tr("You're ready. Hit Start Transmission whenever you want to drive \u2014 the "
                                      "pedal safety check runs on every start so you can relax about it."));
    layout->addWidget(
        makeLabel(LabelKind::Note, tr("You can reopen this guide any time from the Setup guide link."), page));
    layout->addStretch(1);
}

// Only the power-on, transmitter and controls pages gate Next. Every other page, including done,
// always allows it, and a null controller blocks every page.
bool OnboardingWizard::canAdvance() const
{
    if (!m_controller)
        return false;
    switch (m_pageStack->currentIndex()) {
    case PowerOnPage:
        return m_poweredCheck->isChecked();
    case TransmitterPage:
        // An open port may be the wrong one: only the transmitter's answer says it is not.
        return m_controller->isTransmitterAnswered();
    case ControlsPage:
        // The shifter is optional.
        return m_controller->isWheelBaseConnected() && m_controller->isPedalsConnected();
    default:
        return true;
    }
}

// Forces the page's part, and its list part, to run now if the PassBuilder has not reached them
// yet, so the page is complete before it becomes current.
void OnboardingWizard::showPage(int index)
{
    m_pages->ensure(m_pageParts[size_t(index)]);
    if (index == TransmitterPage)
        m_pages->ensure(m_portsPart);
    else if (index == ControlsPage)
        m_pages->ensure(m_devicesPart);
    m_pageStack->setCurrentIndex(index);
    refreshFooter();
    refreshStepLabel();
}

// Runs on every tick as well as on each page change and checkbox toggle, so the buttons follow the
// gate within 50 ms.
void OnboardingWizard::refreshFooter()
{
    const int index = m_pageStack->currentIndex();
    const bool back = index > SafetyPage;
    const bool advance = canAdvance();
    // A button disabled under the keyboard's focus passes it on down the chain, and Space would
    // press what comes there: Next's goes to the step's first control (never Back), Back's to Next
    // (enabled first, as a disabled button takes no focus; Return would skip the guide).
    if (!advance && m_nextButton->hasFocus())
        focusFirstControl();
    m_nextButton->setText(index == DonePage ? tr("Start Transmission") : tr("Next"));
    m_nextButton->setEnabled(advance);
    if (!back && m_backButton->hasFocus())
        m_nextButton->setFocus(Qt::TabFocusReason);
    m_backButton->setEnabled(back);
    m_skipButton->setVisible(index != DonePage);
}

// Walks the focus chain from the page until it comes back to it, taking the first descendant that
// is visible, enabled and reachable by Tab. If there is none, focus stays where it was.
void OnboardingWizard::focusFirstControl()
{
    QWidget *page = m_pageStack->currentWidget();
    for (QWidget *widget = page->nextInFocusChain(); widget != page; widget = widget->nextInFocusChain()) {
        if (page->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void OnboardingWizard::refreshStepLabel()
{
    // The number is the index plus one: the check page, index 5, reads "Step 6 of 7".
    m_stepLabel->setText(tr("Step %1 of %2").arg(m_pageStack->currentIndex() + 1).arg(PageCount));
}

// On the done page Next emits the start request, then closes the dialog with Accepted; on any
// other page it moves one page on when allowed.
void OnboardingWizard::onNext()
{
    const int index = m_pageStack->currentIndex();
    if (index == DonePage) {
        emit requestStartTransmission();
        accept();
        return;
    }
    // The gate again: the button's state may be up to a tick old.
    if (canAdvance())
        showPage(index + 1);
}

void OnboardingWizard::onBack()
{
    const int index = m_pageStack->currentIndex();
    // The safety page has no previous page, so Back does nothing there.
    if (index > SafetyPage)
        showPage(index - 1);
}

void OnboardingWizard::onSkip()
{
    // Closes with Rejected; nothing already connected is undone.
    reject();
}

// Transmitter status, in order: a hint shows as a warning, an answer as connected, anything else
// as not connected. The button's text follows the open port rather than the answer, so an open but
// silent port reads Disconnect beside "Not connected."
void OnboardingWizard::onTick()
{
    // The statuses are those of the later steps: read once all are there.
    if (!m_controller || !m_pages->isFinished())
        return;
    CorvaneController *c = m_controller;

    const bool transmitter = c->isSerialConnected();
    const CorvaneController::TransmitterStatus tx = c->transmitterStatus();
    if (!tx.hint.isEmpty())
        showStatus(m_transmitterStatus, WarningStyle, tx.hint);
    else if (tx.answer == CorvaneController::TransmitterAnswered)
        showStatus(m_transmitterStatus, ConnectedStyle, tr("Connected on %1.").arg(c->serialPortName()));
    else
        showStatus(m_transmitterStatus, NoteStyle, tr("Not connected."));
    m_transmitterButton->setText(transmitter ? tr("Disconnect") : tr("Connect"));

    // A reference member makes the anonymous struct non-assignable, which the array's brace
    // initialisation does not need.
    const struct
    {
        const DeviceRole &role;
        QLabel *status;
        QPushButton *button;
    } rows[] = {{WheelRole, m_wheelStatus, m_wheelButton},
                {PedalsRole, m_pedalsStatus, m_pedalsButton},
                {ShifterRole, m_shifterStatus, m_shifterButton}};
    // The same three steps for every role: status text with its style, then button text.
    for (const auto &row : rows) {
        const bool connected = (c->*row.role.isConnected)();
        showStatus(row.status, connected ? ConnectedStyle : NoteStyle,
                   connected ? tr("Connected \u2014 %1").arg((c->*row.role.name)()) : tr("Not connected."));
        row.button->setText(connected ? tr("Disconnect") : tr("Connect"));
    }
    // Connect buttons are re-enabled here too, since a connect made elsewhere changes them.
    refreshConnectButtons();

    QString preset;
    // The preset is read only when the wheel is connected and its object exists; otherwise
    // "defaults" shows.
    if (c->isWheelBaseConnected() && c->wheelBase())
        preset = c->wheelBase()->axisMapping().presetName;
    QString presetNote = tr("Current preset: %1").arg(preset.isEmpty() ? tr("defaults") : preset);
    // The unrecognised notes add a second line; the wording names wheel, pedals or both.
    const bool wheelUnknown = c->isWheelBaseConnected() && unrecognised(c->wheelBase());
    const bool pedalsUnknown = c->isPedalsConnected() && unrecognised(c->pedals());
    if (wheelUnknown && pedalsUnknown)
        presetNote += QLatin1Char('\n') + tr("Your wheel and pedals weren't recognised, so the Generic preset was chosen "
                                            "for them: check on the next step that each control moves its own bar.");
    else if (wheelUnknown)
        presetNote += QLatin1Char('\n') + tr("Your wheel wasn't recognised, so the Generic preset was chosen for it: "
                                            "check on the next step that each control moves its own bar.");
    else if (pedalsUnknown)
        presetNote += QLatin1Char('\n') + tr("Your pedals weren't recognised, so the Generic preset was chosen for them: "
                                            "check on the next step that each pedal moves its own bar.");
    // Set on every tick, unlike the status lines, which showStatus guards.
    m_presetLabel->setText(presetNote);

    // Clamped to -1..1 and scaled to the bar's range, then truncated: a reading of 0.2504 gives
    // 250.
    m_steeringBar->setValue(int(std::clamp(c->steering(), -1.0f, 1.0f) * 1000.0f));
    // Pedals read -1 released .. 1 pressed: the bar shows the share of the travel, as the pedal check does.
    m_throttleBar->setValue(int(pedalLevel(c->throttle()) * 1000.0f));
    m_brakeBar->setValue(int(pedalLevel(c->brake()) * 1000.0f));
    m_clutchBar->setValue(int(pedalLevel(c->clutch()) * 1000.0f));
    QString pressed;
    // Only the message filled into `pressed` is used here; the call's return value is not.
    c->checkPedalsReleased(pressed);
    if (!pressed.isEmpty())
        pressed += QLatin1Char(' ') + tr("A pedal at rest that reads pressed is inverted or on the wrong axis: go back "
                                         "a step and fix it with Customize\u2026");
    // The text is rewritten only when it changed; visibility follows whether there is any text.
    if (m_pressedNote->text() != pressed)
        m_pressedNote->setText(pressed);
    m_pressedNote->setVisible(!pressed.isEmpty());

    // Refreshes the gate each tick, so Next enables as soon as a connection or answer arrives.
    refreshFooter();
}

// Toggles: an open port is closed. With no port chosen the combo's data is empty and nothing
// happens.
void OnboardingWizard::onConnectTransmitterClicked()
{
    if (!m_controller)
        return;
    if (m_controller->isSerialConnected()) {
        m_controller->disconnectTransmitter();
        return;
    }
    const QString port = m_portCombo->currentData().toString();
    if (port.isEmpty())
        return;
    connectOrTell([this, port] { return m_controller->connectTransmitter(port, TransmitterBaudRate); },
                  tr("Couldn't open %1. Check that the transmitter is plugged in and on.").arg(port));
}

// Gathers every errorOccurred message sent during the attempt, which assumes the controller
// reports synchronously. On failure the box shows the advice first, then each report, separated by
// blank lines.
void OnboardingWizard::connectOrTell(const std::function<bool()> &attempt, const QString &advice)
{
    QStringList reasons;
    // The lambda holds a reference to a local list, so the connection must be cut before this call
    // returns, as the next lines do.
    const QMetaObject::Connection heard = connect(m_controller, &CorvaneController::errorOccurred, this,
                                                  [&reasons](const QString &message) { reasons.append(message); });
    const bool connected = attempt();
    disconnect(heard);
    if (connected)
        return;
    // The window under the guide tells the controller's reports once this call has returned:
    // not a second box over this one. Forgotten once those reports have been passed on.
    m_toldReports = reasons;
    // Queued, so m_toldReports keeps the reports until the event loop next runs.
    QMetaObject::invokeMethod(this, [this] { m_toldReports.clear(); }, Qt::QueuedConnection);
    reasons.prepend(advice);
    QMessageBox::warning(this, tr("Couldn't connect"), reasons.join(QStringLiteral("\n\n")));
}

// Does nothing before the transmitter page exists. It starts a fresh listing and shows what the
// controller knows now.
void OnboardingWizard::onRefreshPorts()
{
    if (!m_controller || !m_portCombo)
        return;
    // While transmitting the list comes when the listing ends; what is known meanwhile shows.
    m_controller->listSerialPorts();
    fillPorts(m_controller->availableSerialPorts());
}

// The fill keeps the current selection, marks the connected port and the held ports, and prompts
// when no port is chosen. The combo is enabled only when fillPortList returns a count above zero.
void OnboardingWizard::fillPorts(const QList<SerialPortEntry> &ports)
{
    if (!m_controller || !m_portCombo)
        return;
    ostra::PortListSetup setup;
    setup.prompt = tr("Choose QOR Transmitter");
    setup.empty = tr("(no USB ports found)");
    setup.connected = m_controller->isSerialConnected() ? m_controller->serialPortName() : QString();
    setup.keep = m_portCombo->currentData().toString();
    setup.held = m_controller->heldPorts();
    setup.text = [](const SerialPortEntry &port) { return ostra::portText(port, QStringLiteral(" \u2014 ")); };
    {
        // The emptied list would disable Connect for a moment, and a disabled button loses the
        // keyboard's focus: after Disconnect, Space would press Back.
        const QSignalBlocker blocker(m_portCombo);
        // Signals are blocked for the fill, so refreshConnectButtons runs once afterwards rather
        // than on each intermediate index change.
        m_portCombo->setEnabled(ostra::fillPortList(m_portCombo, ports, setup) > 0);
    }
    refreshConnectButtons();
}

// The same path for each device role: toggleRole does the work, and only a failed connect shows a
// box.
void OnboardingWizard::onConnectWheelClicked()
{
    if (m_controller)
        connectOrTell([this] { return toggleRole(m_controller, WheelRole, m_wheelCombo); },
                      tr("Couldn't open the selected wheel. Try refreshing or picking a different device."));
}

void OnboardingWizard::onConnectPedalsClicked()
{
    if (m_controller)
        connectOrTell([this] { return toggleRole(m_controller, PedalsRole, m_pedalsCombo); },
                      tr("Couldn't open the selected pedals."));
}

void OnboardingWizard::onConnectShifterClicked()
{
    if (m_controller)
        connectOrTell([this] { return toggleRole(m_controller, ShifterRole, m_shifterCombo); },
                      tr("Couldn't open the selected shifter."));
}

// Does nothing before the controls page exists; otherwise lists devices anew and refills from what
// is known now.
void OnboardingWizard::onRefreshDevices()
{
    if (!m_controller || !m_wheelCombo)
        return;
    // While transmitting the list comes when the listing ends; what is known meanwhile shows.
    m_controller->listInputDevices();
    fillDevices();
}

// Two passes. First, each combo gets every device in list order, and a connected role selects its
// own by exact name. Then each role with no selection takes the first unclaimed device that fits
// it. Example: a force-feedback base, a pedal set and a shifter, none connected, give wheel item
// 0, pedals 1 and shifter 2.
void OnboardingWizard::fillDevices()
{
    if (!m_controller || !m_wheelCombo)
        return;
    const QList<InputDeviceInfo> devices = m_controller->availableInputDevices();
    const struct
    {
        QComboBox *combo;
        const DeviceRole &role;
    } rows[] = {{m_wheelCombo, WheelRole}, {m_pedalsCombo, PedalsRole}, {m_shifterCombo, ShifterRole}};
    // Each role shows the device it has; the others a device made for them that no role has
    // taken, or nothing.
    QList<int> taken;
    for (const auto &row : rows) {
        row.combo->clear();
        if (devices.isEmpty()) {
            // The -1 data keeps refreshConnectButtons from enabling Connect on this entry.
            row.combo->addItem(tr("(no input devices found)"), -1);
            row.combo->setEnabled(false);
            continue;
        }
        for (const InputDeviceInfo &info : devices) {
            row.combo->addItem(info.productName, info.index);
            // The instance GUID under its own role is what toggleRole connects by; the item's
            // plain data is the device's index.
            row.combo->setItemData(row.combo->count() - 1, info.instanceGuid, InputDeviceInfo::GuidRole);
        }
        row.combo->setEnabled(true);
        row.combo->setPlaceholderText(tr(row.role.placeholder));
        // No selection, so the role's placeholder shows until a connected device or a fitting one
        // is chosen.
        row.combo->setCurrentIndex(-1);
        if ((m_controller->*row.role.isConnected)()) {
            const QString name = (m_controller->*row.role.name)();
            row.combo->setCurrentIndex(row.combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
            // Combo positions equal device positions because items were added in device order, so
            // the taken list works across all three combos.
            taken.append(row.combo->currentIndex());
        }
    }
    for (const auto &row : rows) {
        // The loop stops once the combo has a selection, so a role takes at most one device.
        for (int item = 0; row.combo->currentIndex() < 0 && item < devices.size(); ++item) {
            if (!taken.contains(item) && fitsRole(devices.at(item), row.role)) {
                row.combo->setCurrentIndex(item);
                taken.append(item);
            }
        }
    }
    refreshConnectButtons();
}

// A Connect button that could do nothing is not offered: its list holds no device or none is
// chosen, or only the "Choose…" prompt of a port list without a USB serial port.
void OnboardingWizard::refreshConnectButtons()
{
    // Transmitter Connect is enabled while connected (to disconnect) or when a port is chosen.
    // Device buttons are enabled while connected, or when the current item carries a device index
    // of 0 or more: no selection gives an invalid value, and the empty-list entry gives -1.
    if (!m_controller || !m_transmitterButton)
        return;
    m_transmitterButton->setEnabled(m_controller->isSerialConnected() || ostra::portChosen(m_portCombo));
    // The device rows exist only once the controls page has been built.
    if (!m_wheelButton)
        return;
    const struct
    {
        bool (CorvaneController::*isConnected)() const;
        QComboBox *combo;
        QPushButton *button;
    } rows[] = {{WheelRole.isConnected, m_wheelCombo, m_wheelButton},
                {PedalsRole.isConnected, m_pedalsCombo, m_pedalsButton},
                {ShifterRole.isConnected, m_shifterCombo, m_shifterButton}};
    for (const auto &row : rows) {
        const QVariant device = row.combo->currentData();
        row.button->setEnabled((m_controller->*row.isConnected)() || (device.isValid() && device.toInt() >= 0));
    }
}

} // namespace corvane
