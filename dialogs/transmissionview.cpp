/*
 * Runs the dialog with the Telemetry, RF settings and Receiver tabs, building each page in parts
 * spread over passes of the event loop so that the channel stream keeps running. The page asked
 * for is built before the dialog shows; the others follow, or are built at once when the user
 * turns to them. Controller signals only store data or set dirty flags, and a repeating refresh
 * timer writes the counters, sensor rows and queued console lines in batches. The link card,
 * sensor list and raw console work from the controller's link statistics, sensor list and CRSF
 * frames. Widget pointers stay null until their card is built, so every update checks them first.
 */
#include "dialogs/transmissionview.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "bridge/corvanecontroller.h"
#include "bridge/elrsparametermanager.h"
#include "bridge/telemetrysensor.h"
#include "dialogs/currentpagetabwidget.h"
#include "ostraui/dialogcards.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/dialogkeyboard.h"
#include "ostraui/focusring.h"
#include "ostraui/passbuilder.h"
#include "ostraui/plaintextguard.h"
#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "ostraui/wrappedlabel.h"
#include "profiles/profilename.h"
#include "receiver/receiversettingspanel.h"

namespace corvane {

namespace {

// Compact padding and 9 pt text for the small buttons in the sensor and console card headers.
const char SmallButtonSheet[] = "QPushButton { padding: 4px 12px; font-size: 9pt; }";
// The link card's figures, 13 pt bold, and the sensor list's, 10 pt.
constexpr double StatPx = 13 / 0.75;
// Points turned into pixels at 0.75 pt per pixel: 13 / 0.75 is about 17.3 px and 10 / 0.75 about
// 13.3 px.
constexpr double SensorPx = 10 / 0.75;
// The em dash shown in any readout that has no value.
const QString NoValue = QStringLiteral("\u2014");

// Light-theme colour literal as the current theme shows it.
QColor themed(const char *lightHex)
{
    return QColor(ostra::remapColors(QString::fromLatin1(lightHex)));
}

// Fixed-point text with exactly the given number of decimals, so fixed(2.5, 2) gives "2.50" and
// fixed(-0.04, 1) gives "-0.0".
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The column of a card of the Telemetry tab and its header row: heading, stretch, then the caller's
// counters and buttons.
QHBoxLayout *addCardHeader(QVBoxLayout *layout, const QString &heading, QFrame *card)
{
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // The header row is returned without being added, so the caller can append its own widgets
    // first and must then add it to the layout itself.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(ostra::makeDialogHeading(heading, card));
    header->addStretch(1);
    return header;
}

double be16(const QByteArray &payload, int offset)
{
    // The two big-endian bytes are read unsigned and then taken as signed 16-bit, so bytes FF FE
    // give 65534, then -2, and negative readings keep their sign.
    return double(qint16(CrsfProtocol::readBe16(payload, offset)));
}

} // namespace

// With no controller the parameter manager is null too, no signals are wired, and the link card
// keeps default statistics until built.
TransmissionView::TransmissionView(CorvaneController *controller, QWidget *parent, Tab shown)
    : QDialog(parent)
    , m_controller(controller)
    , m_manager(controller ? controller->elrsParameterManager() : nullptr)
    , m_freshColor(themed("#0F1720"))
    , m_staleColor(QColor(0x9A, 0xA4, 0xB2))
    , m_mutedColor(themed("#5B6675"))
    , m_discoveringText(tr("Discovering parameters…"))
{
    setWindowTitle(tr("Telemetry"));
    // Keeps a title bar and close button but drops the system menu hint.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
                   & ~Qt::WindowSystemMenuHint);
    setMinimumSize(720, 620);
    resize(780, 720);

    // The retry timer exists before the build so every state rule can read it.
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(RetryDelayMs);
    connect(m_retryTimer, &QTimer::timeout, this, &TransmissionView::onRetryTimeout);
    // Single-shot, so each start shows the applied notice once, ApplyRestartDelayMs later.
    m_applyTimer = new QTimer(this);
    m_applyTimer->setSingleShot(true);
    m_applyTimer->setInterval(ApplyRestartDelayMs);
    connect(m_applyTimer, &QTimer::timeout, this, &TransmissionView::showAppliedNotice);

    // The UI is built before any signal is connected, so every handler finds its widgets built or
    // still null and never half made.
    buildUi(shown);

    if (m_controller) {
        connect(m_controller, &CorvaneController::linkStatisticsUpdated, this,
                &TransmissionView::onLinkStatisticsUpdated);
        connect(m_controller, &CorvaneController::runningChanged, this, &TransmissionView::onRunningChanged);
        connect(m_controller, &CorvaneController::configModeChanged, this, &TransmissionView::onConfigModeChanged);
        // A silent transmitter is named where the tab would send the user to Start configuring.
        connect(m_controller, &CorvaneController::transmitterAnswerChanged, this, &TransmissionView::updateRfState);
        connect(m_controller, &CorvaneController::serialConnectedChanged, this,
                &TransmissionView::onSerialConnectedChanged);
        connect(m_controller, &CorvaneController::crsfFrameReceived, this, &TransmissionView::onCrsfFrameReceived);
        connect(m_controller, &CorvaneController::transmitterLineReceived, this,
                &TransmissionView::onTransmitterTextLine);
        // Only the byte total is kept here; the console card's RX label is written from it on the
        // refresh tick.
        connect(m_controller, &CorvaneController::telemetryReceived, this,
                [this](const QByteArray &data) { m_rxBytes += data.size(); });
        // Takes statistics the controller already holds, so the card does not stay empty until the
        // next update arrives.
        refreshLinkFromController();
    } else {
        updateLinkLabels(LinkStatistics());
    }
    if (m_manager) {
        connect(m_manager, &ElrsParameterManager::discoveryStarted, this, &TransmissionView::onDiscoveryStarted);
        connect(m_manager, &ElrsParameterManager::discoveryProgress, this, &TransmissionView::onDiscoveryProgress);
        connect(m_manager, &ElrsParameterManager::discoveryComplete, this, &TransmissionView::onDiscoveryComplete);
        connect(m_manager, &ElrsParameterManager::discoveryAborted, this, &TransmissionView::onDiscoveryAborted);
        connect(m_manager, &ElrsParameterManager::parameterUpdated, this, &TransmissionView::onParameterUpdated);
        connect(m_manager, &ElrsParameterManager::error, this, &TransmissionView::onManagerError);
    }

    // This repeating tick is the only place the frame count, RX bytes, sensor rows and queued
    // console lines reach the screen.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(RefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &TransmissionView::refreshCounters);
    m_refreshTimer->start();

    // Both run once here so the buttons and RF state match the controller before any signal
    // arrives.
    updateConfigureButton();
    updateRfState();
}

TransmissionView::~TransmissionView() = default;

void TransmissionView::buildUi(Tab shown)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Scrolling content lives in the scroll area; the Close row below it is added to the outer
    // layout so it stays outside the scrolled part.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Scrolled content and the scroll bar stop short of the card's rounded bottom corners and
    // its right edge.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { padding: 0px 4px 12px 0px; }"));
    ostra::makeScrollBody(scroll);
    // Each container goes into place while empty: moving a filled one polishes all it holds again.
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Last in the dialog's own layout, so that the chrome keeps it in view as the card's footer.
    auto *closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(16, 0, 16, 16);
    closeRow->addStretch(1);
    m_closeButton = new QPushButton(tr("Close"), this);
    // Close accepts the dialog rather than rejecting it.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    closeRow->addWidget(m_closeButton);
    outer->addLayout(closeRow);

    // The chrome moves the dialog's content into its card: moved while still empty, the tabs built
    // next are restyled nowhere but in their place.
    ostra::applyDialogChrome(this, QString());

    // As tall as the tab shown: a short tab leaves no empty card standing as tall as the longest.
    auto *tabs = new CurrentPageTabWidget(content);
    m_tabs = tabs;
    column->addWidget(m_tabs, 1);

    // The tab shown is chosen while the pages are empty: choosing it later lays out the filled
    // page once more for a dialog not yet sized.
    auto *telemetryPage = new QWidget(m_tabs);
    m_tabs->addTab(telemetryPage, tr("Telemetry"));
    auto *rfPage = new QWidget(m_tabs);
    m_tabs->addTab(rfPage, tr("RF settings"));
    m_receiverPage = new QWidget(tabs->pageParent());
    auto *receiverLayout = new QVBoxLayout(m_receiverPage);
    receiverLayout->setContentsMargins(0, 0, 0, 0);
    m_tabs->addTab(m_receiverPage, tr("Receiver"));
    m_tabs->setCurrentIndex(shown);
    auto *telemetryLayout = new QVBoxLayout(telemetryPage);
    telemetryLayout->setContentsMargins(12, 12, 12, 12);
    telemetryLayout->setSpacing(12);
    // The page's only starting item is this stretch; addTelemetryCard inserts each card above it,
    // so the cards stay packed at the top.
    telemetryLayout->addStretch(1);

    // An opening builds the page it shows; the others follow one per pass of the event loop once
    // the dialog shows, so the channel stream runs between, or at once when turned to. The
    // telemetry page comes a card per pass and the RF tab in two, each first part named by its tab.
    m_pages = new ostra::PassBuilder(this);
    // The link card shows the statistics stored by updateLinkLabels, including any that arrived
    // before the card existed.
    m_pages->add([this, telemetryPage] {
        addTelemetryCard(buildLinkCard(telemetryPage));
        updateLinkLabels(m_linkStats);
    });
    m_pages->add([this, rfPage] { buildRfTab(rfPage); });
    m_pages->add([this] { buildReceiverPage(); });
    // The RF tab's second part; its index is kept so that turning to the RF tab also builds the
    // rest.
    const int rfRestPart = m_pages->add([this, rfPage] { finishRfTab(rfPage); });
    // The receiver's folded settings follow its page in passes of their own (all at once took
    // several slacks' time in one): Close stays after them.
    m_pages->add([this] {
        // Makes sure the receiver page is built, so m_receiverPanel exists before it is read.
        m_pages->ensure(ReceiverTab);
        if (m_receiverPanel->isBuilt())
            keepFooterLastInTabOrder();
        else
            connect(m_receiverPanel, &ReceiverSettingsPanel::built, this, &TransmissionView::keepFooterLastInTabOrder,
                    Qt::SingleShotConnection);
    });
    // The list is filled as it is built: filled by the refresh after the dialog shows, it would be
    // laid out again in its first paint and painted a second time.
    const int sensorsPart = m_pages->add([this, telemetryPage] {
        addTelemetryCard(buildSensorsCard(telemetryPage));
        refreshSensorList();
        updateDiscoverButton();
    });
    const int consolePart = m_pages->add([this, telemetryPage] { addTelemetryCard(buildConsoleCard(telemetryPage)); });
    // Each tab's list starts with the tab value itself, used as the part index of that page's
    // first part, so the first three parts must stay added in the tabs' order.
    m_tabParts[TelemetryTab] = {TelemetryTab, sensorsPart, consolePart};
    m_tabParts[RfSettingsTab] = {RfSettingsTab, rfRestPart};
    m_tabParts[ReceiverTab] = {ReceiverTab};
    // Nothing is on screen before the page shown is built whole: while ticks come its parts take
    // a tick's slack each, the channel stream running between them rather than waiting for all.
    auto *shownPage = new ostra::PassBuilder(this);
    // Only the parts of the tab shown are forced before showing; the rest stay in m_pages' queue.
    for (int part : std::as_const(m_tabParts[shown]))
        shownPage->add([this, part] { m_pages->ensure(part); });
    shownPage->buildBeforeShowing(this);
    // The new current index is a tab value, used as the key into m_tabParts.
    connect(m_tabs, &QTabWidget::currentChanged, this, &TransmissionView::ensurePage);

    if (m_controller) {
        // Sensor signals only set flags; refreshSensorList, called from the tick, does the work,
        // so bursts of updates cost one redraw per tick.
        connect(m_controller, &CorvaneController::telemetrySensorsUpdated, this,
                [this] { m_sensorValuesDirty = true; });
        // A changed sensor list forces a full rebuild of the rows, not just new values.
        connect(m_controller, &CorvaneController::telemetrySensorListChanged, this, [this] {
            m_sensorValuesDirty = true;
            m_sensorListDirty = true;
            updateDiscoverButton();
        });
        // The Wi-Fi buttons are updated on every state change that could enable or disable them.
        connect(m_controller, &CorvaneController::runningChanged, this, &TransmissionView::updateWifiButtons);
        connect(m_controller, &CorvaneController::serialConnectedChanged, this, &TransmissionView::updateWifiButtons);
        connect(m_controller, &CorvaneController::transmitterAnswerChanged, this, &TransmissionView::updateWifiButtons);
        connect(m_controller, &CorvaneController::elrsWifiModeSent, this, [this](bool receiver) {
            updateWifiButtons();
            showWifiSentNotice(receiver);
        });
    }
}

void TransmissionView::finishBuilding()
{
    // The remaining parts go first: they create m_receiverPanel, which must exist before it can
    // finish its own building.
    m_pages->finish();
    m_receiverPanel->finishBuilding();
}

bool TransmissionView::isPageBuilt(Tab tab) const
{
    const QList<int> &parts = m_tabParts[tab];
    // A tab counts as built only when every one of its parts is; a tab with no parts listed would
    // count as built.
    return std::all_of(parts.cbegin(), parts.cend(), [this](int part) { return m_pages->isBuilt(part); });
}

void TransmissionView::ensurePage(int tab)
{
    // Forces every part of the tab, in the order listed, so a tab turned to is complete at once.
    for (int part : std::as_const(m_tabParts[tab]))
        m_pages->ensure(part);
}

void TransmissionView::addTelemetryCard(QWidget *card)
{
    // Above the page's closing stretch, after the cards made before.
    auto *layout = static_cast<QVBoxLayout *>(card->parentWidget()->layout());
    // Inserts just above the closing stretch: on an empty page the count is 1, so the first card
    // goes to index 0, and the next to index 1.
    layout->insertWidget(layout->count() - 1, card);
    keepFooterLastInTabOrder();
    // Styled now rather than at first paint, so the new card is laid out with its final sizes.
    ostra::polishNow(card);
}

void TransmissionView::keepFooterLastInTabOrder()
{
    // Tab reaches "Close" and the chrome's own controls after the pages, made after them or not.
    ostra::keepFooterLastInTabOrder(this, m_tabs, m_closeButton);
}

void TransmissionView::buildReceiverPage()
{
    // The panel is built here, in its own pass, not with the page container, which existed from
    // the start.
    m_receiverPanel = new ReceiverSettingsPanel(m_controller, m_receiverPage);
    m_receiverPage->layout()->addWidget(m_receiverPanel);
    // On a page already on screen now, not a pass later; otherwise with the page (shown before
    // the dialog, a page is laid out for a size it does not have yet).
    if (m_receiverPage->isVisible())
        m_receiverPanel->show();
    keepFooterLastInTabOrder();
}

// --- link status ---------------------------------------------------------------------------

QWidget *TransmissionView::buildLinkCard(QWidget *page)
{
    // Six readouts in a two-by-three grid, plus a hint that shows until link statistics are seen.
    QFrame *card = ostra::makeDialogCard(page);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(ostra::makeDialogHeading(tr("Link status"), card));

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    addStatCell(grid, 0, 0, tr("RSSI 1 (dBm)"), &m_rssi1);
    addStatCell(grid, 0, 1, tr("RSSI 2 (dBm)"), &m_rssi2);
    addStatCell(grid, 0, 2, tr("Link Quality"), &m_linkQuality);
    addStatCell(grid, 1, 0, tr("SNR (dB)"), &m_snr);
    addStatCell(grid, 1, 1, tr("TX Power"), &m_txPower);
    addStatCell(grid, 1, 2, tr("RF Mode"), &m_rfMode);
    layout->addLayout(grid);

    m_linkHint = new ostra::WrappedLabel(tr("Link status appears when connected to a receiver."), card);
    m_linkHint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; padding: 2px 0;"));
    layout->addWidget(m_linkHint);
    return card;
}

void TransmissionView::addStatCell(QGridLayout *grid, int row, int column, const QString &caption, QLabel **value)
{
    // Labels belong to the grid's parent widget, the card, which owns and deletes them.
    QWidget *owner = grid->parentWidget();
    auto *captionLabel = new QLabel(caption, owner);
    captionLabel->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 0.5px;"));
    *value = new QLabel(owner);
    (*value)->setStyleSheet(QStringLiteral("color: #0F1720;"));
    ostra::setReadoutText(*value, NoValue, StatPx, 700);
    // Each stat row takes two grid rows, caption above value: stat row 1 uses grid rows 2 and 3.
    grid->addWidget(captionLabel, 2 * row, column);
    grid->addWidget(*value, 2 * row + 1, column);
}

void TransmissionView::onLinkStatisticsUpdated(const LinkStatistics &stats)
{
    // Any update from the controller marks the link as seen, so from here on the labels show
    // numbers instead of dashes.
    m_linkSeen = true;
    updateLinkLabels(stats);
}

void TransmissionView::refreshLinkFromController()
{
    if (!m_controller)
        return;
    // The seen flag follows the controller, so reopening after a link shows values at once.
    m_linkSeen = m_controller->hasLinkStatistics();
    updateLinkLabels(m_controller->linkStatistics());
}

void TransmissionView::updateLinkLabels(const LinkStatistics &stats)
{
    // Kept for a card not built yet, which shows them once it is.
    m_linkStats = stats;
    // The stats are kept above; with no card built yet there is nothing more to do.
    if (!m_rssi1)
        return;
    // A non-empty text from txPowerText is preferred over the raw power number in both branches.
    const QString power = txPowerText();
    const auto show = [](QLabel *label, const QString &text) { ostra::setReadoutText(label, text, StatPx, 700); };
    // Before any link is seen, every readout but TX power shows a dash, and the hint stays
    // visible.
    if (!m_linkSeen) {
        for (QLabel *label : {m_rssi1, m_rssi2, m_linkQuality, m_snr, m_rfMode})
            show(label, NoValue);
        show(m_txPower, power.isEmpty() ? NoValue : power);
        m_linkHint->show();
        return;
    }
    m_linkHint->hide();
    // A reading of 0 counts as no reading and shows a dash instead of "0".
    const auto rssi = [](qint32 value) { return value == 0 ? NoValue : QString::number(value); };
    show(m_rssi1, rssi(stats.uplinkRssi1));
    show(m_rssi2, rssi(stats.uplinkRssi2));
    // Link quality is capped at 100, so a raw 120 shows as "100%".
    show(m_linkQuality, QStringLiteral("%1%").arg(qMin<int>(stats.linkQuality, 100)));
    show(m_snr, QString::number(stats.snr));
    show(m_txPower, power.isEmpty() ? QString::number(stats.txPower) : power);
    show(m_rfMode, QString::number(stats.rfMode));
}

// --- counters tick -------------------------------------------------------------------------

void TransmissionView::refreshCounters()
{
    // The frame label is written only when a frame arrived since the last tick and the console
    // card exists.
    if (m_framesDirty && m_framesLabel) {
        m_framesLabel->setText(tr("%1 frames").arg(m_frameCount));
        m_framesDirty = false;
    }
    // Written only when the count moved: the tick shares the thread with the 7 ms transmit loop.
    if (m_rxLabel && m_rxShown != m_rxBytes) {
        m_rxLabel->setText(tr("RX %1 B").arg(m_rxBytes));
        m_rxShown = m_rxBytes;
    }
    // Does nothing unless a sensor flag was set since the last tick.
    refreshSensorList();
    // All lines queued since the last tick go in one append, joined by newlines, instead of one
    // append per frame.
    if (!m_pendingLines.isEmpty() && m_console) {
        appendToConsole(m_pendingLines.join(QLatin1Char('\n')));
        m_pendingLines.clear();
    }
}

// --- sensors -------------------------------------------------------------------------------

QWidget *TransmissionView::buildSensorsCard(QWidget *page)
{
    QFrame *card = ostra::makeDialogCard(page);
    auto *layout = new QVBoxLayout(card);
    QHBoxLayout *header = addCardHeader(layout, tr("Discovered sensors"), card);
    // Starts at zero; refreshSensorList sets the real count once the list is filled.
    m_sensorCount = new QLabel(tr("%1 sensors").arg(0), card);
    m_sensorCount->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    header->addWidget(m_sensorCount);
    m_discoverButton = new QPushButton(tr("Discover new"), card);
    m_discoverButton->setCheckable(true);
    m_discoverButton->setStyleSheet(QLatin1String(SmallButtonSheet));
    m_discoverButton->setToolTip(tr("Add sensors the car sends that are not in the list yet"));
    // Toggling by the user turns discovery on or off in the controller; updateDiscoverButton sets
    // the state back without running this.
    connect(m_discoverButton, &QPushButton::toggled, this, [this](bool checked) {
        if (m_controller)
            m_controller->setTelemetryDiscover(checked);
    });
    header->addWidget(m_discoverButton);
    auto *deleteAll = new QPushButton(tr("Delete all"), card);
    deleteAll->setStyleSheet(QLatin1String(SmallButtonSheet));
    deleteAll->setToolTip(tr("Remove every sensor; they come back as they are discovered again"));
    connect(deleteAll, &QPushButton::clicked, this, &TransmissionView::deleteAllSensors);
    header->addWidget(deleteAll);
    layout->addLayout(header);

    m_sensorList = new QTreeWidget(card);
    m_sensorList->setColumnCount(2);
    m_sensorList->setHeaderLabels({tr("Sensor"), tr("Value")});
    m_sensorList->setRootIsDecorated(false);
    m_sensorList->setUniformRowHeights(true);
    m_sensorList->setSelectionMode(QAbstractItemView::NoSelection);
    m_sensorList->setMinimumHeight(170);
    m_sensorList->setMaximumHeight(280);
    m_sensorList->header()->setStretchLastSection(false);
    m_sensorList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_sensorList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_sensorList->setStyleSheet(QStringLiteral(
        "QTreeWidget {  background: #F3F5F8; color: #0F1720;  border: 1px solid #E6EAF0; border-radius: 6px;"
        "  font-family: 'Geist Mono'; font-size: 10pt;}QTreeWidget::item { padding: 3px 4px; }"
        "QHeaderView::section { background: #F7F9FB; color: #5B6675; border: none;"
        "  border-bottom: 1px solid #E6EAF0; padding: 4px 6px; font-size: 9pt; }"));
    m_sensorList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Fires for programmatic changes as well; onSensorItemChanged skips those while the list is
    // being rebuilt.
    connect(m_sensorList, &QTreeWidget::itemChanged, this, &TransmissionView::onSensorItemChanged);
    connect(m_sensorList, &QTreeWidget::customContextMenuRequested, this, &TransmissionView::showSensorMenu);
    // The row's sensor id is stored in column 0's user-role data, so renaming works whatever name
    // the row shows.
    connect(m_sensorList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { renameSensor(item->data(0, Qt::UserRole).toString()); });
    layout->addWidget(m_sensorList);

    auto *hint = new ostra::WrappedLabel(tr("Tick a sensor to pin it to the Telemetry card on the main page. The "
                                            "list is saved with the profile, so it is there next time; a sensor "
                                            "with no update for 2 s is greyed.")
                                             + QLatin1Char('\n')
                                             + tr("Right-click a sensor to rename or delete it. While Discovering, "
                                                  "new sensors appear as telemetry arrives."),
                                         card);
    hint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    layout->addWidget(hint);
    return card;
}

void TransmissionView::updateDiscoverButton()
{
    if (!m_discoverButton)
        return;
    const bool on = m_controller && m_controller->telemetryDiscoverEnabled();
    // Blocks toggled while syncing to the controller, so the state read back is not sent to it
    // again.
    const QSignalBlocker block(m_discoverButton);
    m_discoverButton->setChecked(on);
    m_discoverButton->setText(on ? tr("Discovering") : tr("Discover new"));
}

void TransmissionView::refreshSensorList()
{
    if (!m_sensorList || !m_controller || (!m_sensorValuesDirty && !m_sensorListDirty))
        return;
    // Cleared before reading so the tick that follows does no work unless a new update arrives
    // meanwhile.
    m_sensorValuesDirty = false;
    const QStringList pinned = m_controller->telemetryDashboard();
    const QList<TelemetrySensor> sensors = m_controller->telemetrySensors();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    // While set, itemChanged signals from setCheckState and setText are not treated as the user
    // ticking a sensor.
    m_rebuildingSensors = true;
    // Full rebuild only when the list itself changed; otherwise the existing rows keep their items
    // and only values are refreshed.
    if (m_sensorListDirty) {
        m_sensorListDirty = false;
        m_sensorList->clear();
        m_sensorItems.clear();
        for (const TelemetrySensor &sensor : sensors) {
            auto *item = new QTreeWidgetItem(m_sensorList);
            item->setData(0, Qt::UserRole, sensor.id);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A row is ticked when its id is on the controller's dashboard list.
            item->setCheckState(0, pinned.contains(sensor.id) ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(0, ostra::plainToolTip(
                                    sensor.name.isEmpty()
                                        ? tr("Tick to show this sensor on the main page. Right-click to rename or delete.")
                                        : tr("%1 (renamed). Right-click to rename or delete.")
                                              .arg(ostra::isolatedText(sensor.label))));
            m_sensorItems.insert(sensor.id, item);
        }
    }
    // Runs after a rebuild too, so new rows get their name, value and colour in the same pass.
    for (const TelemetrySensor &sensor : sensors) {
        QTreeWidgetItem *item = m_sensorItems.value(sensor.id);
        // A sensor with no row is skipped until the next full rebuild.
        if (!item)
            continue;
        // A user-given name wins; with none, the sensor's label is shown.
        const QString name = sensor.name.isEmpty() ? sensor.label : sensor.name;
        if (item->text(0) != name)
            item->setText(0, name);
        const QString value = sensor.value.isEmpty() ? NoValue : sensor.value;
        if (item->text(1) != value) {
            item->setText(1, value);
            // The font is set only when the text changes, since the readout font is chosen for the
            // value text.
            item->setFont(1, ostra::readoutFont(value, SensorPx, 400));
        }
        // Stale rows use the grey colour and fresh rows the ink colour; both columns are
        // recoloured only when the colour changes.
        const QColor &color = isSensorStale(sensor.lastUpdateMs, now) ? m_staleColor : m_freshColor;
        if (item->foreground(0).color() != color) {
            item->setForeground(0, color);
            item->setForeground(1, color);
        }
    }
    m_rebuildingSensors = false;
    // Counts the rows, which can differ from the controller's list only until the next full
    // rebuild.
    m_sensorCount->setText(tr("%1 sensors").arg(m_sensorItems.size()));
}

bool TransmissionView::isSensorStale(qint64 lastUpdateMs, qint64 nowMs)
{
    // A sensor never updated (time 0) is always stale; otherwise it turns stale once more than
    // SensorStaleMs has passed since its last update.
    return lastUpdateMs == 0 || nowMs - lastUpdateMs > SensorStaleMs;
}

void TransmissionView::onSensorItemChanged(QTreeWidgetItem *, int column)
{
    // Only the check column matters, and changes made while rebuilding are ignored.
    if (column != 0 || m_rebuildingSensors || !m_controller)
        return;
    QStringList ticked;
    QSet<QString> listed;
    for (int i = 0; i < m_sensorList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_sensorList->topLevelItem(i);
        const QString id = item->data(0, Qt::UserRole).toString();
        listed.insert(id);
        if (item->checkState(0) == Qt::Checked)
            ticked.append(id);
    }
    // Pins of sensors without a row (not seen yet, or after "Delete all") stay pinned.
    const QStringList previous = m_controller->telemetryDashboard();
    for (const QString &id : previous) {
        if (!listed.contains(id) && !ticked.contains(id))
            ticked.append(id);
    }
    // The whole pinned list is replaced in one call, ticked rows first in list order.
    m_controller->setTelemetryDashboard(ticked);
}

void TransmissionView::showSensorMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_sensorList->itemAt(pos);
    if (!item || !m_controller)
        return;
    const QString id = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    QAction *rename = menu.addAction(tr("Rename…"));
    QAction *remove = menu.addAction(tr("Delete"));
    // menu.exec runs a nested event loop in which the view can be deleted, so nothing is touched
    // afterwards unless it still exists.
    QPointer<TransmissionView> alive(this);
    QAction *chosen = menu.exec(m_sensorList->viewport()->mapToGlobal(pos));
    // Closing the menu without choosing returns a null action, which is a no-op.
    if (!alive || !chosen)
        return;
    if (chosen == rename)
        renameSensor(id);
    else if (chosen == remove)
        m_controller->removeTelemetrySensor(id);
}

void TransmissionView::renameSensor(const QString &id)
{
    if (!m_controller)
        return;
    const TelemetrySensor sensor = m_controller->findTelemetrySensor(id);
    // An empty id means the controller has no such sensor, for example one deleted since the row
    // was drawn.
    if (sensor.id.isEmpty())
        return;
    QPointer<TransmissionView> alive(this);
    // Starts from the shown name and keeps the last text typed across refused attempts.
    QString entered = sensor.name.isEmpty() ? sensor.label : sensor.name;
    for (;;) {
        QPointer<QInputDialog> dialog = new QInputDialog(this);
        dialog->setWindowTitle(tr("Rename sensor"));
        dialog->setLabelText(tr("Name for %1 (leave empty for the default):").arg(ostra::isolatedText(sensor.label)));
        dialog->setInputMode(QInputDialog::TextInput);
        // A longer name would make the profile one that the API's import refuses.
        dialog->findChild<QLineEdit *>()->setMaxLength(ProfileName::MaxLength);
        dialog->setTextValue(entered);
        // The dialog's own event loop can delete the view or the dialog, hence both checks before
        // using either.
        const bool ok = dialog->exec() == QDialog::Accepted;
        // The dialog goes with the view when the view is closed while it is open.
        if (!alive || !dialog)
            return;
        entered = dialog->textValue();
        delete dialog;
        if (!ok)
            return;
        // Typing the label itself, ignoring surrounding spaces, stores an empty name, which means
        // the default; any other text is stored as typed.
        const QString name = entered.trimmed() == sensor.label ? QString() : entered;
        // An empty refusal means the name is accepted; otherwise the refusal text is shown and the
        // user is asked again.
        const QString refusal = m_controller->telemetrySensorNameRefusal(id, name);
        if (refusal.isEmpty()) {
            m_controller->renameTelemetrySensor(id, name);
            return;
        }
        // Asked again with what was typed, so a refused name can be mended rather than retyped.
        QMessageBox::warning(this, tr("Rename sensor"), refusal);
        // The warning box runs its own event loop too, so the view is checked again before
        // looping.
        if (!alive)
            return;
    }
}

void TransmissionView::deleteAllSensors()
{
    // Nothing to delete, so no question is asked.
    if (!m_controller || m_controller->telemetrySensors().isEmpty())
        return;
    QPointer<TransmissionView> alive(this);
    // No is the default button, so pressing Enter keeps the sensors.
    const auto answer = QMessageBox::question(
        this, tr("Delete all sensors"),
        tr("Remove every sensor from this car's list? They come back as they are discovered again (Discover new)."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Checked after the question because its nested event loop can delete the view.
    if (alive && answer == QMessageBox::Yes)
        m_controller->clearTelemetrySensors();
}

// --- raw console ---------------------------------------------------------------------------

QWidget *TransmissionView::buildConsoleCard(QWidget *page)
{
    QFrame *card = ostra::makeDialogCard(page);
    auto *layout = new QVBoxLayout(card);
    QHBoxLayout *header = addCardHeader(layout, tr("Receiver telemetry (raw)"), card);
    // RX is shown in bytes and written only by the refresh tick.
    m_rxLabel = new QLabel(tr("RX %1 B").arg(0), card);
    // Only the label: its tool tip keeps the theme's colours.
    m_rxLabel->setStyleSheet(QStringLiteral("QLabel { color: #0B7FD0; font-size: 9pt; font-family: 'Geist Mono'; }"));
    m_rxLabel->setToolTip(
        tr("Total raw bytes received from the transmitter. If this stays 0, nothing is coming back at all."));
    // Matches the label's starting text, so the first tick rewrites it only once bytes have
    // arrived.
    m_rxShown = 0;
    header->addWidget(m_rxLabel);
    m_framesLabel = new QLabel(tr("%1 frames").arg(0), card);
    m_framesLabel->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    header->addWidget(m_framesLabel);
    m_pauseButton = new QPushButton(tr("Pause"), card);
    m_pauseButton->setCheckable(true);
    m_pauseButton->setStyleSheet(QLatin1String(SmallButtonSheet)
                                 + QStringLiteral("QPushButton:checked { background: #FDF1DC; }"));
    // Pause only changes the text here; onCrsfFrameReceived reads the checked state to stop
    // queuing frame lines.
    connect(m_pauseButton, &QPushButton::toggled, this,
            [this](bool checked) { m_pauseButton->setText(checked ? tr("Resume") : tr("Pause")); });
    header->addWidget(m_pauseButton);
    auto *clear = new QPushButton(tr("Clear"), card);
    clear->setStyleSheet(QLatin1String(SmallButtonSheet));
    connect(clear, &QPushButton::clicked, this, &TransmissionView::clearConsole);
    header->addWidget(clear);
    layout->addLayout(header);

    m_console = new QPlainTextEdit(card);
    m_console->setReadOnly(true);
    // The console drops its oldest lines beyond MaxConsoleLines, the same cap queueConsoleLine
    // keeps on the queue.
    m_console->setMaximumBlockCount(MaxConsoleLines);
    m_console->setMinimumHeight(140);
    m_console->setMaximumHeight(220);
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Ink, not the secondary grey: Qt draws the empty console's hint in the text colour at half
    // strength, and only ink keeps it readable (3:1) on the console's grey.
    m_console->setStyleSheet(QStringLiteral("QPlainTextEdit {  background: #F3F5F8; color: #0F1720;"
                                            "  border: 1px solid #E6EAF0; border-radius: 6px;"
                                            "  font-family: 'Geist Mono'; font-size: 9pt;}"));
    m_console->setPlaceholderText(
        tr("Telemetry frames from the receiver appear here (battery, attitude, GPS, link stats)."));
    layout->addWidget(m_console);

    auto *commandRow = new QHBoxLayout;
    commandRow->setContentsMargins(0, 0, 0, 0);
    commandRow->setSpacing(8);
    m_commandLine = new QLineEdit(card);
    m_commandLine->setPlaceholderText(tr("Type a command (e.g. HELP, STATUS, TELEM 1) and press Enter"));
    m_commandLine->setStyleSheet(QStringLiteral("QLineEdit {  background: #F3F5F8; color: #0F1720;"
                                                "  border: 1px solid #E6EAF0; border-radius: 4px;"
                                                "  padding: 6px 8px; font-family: 'Geist Mono'; font-size: 9pt;}"));
    commandRow->addWidget(m_commandLine, 1);
    auto *send = new QPushButton(tr("Send"), card);
    send->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 16px; font-size: 9pt; }"));
    connect(m_commandLine, &QLineEdit::returnPressed, this, &TransmissionView::sendConsoleCommand);
    connect(send, &QPushButton::clicked, this, &TransmissionView::sendConsoleCommand);
    commandRow->addWidget(send);
    layout->addLayout(commandRow);
    card->show();
    return card;
}

void TransmissionView::clearConsole()
{
    // Queued lines not yet shown are dropped too, so nothing reappears on the next tick.
    m_console->clear();
    m_pendingLines.clear();
    m_frameCount = 0;
    // The label is written directly here, so the flag is cleared to keep the tick from writing it
    // again.
    m_framesDirty = false;
    m_framesLabel->setText(tr("%1 frames").arg(0));
}

QString TransmissionView::frameTypeName(quint8 frameType)
{
    // Names for the frame types the console accepts; onCrsfFrameReceived lets through only these,
    // so UNKNOWN is not reached from there.
    switch (frameType) {
    case 0x02: return QStringLiteral("GPS");
    case 0x07: return QStringLiteral("VARIO");
    case 0x08: return QStringLiteral("MOTION");
    case 0x09: return QStringLiteral("BARO_ALT");
    case 0x14: return QStringLiteral("LINK_STATS");
    case 0x1E: return QStringLiteral("ATTITUDE");
    case 0x21: return QStringLiteral("FLIGHT_MODE");
    case 0x23: return QStringLiteral("QOR_MOTION");
    default: return QStringLiteral("UNKNOWN");
    }
}

QString TransmissionView::frameSummary(quint8 frameType, const QByteArray &payload)
{
    const qsizetype size = payload.size();
    switch (frameType) {
    // Needs six bytes for the three signed values; the current comes from byte 7 only when eight
    // bytes are present and is 0.0 otherwise. For example, bytes 00 FA at offset 0 give 250 / 100
    // = "2.50".
    case 0x08:
        if (size < 6)
            return QString();
        // The console reads 0x08 in the car's motion layout, whatever the codec makes of it.
        return QStringLiteral("latA %1 m/s²  yaw %2 rad/s  jerk %3  I %4 A")
            .arg(fixed(be16(payload, 0) / 100.0, 2), fixed(be16(payload, 2) / 100.0, 2),
                 fixed(be16(payload, 4) / 10.0, 1),
                 fixed(size >= 8 ? quint8(payload.at(7)) / 10.0 : 0.0, 1));
    // Shorter payloads get no summary rather than a partial parse.
    case 0x14: {
        if (size < 10)
            return QString();
        const LinkStatistics stats = CrsfProtocol::parseLinkStatistics(payload);
        return QStringLiteral("RSSI %1 dBm  LQ %2%  SNR %3 dB")
            .arg(stats.uplinkRssi1)
            .arg(int(stats.linkQuality))
            .arg(int(stats.snr));
    }
    case 0x1E: {
        if (size < 6)
            return QString();
        // Each signed value divided by 10000 is taken as radians and scaled to degrees, one
        // decimal, so 5236 gives about "30.0".
        const auto degrees = [&payload](int offset) { return fixed(be16(payload, offset) / 10000.0 * 57.29577951308232, 1); };
        return QStringLiteral("pitch %1°  roll %2°  yaw %3°").arg(degrees(0), degrees(2), degrees(4));
    }
    case 0x23: {
        if (size < 7)
            return QString();
        // Needs seven bytes; the parsed sample gives the sequence number and three axes, each
        // shown with two decimals.
        const GForceSample sample = CrsfProtocol::parseGForceFrame(payload);
        return QStringLiteral("seq %1  lon %2 g  lat %3 g  vert %4 g")
            .arg(QString::number(sample.sequence), fixed(sample.x, 2), fixed(sample.y, 2), fixed(sample.z, 2));
    }
    // Types with no summary, and short payloads, return an empty string, which onCrsfFrameReceived
    // leaves out.
    default:
        return QString();
    }
}

void TransmissionView::onCrsfFrameReceived(quint8 frameType, const QByteArray &payload)
{
    // Only the listed frame types are counted or logged; all others are ignored.
    switch (frameType) {
    case 0x02: case 0x07: case 0x08: case 0x09: case 0x14: case 0x1E: case 0x21: case 0x23:
        break;
    default:
        return;
    }
    // Counted even while paused, so the frame total keeps rising while the console stands still.
    ++m_frameCount;
    m_framesDirty = true;
    // While paused no line is made or queued, so lines from that time are lost rather than shown
    // later.
    if (m_pauseButton && m_pauseButton->isChecked())
        return;
    // Time with milliseconds, the type name left-aligned in 11 columns, the type as two hex
    // digits, the payload size in two columns, then the payload as upper-case hex bytes separated
    // by spaces.
    QString line = QStringLiteral("%1  %2 (0x%3)  [%4]  %5")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                       .arg(frameTypeName(frameType), -11)
                       .arg(uint(frameType), 2, 16, QLatin1Char('0'))
                       .arg(payload.size(), 2)
                       .arg(QString::fromLatin1(payload.toHex(' ').toUpper()));
    const QString summary = frameSummary(frameType, payload);
    if (!summary.isEmpty())
        line += QStringLiteral("   |  ") + summary;
    queueConsoleLine(line);
}

void TransmissionView::onTransmitterTextLine(const QString &line)
{
    // Lines blank after trimming are dropped.
    const QString text = line.trimmed();
    if (!text.isEmpty())
        queueConsoleLine(text);
}

void TransmissionView::queueConsoleLine(const QString &line)
{
    // Lines wait for the next refresh tick; only the newest MaxConsoleLines are kept, so a burst
    // larger than that between ticks loses its oldest lines.
    m_pendingLines.append(line);
    if (m_pendingLines.size() > MaxConsoleLines)
        m_pendingLines.remove(0, m_pendingLines.size() - MaxConsoleLines);
}

void TransmissionView::appendToConsole(const QString &text)
{
    // Text holding newlines becomes several lines, as refreshCounters relies on.
    m_console->appendPlainText(text);
    // The cursor at the start of the last line: the console shows the bottom, and lines (which
    // start with the time) from their beginning.
    QTextCursor cursor = m_console->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    m_console->setTextCursor(cursor);
    m_console->horizontalScrollBar()->setValue(0);
    m_console->verticalScrollBar()->setValue(m_console->verticalScrollBar()->maximum());
}

void TransmissionView::sendConsoleCommand()
{
    if (!m_commandLine)
        return;
    const QString command = m_commandLine->text().trimmed();
    if (command.isEmpty())
        return;
    // Stays -1 without a controller, so the echo reports a failed write.
    qlonglong written = -1;
    if (m_controller)
        written = m_controller->serialWrite((command + QLatin1Char('\n')).toUtf8());
    // A negative result from serialWrite is reported as failure; otherwise the echo gives the byte
    // count, which includes the added newline.
    const QString status = written >= 0 ? tr("sent %1 bytes").arg(written)
                                        : tr("write FAILED — transmitter not connected");
    // The echo goes into the console at once, not through the queue, so it can appear ahead of
    // frame lines still waiting for the tick.
    appendToConsole(QStringLiteral("> %1   [%2]").arg(command, status));
    m_commandLine->clear();
}

} // namespace corvane
