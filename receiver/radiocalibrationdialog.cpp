/*
 * Walks the user through calibrating the receiver against their radio: a connect card at the top
 * opens the receiver's serial port through the controller, and a stack of pages below runs from an
 * introduction and wiring instructions, through six hold-steady measurements, to a summary. The
 * current step number is also the index of the page shown, so showStep moves both together and
 * refreshStep derives the title and button labels from it. Leaving the wiring page sends the
 * command that enters calibration mode. Each measurement feeds the received lines into m_line,
 * counts a steady hold down once a second, and records the channel's CRSF value. After the last
 * measurement the failsafe and exit commands go out. Closing or rejecting the dialog while
 * calibration mode is still entered sends the exit command, and the destructor closes the port
 * only if this dialog opened it.
 */
#include "receiver/radiocalibrationdialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "bridge/corvanecontroller.h"
#include "bridge/receiverconfigmanager.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/portlist.h"
#include "ostraui/theme.h"

namespace corvane {

using ostra::applyDialogChrome;
using ostra::fillPortList;
using ostra::makeButton;
using ostra::portChosen;
using ostra::PortListSetup;
using ostra::portsListed;
using ostra::setStyleState;
using ostra::uiFont;

namespace {

// Line rate used when this dialog opens the receiver's port.
constexpr int kBaudRate = 115200;
// One tick per second, so m_countdown counts the seconds of a hold; each tick that finds the input
// steady takes one off.
constexpr int kTickMs = 1000;
// Pause after a value is recorded before the next page shows, so that the success message can be
// read.
constexpr int kAdvanceMs = 1500;
const char *const kAmber = "#D98A00";
const char *const kGreen = "#12A66A";
const char *const kDanger = "#E5262B";
const QString kGreyStatus = QStringLiteral("color: #5B6675; font-size: 9pt; background: transparent; border: none;");
const QString kGreenStatus = QStringLiteral("color: #12A66A; font-size: 9pt; background: transparent; border: none;");
const QString kErrorStatus = QStringLiteral("color: #E5262B; font-size: 9pt; background: transparent; border: none;");

QLabel *centredLabel(const QString &text, QWidget *parent, bool wrap = false)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(wrap);
    return label;
}

} // namespace

// Pages go into the stack in step order, because showStep shows the page whose index is the step
// number: introduction, wiring, three throttle pages, three steering pages, then the summary.
RadioCalibrationDialog::RadioCalibrationDialog(CorvaneController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Radio Calibration Wizard"));
    setMinimumSize(480, 360);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(16);

    m_stepTitle = centredLabel(QString(), this);
    m_stepTitle->setStyleSheet(QStringLiteral("color: #8A94A3; font-size: 12px;"));
    layout->addWidget(m_stepTitle);
    layout->addWidget(buildConnectCard());

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildTextPage(
        tr("Radio Calibration"),
        tr("This wizard will help you calibrate the QOR Receiver with your radio.\n\nBefore continuing, make sure:\n\n"
           "1. Plug the QOR Receiver into your computer and connect it using the card above\n"
           "2. Your original radio transmitter is turned ON and bound to your original receiver\n"
           "3. You have servo wires ready to bridge your original receiver to the QOR Receiver"),
        true, &m_introNextHint));
    // refreshStep shows this hint only while Next is enabled.
    m_introNextHint->setText(tr("Press 'Next' to continue."));
    m_stack->addWidget(buildTextPage(
        tr("Connect Calibration Wires"),
        tr("Set up the calibration wiring:\n\n"
           "1. Disconnect the steering servo and ESC from the QOR Receiver's CH1 and CH2 pins.\n\n"
           "2. Using a servo wire, connect your original receiver's CH1 (steering) output to the QOR Receiver's CH1 pin.\n\n"
           "3. Using a servo wire, connect your original receiver's CH2 (throttle) output to the QOR Receiver's CH2 pin.\n\n"
           "4. Turn ON your original radio transmitter.\n\n"
           "When you're done, press 'Next' to start calibration."),
        true));
    // The order of these pages fixes the slots of m_results: 0 max, 1 neutral, 2 reverse, 3 left,
    // 4 center, 5 right. The failsafe and the summary rely on it.
    const QString measureTitles[6] = {tr("Throttle Calibration - Step 1/3"), tr("Throttle Calibration - Step 2/3"),
                                      tr("Throttle Calibration - Step 3/3"), tr("Steering Calibration - Step 1/3"),
                                      tr("Steering Calibration - Step 2/3"), tr("Steering Calibration - Step 3/3")};
    const QString instructions[6] = {
        tr("Press and hold FULL THROTTLE (max gas).\n\nKeep it steady for 5 seconds."),
        tr("Release the throttle completely.\n\nLeave it at NEUTRAL position for 5 seconds."),
        tr("Press and hold FULL REVERSE (max brake).\n\nKeep it steady for 5 seconds."),
        tr("Turn the steering wheel FULL LEFT.\n\nKeep it steady for 5 seconds."),
        tr("Release the steering wheel to CENTER position.\n\nKeep it steady for 5 seconds."),
        tr("Turn the steering wheel FULL RIGHT.\n\nKeep it steady for 5 seconds.")};
    for (int i = 0; i < 6; ++i)
        m_stack->addWidget(buildMeasurePage(measureTitles[i], instructions[i], m_pages[size_t(i)]));
    m_stack->addWidget(buildTextPage(
        tr("Calibration Complete!"),
        tr("Congratulations!\n\nThe QOR Transmitter and QOR Receiver are now successfully calibrated with your radio.\n\n"
           "The calibration values have been saved to your profile.\n\n"
           "You can now disconnect the calibration wires and reconnect your original receiver wiring.\n\n"
           "Press 'Finish' to close this wizard."),
        false, &m_summary));
    m_summary->setStyleSheet(QStringLiteral("color: #12A66A; font-family: 'Geist Mono'; font-size: 12px;"));
    layout->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_backButton = makeButton(tr("Back"), false, this);
    m_nextButton = makeButton(tr("Next"), true, this);
    m_nextButton->setObjectName(QStringLiteral("nextBtn"));
    buttons->addWidget(m_backButton);
    buttons->addStretch();
    buttons->addWidget(m_nextButton);
    layout->addLayout(buttons);
    connect(m_backButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onPrevStep);
    connect(m_nextButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onNextStep);

    // The countdown timer repeats once per kTickMs while a hold runs. The advance timer fires once
    // after a value is recorded.
    connect(&m_countdownTimer, &QTimer::timeout, this, &RadioCalibrationDialog::onCountdownTick);
    m_advanceTimer.setSingleShot(true);
    m_advanceTimer.setInterval(kAdvanceMs);
    m_countdownTimer.setTimerType(Qt::PreciseTimer);
    m_advanceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_advanceTimer, &QTimer::timeout, this, &RadioCalibrationDialog::onAdvanceAfterRecord);
    // Every line reaches onReceiverData, on any step; only measuring steps show the value.
    connect(controller, &CorvaneController::receiverDataReceived, this, &RadioCalibrationDialog::onReceiverData);
    // The list follows the receiver also when it is connected elsewhere, on a port that appeared
    // after the list was filled.
    connect(controller, &CorvaneController::receiverConnectedChanged, this, &RadioCalibrationDialog::onReceiverRefreshPorts);
    // Refills only when the listing reports a change, so an unchanged listing does not rebuild the
    // combo under the user.
    connect(controller, &CorvaneController::serialPortsListed, this, [this](bool changed) {
        if (changed)
            fillReceiverPorts();
    });
    applyDialogChrome(this, QString());
    // Room for the longest instructions without clipping their wrapped lines.
    resize(560, 720);

    // Fills the port list and then, through refreshConnectCard, sets the buttons and title for the
    // first step.
    onReceiverRefreshPorts();
    refreshConnectCard();
    refreshStep();
}

RadioCalibrationDialog::~RadioCalibrationDialog()
{
    // Closes the port only when this dialog opened it and it is still open; a receiver connected
    // elsewhere stays connected.
    if (m_portOpenedHere && m_controller->isReceiverConnected())
        m_controller->disconnectReceiver();
}

QWidget *RadioCalibrationDialog::buildConnectCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("receiverConnectCard"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#receiverConnectCard { background: #FFFFFF; border: 1px solid #E6EAF0; border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto *heading = new QLabel(tr("CONNECT QOR RECEIVER"), card);
    heading->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 9pt; font-weight: bold; letter-spacing: 1px; "
                                          "background: transparent; border: none;"));
    layout->addWidget(heading);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_portCombo = new QComboBox(card);
    auto *refresh = new QPushButton(tr("Refresh"), card);
    refresh->setCursor(Qt::PointingHandCursor);
    m_connectButton = makeButton(tr("Connect"), true, card);
    row->addWidget(m_portCombo, 1);
    row->addWidget(refresh);
    row->addWidget(m_connectButton);
    layout->addLayout(row);
    m_connectStatus = new QLabel(card);
    m_connectStatus->setWordWrap(true);
    m_connectStatus->setStyleSheet(kGreyStatus);
    layout->addWidget(m_connectStatus);
    connect(refresh, &QPushButton::clicked, this, &RadioCalibrationDialog::onReceiverRefreshPorts);
    connect(m_connectButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onReceiverConnectClicked);
    // While connected the button disconnects, so it stays enabled even when no port is chosen.
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, [this] {
        m_connectButton->setEnabled(m_controller->isReceiverConnected() || portChosen(m_portCombo));
    });
    return card;
}

QWidget *RadioCalibrationDialog::buildTextPage(const QString &title, const QString &text, bool list, QLabel **extra)
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    auto *titleLabel = centredLabel(title, page);
    titleLabel->setFont(uiFont(18, 600));
    layout->addWidget(titleLabel);
    QLabel *body = centredLabel(text, page, true);
    if (list)
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(body);
    if (extra) {
        *extra = centredLabel(QString(), page, true);
        layout->addWidget(*extra);
    }
    layout->addStretch();
    return page;
}

QWidget *RadioCalibrationDialog::buildMeasurePage(const QString &title, const QString &instruction, MeasurePage &page)
{
    auto *widget = new QWidget(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(16);
    auto *titleLabel = centredLabel(title, widget);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setFont(uiFont(18, 600));
    auto *instructionLabel = centredLabel(instruction, widget, true);
    instructionLabel->setObjectName(QStringLiteral("instructionLabel"));
    // Placeholder dash until the first reading of the channel arrives.
    page.value = centredLabel(QStringLiteral("\u2014"), widget);
    page.value->setObjectName(QStringLiteral("valueLabel"));
    page.value->setFont(uiFont(16, 600));
    page.status = centredLabel(tr("Waiting for input..."), widget, true);
    page.status->setObjectName(QStringLiteral("statusLabel"));
    page.status->setStyleSheet(QStringLiteral("color: #5B6675;"));
    page.countdown = centredLabel(QString(), widget);
    page.countdown->setObjectName(QStringLiteral("countdownLabel"));
    page.progress = new QProgressBar(widget);
    // One unit per steady second: after two steady ticks the bar stands at 2 of HoldSeconds.
    page.progress->setRange(0, ReceiverCalibrationLine::HoldSeconds);
    page.progress->setValue(0);
    page.progress->setTextVisible(false);
    layout->addWidget(titleLabel);
    layout->addWidget(instructionLabel);
    layout->addStretch();
    layout->addWidget(page.value);
    layout->addWidget(page.status);
    layout->addWidget(page.countdown);
    layout->addWidget(page.progress);
    layout->addStretch();
    return widget;
}

void RadioCalibrationDialog::refreshStep()
{
    const bool open = m_controller->isReceiverConnected();
    // Back is disabled on the introduction, which has nothing before it. It is also disabled on
    // the summary, which is reached only after calibration mode has been left.
    m_backButton->setEnabled(m_step >= WiringStep && m_step <= LastMeasureStep);
    if (m_step == CompleteStep) {
        m_nextButton->setText(tr("Finish"));
        m_nextButton->setEnabled(true);
    } else if (m_step >= FirstMeasureStep) {
        m_nextButton->setText(tr("Start"));
        m_nextButton->setEnabled(open && !m_measuring);
    } else {
        m_nextButton->setText(tr("Next"));
        m_nextButton->setEnabled(open);
    }
    // Only ask for "Next" when it can be pressed; until then step 1 of the list says what to do.
    m_introNextHint->setVisible(m_nextButton->isEnabled());
    QString title;
    if (m_step == IntroStep)
        title = tr("Introduction");
    else if (m_step == WiringStep)
        title = tr("Step 1 of 8 - Setup");
    else if (m_step <= 4)
        title = tr("Step %1 of 8 - Throttle Calibration").arg(m_step);
    else if (m_step <= LastMeasureStep)
        title = tr("Step %1 of 8 - Steering Calibration").arg(m_step);
    else
        title = tr("Complete!");
    m_stepTitle->setText(title);
}

void RadioCalibrationDialog::refreshConnectCard()
{
    const bool open = m_controller->isReceiverConnected();
    m_connectButton->setText(open ? tr("Disconnect") : tr("Connect"));
    setStyleState(m_connectButton, "primary", !open);
    setStyleState(m_connectButton, "danger", open);
    if (open) {
        m_connectStatus->setText(tr("Connected on %1").arg(m_controller->receiverPortName()));
        m_connectStatus->setStyleSheet(kGreenStatus);
    } else {
        // A first entry that carries port data means there is something to pick. Otherwise the
        // user is asked to plug in the receiver and refresh.
        const bool anyPort = !m_portCombo->itemData(0).toString().isEmpty();
        m_connectStatus->setText(anyPort ? tr("Plug the receiver into USB, pick its port, and press Connect.")
                                         : tr("Plug the receiver into USB, then press Refresh."));
        m_connectStatus->setStyleSheet(kGreyStatus);
    }
    // The "Choose…" prompt of a list without a USB serial port leads it; its on-board ports stay pickable.
    m_portCombo->setEnabled(!open && portsListed(m_portCombo));
    m_connectButton->setEnabled(open || portChosen(m_portCombo));
    refreshStep();
}

void RadioCalibrationDialog::showStep(int step)
{
    // Stops whatever the page being left started, so that a countdown tick or a pending advance
    // cannot act on the new page.
    m_countdownTimer.stop();
    m_advanceTimer.stop();
    m_measuring = false;
    m_line.stopHold();
    m_step = step;
    m_stack->setCurrentIndex(step);
    refreshStep();
}

void RadioCalibrationDialog::onNextStep()
{
    // On the summary, Finish closes the dialog as accepted.
    if (m_step == CompleteStep) {
        accept();
        return;
    }
    // A press during a running hold is ignored; otherwise it starts a new hold on this page.
    if (m_step >= FirstMeasureStep) {
        if (!m_measuring)
            onRetry();
        return;
    }
    // The enter command goes out once, on leaving the wiring page. Going back and forward again
    // does not resend it while the flag stays set.
    if (m_step == WiringStep && !m_calibrationEntered) {
        m_controller->receiverWrite(ReceiverCalibrationLine::enterCommand());
        m_calibrationEntered = true;
    }
    showStep(m_step + 1);
}

void RadioCalibrationDialog::onPrevStep()
{
    if (m_step > IntroStep)
        showStep(m_step - 1);
}

void RadioCalibrationDialog::setStatus(const QString &text, const char *color)
{
    MeasurePage &page = currentPage();
    page.status->setText(text);
    page.status->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
}

void RadioCalibrationDialog::onRetry()
{
    // Only measuring steps have a page and channel to hold.
    if (m_step < FirstMeasureStep || m_step > LastMeasureStep)
        return;
    m_measuring = true;
    // A hold always starts from the full count. The page's countdown and bar are reset to match.
    m_countdown = ReceiverCalibrationLine::HoldSeconds;
    m_line.startHold(measuredChannel());
    setStatus(tr("Hold steady..."), kAmber);
    currentPage().countdown->setText(QString::number(m_countdown));
    currentPage().progress->setValue(0);
    m_nextButton->setEnabled(false);
    m_nextButton->setText(tr("Calibrating..."));
    m_backButton->setEnabled(false);
    m_countdownTimer.start(kTickMs);
}

void RadioCalibrationDialog::onReceiverData(const QString &line)
{
    // Lines are taken in before the step check, so m_line stays current even while no measurement
    // runs.
    m_line.addLine(line);
    if (m_step < FirstMeasureStep || m_step > LastMeasureStep)
        return;
    const int channel = measuredChannel();
    currentPage().value->setText(tr("%1 us (CRSF: %2)").arg(m_line.channelUs(channel)).arg(m_line.channelCrsf(channel)));
}

void RadioCalibrationDialog::onCountdownTick()
{
    if (!m_measuring)
        return;
    MeasurePage &page = currentPage();
    // An unsteady tick restarts the hold from the full count without ending the measurement: the
    // user keeps trying on the same page.
    if (!m_line.holdSteady()) {
        m_countdown = ReceiverCalibrationLine::HoldSeconds;
        m_line.startHold(measuredChannel());
        setStatus(tr("Hold steady! Input moving too much..."), kAmber);
        page.countdown->setText(QString::number(m_countdown));
        page.progress->setValue(0);
        return;
    }
    setStatus(tr("Good! Keep holding..."), kGreen);
    --m_countdown;
    page.countdown->setText(QString::number(m_countdown));
    page.progress->setValue(ReceiverCalibrationLine::HoldSeconds - m_countdown);
    // The tick that reaches zero records the value; until then each steady tick only advances the
    // display.
    if (m_countdown <= 0)
        recordValue();
}

void RadioCalibrationDialog::recordValue()
{
    m_countdownTimer.stop();
    m_measuring = false;
    MeasurePage &page = currentPage();
    const int channel = measuredChannel();
    // A receiver that never reported the channel during the hold gives no value to keep.
    if (!m_line.heldChannelReported()) {
        m_line.stopHold();
        setStatus(tr("No signal on CH%1 — check the wiring").arg(channel), kDanger);
        page.countdown->clear();
        page.progress->setValue(0);
        refreshStep();
        return;
    }
    // The value is read after the hold is stopped, as the channel's current CRSF reading.
    m_line.stopHold();
    const int value = m_line.channelCrsf(channel);
    // The slot follows the page order: the first measuring step fills slot 0 and the last fills
    // slot 5.
    m_results[size_t(m_step - FirstMeasureStep)] = value;
    setStatus(tr("Success! Value recorded: CRSF %1").arg(value), kGreen);
    page.countdown->setText(tr("OK"));
    // Moving on is left to the advance timer, so that the success message shows for kAdvanceMs
    // first.
    m_advanceTimer.start();
}

void RadioCalibrationDialog::onAdvanceAfterRecord()
{
    // Nothing follows the summary, so a late advance there does nothing.
    if (m_step == CompleteStep)
        return;
    showStep(m_step + 1);
    // Only arriving on the summary ends the calibration; any other advance just shows the next
    // measuring page.
    if (m_step != CompleteStep)
        return;
    if (m_calibrationEntered) {
        // The failsafe takes the steering center (slot 4) and the throttle neutral (slot 1) as the
        // summary labels them. Calibration mode is left right after.
        m_controller->receiverWrite(ReceiverCalibrationLine::failsafeCommand(m_results[4], m_results[1]));
        leaveCalibrationMode();
    }
    m_summary->setText(tr("Throttle: Max=%1 | Neutral=%2 | Reverse=%3\nSteering: Left=%4 | Center=%5 | Right=%6")
                           .arg(m_results[0])
                           .arg(m_results[1])
                           .arg(m_results[2])
                           .arg(m_results[3])
                           .arg(m_results[4])
                           .arg(m_results[5]));
}

void RadioCalibrationDialog::leaveCalibrationMode()
{
    // Sends exit only if enter was sent and not yet undone, so repeated closes send it once.
    if (!m_calibrationEntered)
        return;
    m_controller->receiverWrite(ReceiverCalibrationLine::exitCommand());
    m_calibrationEntered = false;
}

void RadioCalibrationDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window leaves calibration mode as rejecting does, so the receiver is not left in
    // it by either path.
    leaveCalibrationMode();
    QDialog::closeEvent(event);
}

void RadioCalibrationDialog::reject()
{
    leaveCalibrationMode();
    QDialog::reject();
}

void RadioCalibrationDialog::onReceiverConnectClicked()
{
    // The button toggles: while connected it disconnects, and the port no longer counts as opened
    // here.
    if (m_controller->isReceiverConnected()) {
        m_controller->disconnectReceiver();
        m_portOpenedHere = false;
        refreshConnectCard();
        return;
    }
    const QString port = m_portCombo->currentData().toString();
    // The prompt or empty entry carries no port name, so nothing is opened.
    if (port.isEmpty()) {
        m_connectStatus->setText(tr("Select a serial port first."));
        m_connectStatus->setStyleSheet(kErrorStatus);
        return;
    }
    QString error;
    if (!m_controller->connectReceiver(port, kBaudRate, &error)) {
        // Trimmed so that an empty error text leaves no trailing space.
        m_connectStatus->setText(tr("Could not connect to %1. %2").arg(port, error).trimmed());
        m_connectStatus->setStyleSheet(kErrorStatus);
        return;
    }
    // From here on the destructor closes this port when the dialog goes.
    m_portOpenedHere = true;
    m_controller->receiverConfigManager()->resync();
    refreshConnectCard();
}

void RadioCalibrationDialog::onReceiverRefreshPorts()
{
    // While transmitting the list comes when the listing ends; what is known meanwhile shows.
    m_controller->listSerialPorts();
    fillReceiverPorts();
}

void RadioCalibrationDialog::fillReceiverPorts()
{
    PortListSetup setup;
    setup.prompt = tr("Choose QOR Receiver");
    setup.empty = tr("No serial ports detected");
    setup.connected = m_controller->isReceiverConnected() ? m_controller->receiverPortName() : QString();
    // The current choice is passed along so that a refill can keep it selected.
    setup.keep = m_portCombo->currentData().toString();
    setup.held = m_controller->heldPorts();
    fillPortList(m_portCombo, m_controller->availableSerialPorts(), setup);
    refreshConnectCard();
}

} // namespace corvane
