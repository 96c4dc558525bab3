/*
 * Builds and drives a modal dialog for one firmware update. It shows numbered setup steps for the
 * target, and for the receiver it adds a card that opens the receiver's USB port. It hands the run
 * itself to a FirmwareUpdateProcedure that it owns. The procedure answers through three signals:
 * report fills the status line, the detail line and the progress bar; questionAsked opens a yes/no
 * box whose answer returns through answerQuestion; stateChanged turns the start button into
 * Cancel. m_openedReceiver records whether this dialog opened the receiver's port, so the
 * destructor closes only a port that it opened.
 */
#include "firmware/dialogs/firmwareupdatedialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/corvanecontroller.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/portlist.h"
#include "ostraui/theme.h"

namespace corvane {

namespace {

// Hint colours passed to setHint: grey for guidance, red for a failed or missing choice, green
// once the receiver is open.
const char HintGrey[] = "#5B6675";
const char HintRed[] = "#E5262B";
const char HintGreen[] = "#12A66A";

// One numbered row of the instruction table; `**word**` marks a bold word.
QString infoRow(int number, const QString &text)
{
    // The text is escaped before any tags go in, so only the bold tags added here are markup. Each
    // "**" found becomes, in turn, an opening and then a closing bold tag. For example, "Press
    // **Connect**." gives "Press <b …>Connect</b>.". The search restarts from the beginning each
    // time, which works because the inserted tags contain no "**".
    QString cell = text.toHtmlEscaped();
    bool open = true;
    for (int at = cell.indexOf(QLatin1String("**")); at >= 0; at = cell.indexOf(QLatin1String("**"))) {
        cell.replace(at, 2, open ? QStringLiteral("<b style='color:#0F1720;'>") : QStringLiteral("</b>"));
        open = !open;
    }
    // Only the first row's number cell carries right padding; every row's number sits in the same
    // table column.
    const QString numberStyle = number == 1
                                    ? QStringLiteral("color:#0F1720; font-weight:bold; vertical-align:top; padding-right:8px;")
                                    : QStringLiteral("color:#0F1720; font-weight:bold; vertical-align:top;");
    // The chained args fill %1 with the style, %2 with the row number and %3 with the marked-up
    // text.
    return QStringLiteral("<tr><td style='%1'>%2.</td><td>%3</td></tr>").arg(numberStyle).arg(number).arg(cell);
}

} // namespace

FirmwareUpdateDialog::FirmwareUpdateDialog(CorvaneController *controller, FirmwareTarget target, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_target(target)
{
    setWindowTitle(tr("%1 Firmware Update").arg(deviceName()));
    setMinimumSize(440, 320);
    setModal(true);

    // The procedure is a child of the dialog and uses default options. Its target is set before
    // any run can start.
    m_procedure = new FirmwareUpdateProcedure(controller, FirmwareUpdateProcedure::Options(), this);
    m_procedure->setTarget(target);
    // buildUi runs before the signal connections below. Its first port listing is shown by the
    // direct fillReceiverPorts call inside it, not by the serialPortsListed handler.
    buildUi();
    connect(m_procedure, &FirmwareUpdateProcedure::report, this, &FirmwareUpdateDialog::onReport);
    // Asked from the event loop, not from inside the step that asks.
    connect(m_procedure, &FirmwareUpdateProcedure::questionAsked, this, &FirmwareUpdateDialog::onQuestion,
            Qt::QueuedConnection);
    connect(m_procedure, &FirmwareUpdateProcedure::stateChanged, this, &FirmwareUpdateDialog::onStateChanged);
    // Until a run starts, the receiver's list follows it also when it is connected elsewhere, on a
    // port that appeared after the list was filled; a run opens and closes the port itself.
    connect(controller, &CorvaneController::receiverConnectedChanged, this, [this] {
        // isVisibleTo goes false once onStart hides the card, so these refreshes stop for the
        // length of a run.
        if (m_receiverCard && m_receiverCard->isVisibleTo(this))
            onReceiverRefreshPorts();
    });
    // The list is refilled only when the controller reports that the set of ports changed.
    connect(controller, &CorvaneController::serialPortsListed, this, [this](bool changed) {
        if (changed && m_receiverCard && m_receiverCard->isVisibleTo(this))
            fillReceiverPorts();
    });

    ostra::applyDialogChrome(this, QString());
}

FirmwareUpdateDialog::~FirmwareUpdateDialog()
{
    // The run stops with the procedure, a child; the receiver's port goes only if this dialog opened it.
    delete m_procedure;
    // The pointer is cleared because state() and the slots dereference it.
    m_procedure = nullptr;
    // A receiver port that was opened elsewhere, or that was already closed through the card, is
    // left alone.
    if (m_openedReceiver && m_controller->isReceiverConnected())
        m_controller->disconnectReceiver();
}

FirmwareUpdateState FirmwareUpdateDialog::state() const
{
    // The dialog keeps no state of its own; it reports the procedure's state.
    return m_procedure->state();
}

QString FirmwareUpdateDialog::deviceName() const
{
    // FirmwareTransmitter has no case of its own; it and any other target fall to the default
    // name.
    switch (m_target) {
    case FirmwareReceiver:
        return tr("QOR Receiver");
    case FirmwareTransmitterSoftware:
        return tr("QOR Transmitter Software");
    case FirmwareTransmitterSoftwareV2:
        return tr("QOR Transmitter Software (V2)");
    default:
        return tr("QOR Transmitter");
    }
}

// Picks one of three four-row step lists: receiver, transmitter, or (default) the transmitter
// software targets, including V2. The rows are untranslated literals, and their colours are hex
// values that buildUi remaps for the theme.
QString FirmwareUpdateDialog::infoTableHtml(FirmwareTarget target)
{
    QStringList rows;
    switch (target) {
    case FirmwareReceiver:
        rows = { QStringLiteral("Connect the **QOR Receiver** to your computer using a USB-C cable."),
                 QStringLiteral("In the **Connect QOR Receiver** section below, pick the port labeled "
                                "**Arduino Nano RP2040 Connect**."),
                 QStringLiteral("Press **Connect**."),
                 QStringLiteral("Press **Check for Updates** below to start the flash.") };
        break;
    case FirmwareTransmitter:
        rows = { QStringLiteral("Remove the lid of the QOR Transmitter and locate the small **MCU board** with a "
                                "USB-C port."),
                 QStringLiteral("Connect a USB-C cable to the **MCU board**."),
                 QStringLiteral("In the transmitter's port list, pick **RP2040** and press **Connect**."),
                 QStringLiteral("Press **Check for Updates** below.") };
        break;
    default:
        rows = { QStringLiteral("Connect the **QOR Transmitter** to your computer using a USB-C cable."),
                 QStringLiteral("In the transmitter's port list, pick **QOR Transmitter** and press **Connect**."),
                 QStringLiteral("Make sure the transmitter has a **WiFi connection** with internet access."),
                 QStringLiteral("Press **Check for Updates** below.") };
        break;
    }
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='4' style='color:#0F1720;'>");
    for (int i = 0; i < rows.size(); ++i)
        html += infoRow(i + 1, rows.at(i));
    return html + QStringLiteral("</table>");
}

void FirmwareUpdateDialog::buildUi()
{
    // This overrides the 440x320 minimum that the constructor set just before calling buildUi.
    setMinimumSize(480, 380);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 20, 24, 20);

    m_titleLabel = new QLabel(tr("%1 Update").arg(deviceName()), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // The title is built but stays hidden; the window title already names the device.
    m_titleLabel->hide();
    layout->addWidget(m_titleLabel);

    m_instructionsCard = new QFrame(this);
    m_instructionsCard->setObjectName(QStringLiteral("instructionsCard"));
    m_instructionsCard->setProperty("dlgCard", true);
    auto *instructions = new QVBoxLayout(m_instructionsCard);
    instructions->setSpacing(8);
    instructions->setContentsMargins(16, 14, 16, 14);
    auto *header = new QLabel(tr("BEFORE YOU START"), m_instructionsCard);
    header->setObjectName(QStringLiteral("instructionsHeader"));
    header->setProperty("role", "caption");
    instructions->addWidget(header);
    // Rich text escapes the theme's stylesheet rewriting: its colours follow the theme here.
    m_instructionsLabel = new QLabel(ostra::remapColors(infoTableHtml(m_target)), m_instructionsCard);
    m_instructionsLabel->setObjectName(QStringLiteral("instructionsLabel"));
    m_instructionsLabel->setTextFormat(Qt::RichText);
    m_instructionsLabel->setWordWrap(true);
    instructions->addWidget(m_instructionsLabel);
    layout->addWidget(m_instructionsCard);

    // Only the receiver target gets the port card. Elsewhere in the class, a null m_receiverCard
    // or m_portList is how code tells that the target is not the receiver.
    if (m_target == FirmwareReceiver) {
        m_receiverCard = new QFrame(this);
        m_receiverCard->setObjectName(QStringLiteral("receiverConnectCard"));
        m_receiverCard->setStyleSheet(QStringLiteral(
            "QFrame#receiverConnectCard { background: #FFFFFF; border: 1px solid #E6EAF0; border-radius: 8px; }"));
        auto *card = new QVBoxLayout(m_receiverCard);
        card->setContentsMargins(16, 12, 16, 12);
        card->setSpacing(8);
        auto *cardHeader = new QLabel(tr("CONNECT QOR RECEIVER"), m_receiverCard);
        cardHeader->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 9pt; font-weight: bold; "
                                                 "letter-spacing: 1px; background: transparent; border: none;"));
        card->addWidget(cardHeader);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_portList = new QComboBox(m_receiverCard);
        row->addWidget(m_portList, 1);
        m_refreshButton = new QPushButton(tr("Refresh"), m_receiverCard);
        m_refreshButton->setCursor(Qt::PointingHandCursor);
        connect(m_refreshButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onReceiverRefreshPorts);
        row->addWidget(m_refreshButton);
        m_connectButton = new QPushButton(tr("Connect"), m_receiverCard);
        m_connectButton->setCursor(Qt::PointingHandCursor);
        connect(m_connectButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onReceiverConnectClicked);
        // Connect stays usable while the port is open (it then disconnects) or while a real port
        // is chosen in the list.
        connect(m_portList, &QComboBox::currentIndexChanged, this, [this] {
            m_connectButton->setEnabled(m_controller->isReceiverConnected() || ostra::portChosen(m_portList));
        });
        row->addWidget(m_connectButton);
        card->addLayout(row);
        m_receiverHint = new QLabel(m_receiverCard);
        m_receiverHint->setWordWrap(true);
        card->addWidget(m_receiverHint);
        layout->addWidget(m_receiverCard);
    }

    // Both labels are plain text, so status and detail strings from reports are shown verbatim.
    m_statusLabel = new QLabel(tr("Make sure the %1 is connected, then press Check for Updates.").arg(deviceName()), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_detailLabel = new QLabel(this);
    m_detailLabel->setObjectName(QStringLiteral("detailLabel"));
    // The device's own texts (errors, versions) go here: never read as markup.
    for (QLabel *label : { m_statusLabel, m_detailLabel }) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }

    // The bar stays hidden until the first progress report or showDone calls setProgress, which
    // shows it.
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    layout->addWidget(m_progressBar);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_closeButton = new QPushButton(tr("Close"), this);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_closeButton);
    m_startButton = new QPushButton(tr("Check for Updates"), this);
    m_startButton->setObjectName(QStringLiteral("startBtn"));
    m_startButton->setProperty("primary", true);
    m_startButton->setCursor(Qt::PointingHandCursor);
    connect(m_startButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onStart);
    buttons->addWidget(m_startButton);
    layout->addLayout(buttons);

    // The first listing also runs updateReceiverConnectUi, which disables the start button until
    // the port is open. Other targets start with the button enabled.
    if (m_receiverCard)
        onReceiverRefreshPorts();
}

void FirmwareUpdateDialog::onStart()
{
    // For V2, onStateChanged turns the start button into Cancel during the install. A press here
    // asks for cancellation instead of a new run, and the Cancelled report enables the button
    // again.
    if (m_target == FirmwareTransmitterSoftwareV2 && m_procedure->state() == FirmwareOtaInstalling) {
        m_startButton->setEnabled(false);
        m_procedure->cancelSocOtaUpdate();
        return;
    }
    // The button stays disabled for the whole run, until an error, a cancellation or the install
    // state enables it again. The setup cards are hidden, and nothing in this dialog shows them
    // again.
    m_startButton->setEnabled(false);
    m_detailLabel->clear();
    m_progressBar->hide();
    m_instructionsCard->hide();
    if (m_receiverCard)
        m_receiverCard->hide();
    m_procedure->start();
}

void FirmwareUpdateDialog::showError(const QString &text)
{
    m_statusLabel->setText(tr("Error: %1").arg(text));
    // Retry starts a whole new run from here; the bar of the run that failed has nothing left to show.
    m_detailLabel->setText(tr("Press Retry to try again."));
    m_progressBar->hide();
    // Pressing Retry goes back through onStart, which clears the detail line and starts the
    // procedure again.
    m_startButton->setText(tr("Retry"));
    m_startButton->setEnabled(true);
    m_startButton->show();
}

void FirmwareUpdateDialog::showDone(const QString &text)
{
    m_statusLabel->setText(text);
    // The bar is forced to 100 whatever the last progress report said.
    setProgress(100);
    m_startButton->hide();
    // Only the label changes; the button still rejects the dialog.
    m_closeButton->setText(tr("Done"));
}

void FirmwareUpdateDialog::setProgress(int value)
{
    // The bar is shown on every call, because showError and onStart hide it.
    m_progressBar->show();
    m_progressBar->setValue(value);
}

void FirmwareUpdateDialog::onReport(const FirmwareReport &report)
{
    switch (report.kind) {
    case FirmwareReport::Done:
        showDone(report.text);
        return;
    case FirmwareReport::Error:
        showError(report.text);
        return;
    case FirmwareReport::Cancelled:
        m_statusLabel->setText(report.text);
        m_detailLabel->clear();
        m_startButton->setText(tr("Check for Updates"));
        m_startButton->setEnabled(true);
        m_startButton->show();
        return;
    case FirmwareReport::Progress:
        // A negative progress value leaves the bar as it is, so a report can carry text alone.
        if (report.progress >= 0)
            setProgress(report.progress);
        // An empty text leaves both labels unchanged.
        if (report.text.isEmpty())
            return;
        // Reports for any other line value update the bar only.
        if (report.line == FirmwareReport::DetailLine)
            m_detailLabel->setText(report.text);
        else if (report.line == FirmwareReport::StatusLine)
            m_statusLabel->setText(report.text);
        return;
    }
}

void FirmwareUpdateDialog::onStateChanged(FirmwareUpdateState state)
{
    // Only the install state changes the UI here; the button becomes Cancel, which onStart checks
    // for the V2 target.
    if (state == FirmwareOtaInstalling) {
        m_startButton->setText(tr("Cancel"));
        m_startButton->setEnabled(true);
        m_startButton->show();
    }
}

void FirmwareUpdateDialog::onQuestion(const FirmwareQuestion &question)
{
    // Yes is the default, so pressing Enter agrees to the question.
    QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    // Release notes come from the transmitter.
    box.setTextFormat(Qt::PlainText);
    // exec runs a nested event loop in which the dialog may be destroyed. The guard keeps the
    // answer from reaching a procedure that is already deleted.
    const QPointer<FirmwareUpdateDialog> alive(this);
    const int answer = box.exec();
    if (alive)
        m_procedure->answerQuestion(answer == QMessageBox::Yes);
}

void FirmwareUpdateDialog::onReceiverRefreshPorts()
{
    // Returns early when there is no port list, which is the case for every target except the
    // receiver.
    if (!m_portList)
        return;
    // While transmitting the list comes when the listing ends; what is known meanwhile shows.
    m_controller->listSerialPorts();
    fillReceiverPorts();
}

void FirmwareUpdateDialog::fillReceiverPorts()
{
    ostra::PortListSetup setup;
    setup.prompt = tr("Choose QOR Receiver");
    setup.empty = tr("No serial ports detected");
    // The open port, the current selection (keep) and the controller's held ports are passed so
    // the refilled list can mark them. The selection survives a refill this way.
    setup.connected = m_controller->isReceiverConnected() ? m_controller->receiverPortName() : QString();
    setup.keep = m_portList->currentData().toString();
    setup.held = m_controller->heldPorts();
    ostra::fillPortList(m_portList, m_controller->availableSerialPorts(), setup);
    // Refilling can change what is selected, so the button states and the hint are recomputed.
    updateReceiverConnectUi();
}

void FirmwareUpdateDialog::onReceiverConnectClicked()
{
    if (!m_portList)
        return;
    // The button toggles. Disconnecting clears m_openedReceiver so the destructor does not close
    // the port a second time.
    if (m_controller->isReceiverConnected()) {
        m_controller->disconnectReceiver();
        m_openedReceiver = false;
        updateReceiverConnectUi();
        return;
    }
    const QString port = m_portList->currentData().toString();
    // Prompt and "no ports" entries carry empty data, so this means no real port is chosen.
    if (port.isEmpty()) {
        setHint(tr("Select a serial port first."), HintRed);
        return;
    }
    QString error;
    // The port is opened at the procedure's own baud rate, so a later run can use the open port as
    // it is.
    if (m_controller->connectReceiver(port, FirmwareUpdateProcedure::Baud, &error)) {
        m_openedReceiver = true;
        updateReceiverConnectUi();
    } else {
        // trimmed drops the trailing space when the controller gives no error text: "Could not
        // connect to X. " becomes "Could not connect to X.".
        setHint(tr("Could not connect to %1. %2").arg(port, error).trimmed(), HintRed);
    }
}

void FirmwareUpdateDialog::setHint(const QString &text, const char *color)
{
    m_receiverHint->setText(text);
    // The colour goes into a per-label stylesheet, so each call replaces the previous hint colour.
    m_receiverHint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 9pt; background: transparent; border: none;").arg(QLatin1String(color)));
}

void FirmwareUpdateDialog::updateReceiverConnectUi()
{
    if (!m_receiverCard)
        return;
    const bool open = m_controller->isReceiverConnected();
    m_connectButton->setText(open ? tr("Disconnect") : tr("Connect"));
    ostra::setStyleState(m_connectButton, "primary", !open);
    ostra::setStyleState(m_connectButton, "danger", open);
    // The "Choose…" prompt of a list without a USB serial port leads it; its on-board ports stay pickable.
    const bool listed = !m_portList->itemData(0).toString().isEmpty();
    // The list is locked while the port is open, so the selection cannot drift away from the open
    // port.
    m_portList->setEnabled(!open && ostra::portsListed(m_portList));
    m_connectButton->setEnabled(open || ostra::portChosen(m_portList));
    if (open)
        setHint(tr("Connected on %1").arg(m_controller->receiverPortName()), HintGreen);
    else if (listed)
        setHint(tr("Plug the receiver into USB, pick its port, and press Connect."), HintGrey);
    else
        setHint(tr("Plug the receiver into USB, then press Refresh."), HintGrey);
    // For the receiver, an update can start only while its port is open.
    m_startButton->setEnabled(open);
}

} // namespace corvane
