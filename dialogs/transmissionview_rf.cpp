/*
 * Builds and drives the RF settings tab of the transmission dialog: a configure button, state and
 * error banners, a discovery progress label, a tree of parameters read from the module, a fallback
 * panel of manual options, an apply bar and a WiFi update card. The tab is built in two passes,
 * buildRfTab then finishRfTab, and the update routines check for widgets from the second pass
 * before touching them. updateRfState turns config mode, discovery, readiness, the retry timer,
 * the manual flag and the last error into one state that shows or hides each panel. Edits are
 * staged in two maps until applyChanges writes them, and each parameter write waits in
 * m_pendingWrites until the manager confirms it or a timeout reverts the combo.
 */
#include "dialogs/transmissionview.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "bridge/corvanecontroller.h"
#include "bridge/elrsparametermanager.h"
#include "ostraui/dialogcards.h"
#include "ostraui/passbuilder.h"
#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "ostraui/wrappedlabel.h"

namespace corvane {

namespace {

// The %1 is filled with the frame's object name, so the frame rule reaches only that one frame and
// not frames nested in it, while the QLabel rule colours every label inside.
const char BannerSheet[] = "QFrame#%1 { background: #FDF1DC; border: none; border-radius: 12px; }"
                           "QLabel { color: #B06F00; font-weight: 500; }";
const char UnsavedSheet[] = "color: #B06F00; font-size: 9pt;";
const char PendingSheet[] = "color: #5B6675; font-size: 9pt;";
const char FailedSheet[] = "color: #E5262B; font-size: 9pt;";
const char DiscoveringSheet[] = "color: #0F1720; font-size: 10pt; padding: 4px 0;";

// Returns a hidden frame holding one centred wrapped label and hands that label back through the
// out parameter, which must point at writable storage; the caller sets the text and decides
// visibility.
QFrame *makeBanner(const QString &name, QWidget *parent, QLabel **label)
{
    auto *banner = new QFrame(parent);
    banner->setObjectName(name);
    // The name goes both into setObjectName and into the selector, so the two must stay equal or
    // the background rule matches nothing.
    banner->setStyleSheet(QString::fromLatin1(BannerSheet).arg(name));
    auto *layout = new QHBoxLayout(banner);
    layout->setContentsMargins(12, 8, 12, 8);
    *label = new ostra::WrappedLabel(QString(), banner);
    (*label)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*label);
    // Banners start hidden; updateRfState shows the state banner, and buildManualPanel shows its
    // own banner inside a panel that is itself still hidden.
    banner->hide();
    return banner;
}

// Selects the item with this data without announcing it as the user's choice.
void selectData(QComboBox *combo, int value)
{
    // A value that no item carries leaves the combo exactly as it was.
    const int index = combo->findData(value);
    if (index < 0)
        return;
    // The blocker keeps every combo signal quiet until the function returns, so a programmatic
    // selection is never taken for the user's pick.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

} // namespace

// One entry per manual row: field id, label, option texts and default index. The table is a
// function-local static built on the first call and shared afterwards. An option's position in its
// list is what gets sent, and the default index selects by position: Packet Rate's 3 picks
// "250Hz", Max Power's 1 picks "50mW".
const QList<TransmissionView::ManualRfSetting> &TransmissionView::manualOptionTables()
{
    static const QList<ManualRfSetting> table = {
        {1, tr("Packet Rate"),
         {QStringLiteral("50Hz"), QStringLiteral("100Hz Full"), QStringLiteral("150Hz"), QStringLiteral("250Hz"),
          QStringLiteral("333Hz Full"), QStringLiteral("500Hz"), QStringLiteral("D250"), QStringLiteral("D500"),
          QStringLiteral("F500"), QStringLiteral("F1000")},
         3},
        {2, tr("Telem Ratio"),
         {QStringLiteral("Std"), QStringLiteral("Off"), QStringLiteral("1:128"), QStringLiteral("1:64"),
          QStringLiteral("1:32"), QStringLiteral("1:16"), QStringLiteral("1:8"), QStringLiteral("1:4"),
          QStringLiteral("1:2"), QStringLiteral("Race")},
         0},
        {3, tr("Switch Mode"), {QStringLiteral("Wide"), QStringLiteral("Hybrid")}, 0},
        {6, tr("Max Power"),
         {QStringLiteral("25mW"), QStringLiteral("50mW"), QStringLiteral("100mW"), QStringLiteral("250mW"),
          QStringLiteral("500mW"), QStringLiteral("1000mW")},
         1},
        {7, tr("Dynamic"),
         {QStringLiteral("Off"), QStringLiteral("Dyn"), QStringLiteral("AUX9"), QStringLiteral("AUX10"),
          QStringLiteral("AUX11"), QStringLiteral("AUX12")},
         0},
    };
    return table;
}

// --- layout --------------------------------------------------------------------------------

void TransmissionView::buildRfTab(QWidget *pageWidget)
{
    // First pass of the tab: the centred configure button, then a card with heading, state banner,
    // error banner with Retry, discovery label, manual link and manual panel. finishRfTab reaches
    // this page layout again through pageWidget->layout() and adds the rest.
    auto *page = new QVBoxLayout(pageWidget);
    page->setContentsMargins(12, 12, 12, 12);
    page->setSpacing(12);
    auto *configureRow = new QHBoxLayout;
    configureRow->setContentsMargins(0, 0, 0, 0);
    // Stretches of equal weight on both sides keep the button centred at any width.
    configureRow->addStretch(1);
    m_configureButton = new QPushButton(tr("Start configuring"), pageWidget);
    m_configureButton->setObjectName(QStringLiteral("configureButton"));
    m_configureButton->setProperty("primary", true);
    m_configureButton->setProperty("big", true);
    m_configureButton->setMinimumWidth(240);
    m_configureButton->setCursor(Qt::PointingHandCursor);
    connect(m_configureButton, &QPushButton::clicked, this, &TransmissionView::onConfigureClicked);
    configureRow->addWidget(m_configureButton);
    configureRow->addStretch(1);
    page->addLayout(configureRow);

    QFrame *card = ostra::makeDialogCard(pageWidget);
    // Kept so finishRfTab can reach the card's layout and updateRfState can change its size policy
    // and stretch.
    m_rfCard = card;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(ostra::makeDialogHeading(tr("RF settings"), card));

    m_stateBanner = makeBanner(QStringLiteral("stateBanner"), card, &m_stateLabel);
    layout->addWidget(m_stateBanner);

    m_errorBanner = new QFrame(card);
    m_errorBanner->setObjectName(QStringLiteral("errorBanner"));
    m_errorBanner->setStyleSheet(
        QStringLiteral("QFrame#errorBanner { background: #FDE8E8; border: none; border-radius: 12px; }"
                       "QLabel { color: #C81F24; font-weight: 500; }"));
    auto *errorLayout = new QHBoxLayout(m_errorBanner);
    errorLayout->setContentsMargins(12, 8, 12, 8);
    errorLayout->setSpacing(12);
    m_errorLabel = new ostra::WrappedLabel(QString(), m_errorBanner);
    errorLayout->addWidget(m_errorLabel, 1);
    m_retryButton = new QPushButton(tr("Retry"), m_errorBanner);
    m_retryButton->setProperty("danger", true);
    connect(m_retryButton, &QPushButton::clicked, this, &TransmissionView::onRetryClicked);
    errorLayout->addWidget(m_retryButton);
    m_errorBanner->hide();
    layout->addWidget(m_errorBanner);

    // m_discoveringText may already hold progress from a discovery that began before the page
    // existed, so the label starts with the latest text.
    m_discoveringLabel = new QLabel(m_discoveringText, card);
    m_discoveringLabel->setStyleSheet(QLatin1String(DiscoveringSheet));
    m_discoveringLabel->setAlignment(Qt::AlignCenter);
    m_discoveringLabel->hide();
    layout->addWidget(m_discoveringLabel);

    m_useManualButton = new QPushButton(tr("Use manual settings"), card);
    m_useManualButton->setCursor(Qt::PointingHandCursor);
    m_useManualButton->setProperty("link", true);
    connect(m_useManualButton, &QPushButton::clicked, this, &TransmissionView::onUseManualClicked);
    m_useManualButton->hide();
    layout->addWidget(m_useManualButton, 0, Qt::AlignHCenter);

    // buildManualPanel assigns m_manualPanel, which the next line adds, so this order must hold.
    buildManualPanel(card);
    layout->addWidget(m_manualPanel);
    page->addWidget(card, 1);
    keepFooterLastInTabOrder();
    ostra::polishNow(pageWidget);
}

void TransmissionView::finishRfTab(QWidget *pageWidget)
{
    // Both static_casts rely on buildRfTab having run on this same page: the page layout and
    // m_rfCard's layout are the QVBoxLayouts made there, and m_rfCard is still null before it.
    auto *page = static_cast<QVBoxLayout *>(pageWidget->layout());
    QFrame *card = m_rfCard;
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    // The update routines wait for this widget: updateRfState, rebuildParameterTree,
    // findParameterRow and setParameterCombosEnabled all return early while it is null.
    m_parameterTree = new QTreeWidget(card);
    m_parameterTree->setColumnCount(2);
    m_parameterTree->setHeaderLabels({tr("Setting"), tr("Value")});
    m_parameterTree->setRootIsDecorated(true);
    m_parameterTree->setUniformRowHeights(false);
    // The tree only displays rows; input goes through the combos placed in the value column.
    m_parameterTree->setSelectionMode(QAbstractItemView::NoSelection);
    m_parameterTree->setFocusPolicy(Qt::NoFocus);
    m_parameterTree->setMinimumHeight(280);
    // Names size to their contents and the value column takes the rest of the width for the
    // combos.
    m_parameterTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_parameterTree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_parameterTree->header()->setStretchLastSection(true);
    layout->addWidget(m_parameterTree, 1);

    m_applyBar = new QFrame(card);
    m_applyBar->setObjectName(QStringLiteral("applyBar"));
    // Same look as the banners from makeBanner, with the selector keyed to "applyBar".
    m_applyBar->setStyleSheet(QString::fromLatin1(BannerSheet).arg(QStringLiteral("applyBar")));
    auto *applyLayout = new QHBoxLayout(m_applyBar);
    applyLayout->setContentsMargins(12, 8, 12, 8);
    applyLayout->setSpacing(10);
    m_unsavedLabel = new QLabel(m_applyBar);
    applyLayout->addWidget(m_unsavedLabel, 1);
    m_discardButton = new QPushButton(tr("Discard"), m_applyBar);
    m_discardButton->setProperty("small", true);
    connect(m_discardButton, &QPushButton::clicked, this, &TransmissionView::discardChanges);
    applyLayout->addWidget(m_discardButton);
    // The doubled ampersand shows a literal "&" instead of marking a keyboard mnemonic.
    m_applyButton = new QPushButton(tr("Apply && restart"), m_applyBar);
    m_applyButton->setProperty("primary", true);
    m_applyButton->setProperty("small", true);
    connect(m_applyButton, &QPushButton::clicked, this, &TransmissionView::applyChanges);
    applyLayout->addWidget(m_applyButton);
    m_applyBar->hide();
    layout->addWidget(m_applyBar);

    // Shown by showAppliedNotice for AppliedNoticeMs, and hidden early by clearUnsaved.
    m_appliedNotice = new QLabel(tr("✓ Configuration applied"), card);
    m_appliedNotice->setStyleSheet(QStringLiteral("color: #12A66A; font-weight: bold; padding: 6px 2px;"));
    m_appliedNotice->hide();
    layout->addWidget(m_appliedNotice);
    // The closing stretch keeps the card's widgets packed at the top when the card is taller than
    // its contents.
    layout->addStretch(1);

    page->addWidget(buildWifiCard(pageWidget));
    // The free height goes below the cards while the card has no parameter tree to give it to.
    page->addStretch();

    // What came while the page was not built yet.
    if (m_manager && m_manager->state() == ElrsParameterManager::Ready)
        rebuildParameterTree();
    // Replays the controller and manager state now that every widget it touches exists.
    updateConfigureButton();
    updateRfState();
    updateWifiButtons();
    keepFooterLastInTabOrder();
    ostra::polishNow(pageWidget);
}

QWidget *TransmissionView::buildWifiCard(QWidget *page)
{
    // Card whose two buttons call enterWifiUpdateMode with false for the transmitter and true for
    // the receiver; both are stored in m_wifiButtons so updateWifiButtons can enable or disable
    // them together.
    QFrame *card = ostra::makeDialogCard(page);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(ostra::makeDialogHeading(tr("WiFi update mode"), card));
    auto *text = new ostra::WrappedLabel(
        tr("For ExpressLRS firmware updates. Power-cycle the device afterwards to drive again."), card);
    text->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *transmitter = new QPushButton(tr("QOR Transmitter"), card);
    auto *receiver = new QPushButton(tr("QOR Receiver"), card);
    connect(transmitter, &QPushButton::clicked, this, [this] { enterWifiUpdateMode(false); });
    connect(receiver, &QPushButton::clicked, this, [this] { enterWifiUpdateMode(true); });
    row->addWidget(transmitter);
    row->addWidget(receiver);
    row->addStretch(1);
    layout->addLayout(row);
    m_wifiButtons = {transmitter, receiver};
    return card;
}

void TransmissionView::buildManualPanel(QWidget *card)
{
    // One grid row per manualOptionTables entry: a label, a combo and a hidden status label. Each
    // row goes into m_manualRows with its field id and default index so that staging, discarding
    // and clearing can find it again.
    m_manualPanel = new QFrame(card);
    m_manualPanel->setObjectName(QStringLiteral("manualPanel"));
    m_manualPanel->setStyleSheet(QStringLiteral("QFrame#manualPanel { background: transparent; }"));
    auto *layout = new QVBoxLayout(m_manualPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QLabel *bannerLabel = nullptr;
    m_manualBanner = makeBanner(QStringLiteral("manualBanner"), m_manualPanel, &bannerLabel);
    bannerLabel->setText(tr("Manual mode — settings can't be read back on this transmitter. Values shown are "
                            "defaults; changes are sent blind."));
    // Shown from the start: its visibility then follows the panel, which updateRfState shows only
    // in Manual.
    m_manualBanner->show();
    layout->addWidget(m_manualBanner);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    const QList<ManualRfSetting> &table = manualOptionTables();
    for (int r = 0; r < table.size(); ++r) {
        const ManualRfSetting &setting = table.at(r);
        auto *label = new QLabel(setting.label, m_manualPanel);
        label->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt;"));
        auto *combo = new QComboBox(m_manualPanel);
        for (int i = 0; i < setting.options.size(); ++i)
            combo->addItem(setting.options.at(i), i);
        // A default outside the list leaves the first option selected. This runs before the
        // connect below, so the initial selection stages nothing.
        if (setting.defaultIndex >= 0 && setting.defaultIndex < combo->count())
            combo->setCurrentIndex(setting.defaultIndex);
        auto *status = new QLabel(m_manualPanel);
        status->setMinimumWidth(56);
        status->hide();
        const quint8 field = setting.fieldId;
        // Any index change that reaches this connection stages the field, which is why
        // discardChanges blocks signals when it restores defaults.
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo, field](int index) { stageManualOption(field, combo->itemData(index).toInt()); });
        grid->addWidget(label, r, 0);
        grid->addWidget(combo, r, 1);
        grid->addWidget(status, r, 2);
        // Rows are appended in table order, matching the grid rows.
        m_manualRows.append({field, combo, status, setting.defaultIndex});
    }
    layout->addLayout(grid);

    m_manualHint = new ostra::WrappedLabel(QString(), m_manualPanel);
    m_manualHint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; padding: 4px 0;"));
    m_manualHint->setAlignment(Qt::AlignCenter);
    m_manualHint->hide();
    layout->addWidget(m_manualHint);
    m_manualPanel->hide();
}

// --- state ---------------------------------------------------------------------------------

void TransmissionView::showRfSettingsTab()
{
    m_tabs->setCurrentIndex(RfSettingsTab);
}

void TransmissionView::showReceiverTab()
{
    m_tabs->setCurrentIndex(ReceiverTab);
}

void TransmissionView::showEvent(QShowEvent *event)
{
    // Refreshes the button and state on every show, since config mode and running may have changed
    // while the dialog was hidden.
    QDialog::showEvent(event);
    updateConfigureButton();
    updateRfState();
    m_pages->startAfterFirstPaint(this);
}

void TransmissionView::done(int result)
{
    // Both timers stop first so neither a retry nor the apply follow-up fires for a closing
    // dialog.
    m_retryTimer->stop();
    m_applyTimer->stop();
    // Outside config mode there is nothing to leave.
    if (m_controller && m_controller->isConfigMode()) {
        if (m_controller->isWifiSwitchPending()) {
            // The switch's ELRS command needs configuration mode: leave it once the command is out.
            CorvaneController *controller = m_controller;
            // The lambda's context is the controller, not the dialog, so the deferred stop still
            // runs after the dialog is gone; the connection fires once, and the mode is checked
            // again because it may already have ended.
            connect(
                controller, &CorvaneController::elrsWifiModeSent, controller,
                [controller] {
                    if (controller->isConfigMode())
                        controller->stopConfigMode();
                },
                Qt::SingleShotConnection);
        } else {
            m_controller->stopConfigMode();
        }
    }
    // The base done runs last, after the configuration cleanup.
    QDialog::done(result);
}

void TransmissionView::updateConfigureButton()
{
    // Does nothing before the first build pass or without a controller.
    if (!m_configureButton || !m_controller)
        return;
    const bool configuring = m_controller->isConfigMode();
    m_configureButton->setText(configuring ? tr("Stop configuring") : tr("Start configuring"));
    // In config mode the button always stays enabled so configuring can be stopped; outside it, a
    // running transmission disables the button and the tooltip gives the reason.
    const bool enabled = configuring || !m_controller->isRunning();
    m_configureButton->setEnabled(enabled);
    m_configureButton->setToolTip(enabled ? QString() : tr("Stop transmission first"));
}

void TransmissionView::updateRfState()
{
    // States are ranked in order: discovery beats everything, Engaging needs config mode with the
    // retry timer waiting, a Ready manager gives Editable or ReadOnly by config mode, then Manual,
    // then Error, then Idle. For example, a Ready manager with m_manualMode still set yields a
    // listed state and the manual panel stays hidden. m_state is set even before the page exists,
    // so later callers read a current value.
    const bool configuring = m_controller && m_controller->isConfigMode();
    const bool discovering = m_manager && m_manager->isDiscovering();
    const bool ready = m_manager && m_manager->state() == ElrsParameterManager::Ready;
    if (discovering)
        m_state = Discovering;
    else if (configuring && m_retryTimer->isActive())
        m_state = Engaging;
    else if (ready)
        m_state = configuring ? Editable : ReadOnly;
    else if (m_manualMode)
        m_state = Manual;
    else if (!m_lastError.isEmpty())
        m_state = Error;
    else
        m_state = Idle;
    // A page not built yet (the tree comes with its second part) shows the state once it is.
    if (!m_parameterTree)
        return;

    // Where the tab would send the user to Start Configuring, a silent transmitter is named
    // instead; configuring asks it again.
    const QString silent = !configuring && m_controller && m_controller->isTransmitterSilent()
                               ? tr("%1 Then press Start configuring to try again.")
                                     .arg(m_controller->transmitterSilentMessage())
                               : QString();
    // Only Idle, Engaging and ReadOnly produce a banner; every other state leaves the text empty,
    // which hides the banner.
    QString banner;
    switch (m_state) {
    case Idle:
        banner = silent.isEmpty() ? tr("Press Start Configuring to read RF settings.") : silent;
        break;
    case Engaging:
        banner = tr("Engaging ELRS module… (a few seconds)");
        break;
    case ReadOnly:
        banner = silent.isEmpty() ? tr("Config mode stopped — settings shown from last discovery. Press Start "
                                       "Configuring to make changes.")
                                  : silent;
        break;
    default:
        break;
    }
    m_stateLabel->setText(banner);
    m_stateBanner->setVisible(!banner.isEmpty());
    // A walk that read nothing falls back to the manual panel: the reason and Retry stay above it.
    const bool failed = m_state == Error || (m_state == Manual && !m_lastError.isEmpty());
    m_errorBanner->setVisible(failed);
    m_discoveringLabel->setVisible(m_state == Discovering);
    // The manual link is offered while discovery runs and after an error, the two cases where the
    // user may give up on reading settings.
    m_useManualButton->setVisible(m_state == Discovering || m_state == Error);
    const bool listed = m_state == Editable || m_state == ReadOnly;
    m_parameterTree->setVisible(listed);
    m_manualPanel->setVisible(m_state == Manual);
    // The card takes the tab's free height for the parameter tree; without it, it keeps to what it
    // shows at its width: stretched up to its size hint, a wrapped banner would get lines too many.
    m_rfCard->setSizePolicy(QSizePolicy::Preferred, listed ? QSizePolicy::Preferred : QSizePolicy::Maximum);
    // The qobject_cast skips the step if the card's parent has no box layout; stretch 1 gives the
    // card the free height only while the tree is listed.
    if (auto *page = qobject_cast<QBoxLayout *>(m_rfCard->parentWidget()->layout()))
        page->setStretchFactor(m_rfCard, listed ? 1 : 0);

    if (failed)
        m_errorLabel->setText(m_lastError);
    // setParameterCombosEnabled reads m_state, so it has to come after the state is computed.
    setParameterCombosEnabled();
    // Manual combos follow config mode itself rather than m_state.
    for (const ManualRfRow &row : std::as_const(m_manualRows))
        row.combo->setEnabled(configuring);
    m_manualHint->setText(silent.isEmpty() ? tr("Press Start Configuring to send RF settings.") : silent);
    // The hint appears only with the manual panel visible while config mode is off.
    m_manualHint->setVisible(m_state == Manual && !configuring);
    // The apply bar also depends on m_state, so it is refreshed last.
    updateUnsavedBanner();
}

// --- slots of the configure flow -----------------------------------------------------------

void TransmissionView::onConfigureClicked()
{
    // Only toggles the controller's config mode; this slot updates no widgets itself.
    if (!m_controller)
        return;
    if (m_controller->isConfigMode())
        m_controller->stopConfigMode();
    else
        m_controller->startConfigMode();
}

void TransmissionView::onConfigModeChanged(bool active)
{
    // Staged edits are dropped both when entering and when leaving config mode.
    clearUnsaved();
    if (active) {
        m_manualMode = false;
        m_lastError.clear();
        // On entering, discovery is not started at once but after the retry timer; while it waits
        // the state reads Engaging, and it is not restarted if already waiting or if discovery is
        // already running.
        if (m_manager && !m_manager->isDiscovering() && !m_retryTimer->isActive())
            m_retryTimer->start();
    } else {
        // Leaving config mode cancels a retry that has not fired yet.
        m_retryTimer->stop();
    }
    updateConfigureButton();
    updateRfState();
}

void TransmissionView::onSerialConnectedChanged(bool)
{
    // What the last walk found out, and the manual settings it led to, were the transmitter's
    // that was on the port: the one on it now has not been asked.
    m_manualMode = false;
    m_lastError.clear();
    updateRfState();
}

void TransmissionView::onRetryTimeout()
{
    // Called by the timer, or early: either way the wait is over.
    m_retryTimer->stop();
    // Ends quietly when config mode has been left in the meantime.
    if (!m_manager || !m_controller || !m_controller->isConfigMode())
        return;
    // A discovery already running is left alone rather than started a second time.
    if (!m_manager->isDiscovering()) {
        m_manualMode = false;
        m_lastError.clear();
        m_manager->startDiscovery();
    }
    updateRfState();
}

void TransmissionView::onRunningChanged(bool)
{
    // Running affects both whether the configure button is enabled and the state shown.
    updateConfigureButton();
    updateRfState();
}

void TransmissionView::onDiscoveryStarted()
{
    // Clears the old error and resets both text and style of the label; the text is also kept in
    // m_discoveringText so a page built later starts with it.
    m_lastError.clear();
    m_discoveringText = tr("Discovering parameters…");
    if (m_discoveringLabel) {
        m_discoveringLabel->setText(m_discoveringText);
        m_discoveringLabel->setStyleSheet(QLatin1String(DiscoveringSheet));
    }
    // Rows from the previous discovery are removed now, as they would show stale values.
    if (m_parameterTree)
        m_parameterTree->clear();
    updateRfState();
}

void TransmissionView::onDiscoveryProgress(int done, int total)
{
    // With a known total the count is shown, e.g. done 4 and total 12 give "Discovering
    // parameters… 4 / 12"; a total below 1 shows the plain text.
    m_discoveringText = total < 1 ? tr("Discovering parameters…")
                                  : tr("Discovering parameters… %1 / %2").arg(done).arg(total);
    if (m_discoveringLabel)
        m_discoveringLabel->setText(m_discoveringText);
    updateRfState();
}

void TransmissionView::onDiscoveryComplete()
{
    // A completed walk ends the manual fallback and the error, rebuilds the rows, and drops staged
    // edits that referred to the old rows.
    m_manualMode = false;
    m_lastError.clear();
    rebuildParameterTree();
    clearUnsaved();
    refreshLinkFromController();
    updateRfState();
}

void TransmissionView::onDiscoveryAborted()
{
    // Only recomputes the state; the manual flag and error stay as set, so onUseManualClicked's
    // abort still ends in Manual.
    updateRfState();
}

void TransmissionView::onManagerError(const QString &message)
{
    // Kept for the error banner; updateRfState shows it only in Error, or in Manual while the text
    // is set.
    m_lastError = message;
    // Manual settings stand in for a module that lists none.
    if (m_manager && m_manager->state() != ElrsParameterManager::Ready && !m_manager->isDiscovering())
        m_manualMode = true;
    updateRfState();
}

void TransmissionView::onRetryClicked()
{
    if (!m_manager || !m_controller)
        return;
    // Out of configuration mode, a retry starts it: the search follows as after Start configuring.
    if (!m_controller->isConfigMode()) {
        m_controller->startConfigMode();
        return;
    }
    // In config mode a retry starts discovery immediately, without the retry timer's wait.
    m_manualMode = false;
    m_lastError.clear();
    m_manager->startDiscovery();
    updateRfState();
}

void TransmissionView::onUseManualClicked()
{
    // A running walk is aborted before switching, so the panel does not fall back to Discovering.
    if (m_manager && m_manager->isDiscovering())
        m_manager->abortDiscovery();
    m_manualMode = true;
    // Clearing the error keeps the error banner off above the manual panel, since that banner
    // needs a non-empty message.
    m_lastError.clear();
    updateRfState();
}

// --- WiFi update mode ----------------------------------------------------------------------

void TransmissionView::updateWifiButtons()
{
    const bool silent = m_controller && m_controller->isTransmitterSilent();
    // The buttons need a serial link, no running transmission, no WiFi switch in progress and an
    // answering transmitter; the tooltip explains only the silent case.
    const bool enabled = m_controller && m_controller->isSerialConnected() && !m_controller->isRunning()
                         && !m_controller->isWifiSwitchPending() && !silent;
    for (QPushButton *button : std::as_const(m_wifiButtons)) {
        button->setEnabled(enabled);
        button->setToolTip(silent ? tr("The transmitter is not answering") : QString());
    }
}

void TransmissionView::enterWifiUpdateMode(bool receiver)
{
    if (!m_controller)
        return;
    const QString title = tr("WiFi update mode");
    const QString question =
        receiver ? tr("Put the QOR Receiver in WiFi update mode? The car must be on and linked; the link drops "
                      "until you power-cycle the car.")
                 : tr("Put the transmitter's radio in WiFi update mode? The car can't be driven until you "
                      "power-cycle the transmitter.");
    // The modal question runs its own event loop, during which the dialog may be destroyed; the
    // QPointer is checked before any member is touched again.
    QPointer<TransmissionView> alive(this);
    const auto answer = QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No);
    if (!alive || answer != QMessageBox::Yes)
        return;
    QString error;
    // On failure the controller fills the error text, which is shown as is.
    if (!m_controller->enterWifiUpdateMode(receiver, &error)) {
        QMessageBox::warning(this, title, error, QMessageBox::Ok);
        return;
    }
    // The switch is under way: a second one would be refused.
    updateWifiButtons();
}

void TransmissionView::showWifiSentNotice(bool receiver)
{
    // Text only; the receiver variant asks for the car to be power-cycled, the transmitter variant
    // for the transmitter.
    QMessageBox::information(
        this, tr("WiFi update mode"),
        receiver ? tr("The QOR Receiver is switching to WiFi update mode. Power-cycle the car when you're done.")
                 : tr("The transmitter's radio is in WiFi update mode. Power-cycle the transmitter when you're "
                      "done."));
}

// --- parameter tree ------------------------------------------------------------------------

void TransmissionView::rebuildParameterTree()
{
    if (!m_parameterTree || !m_manager)
        return;
    // Three passes over the same list: folders first, as bold, expanded, full-width top-level
    // items keyed by id; then rows without a known folder; then rows inside folders. Every folder
    // is placed at the top level, even one that names a parent.
    m_parameterTree->clear();
    const QList<ElrsParameter> parameters = m_manager->parameters();
    // A duplicate folder id replaces the earlier entry, so children go under the last such folder
    // and the earlier one stays empty.
    QHash<quint8, QTreeWidgetItem *> folders;
    for (const ElrsParameter &parameter : parameters) {
        if (parameter.type != ElrsParameterManager::TypeFolder)
            continue;
        auto *item = new QTreeWidgetItem(m_parameterTree);
        item->setText(0, parameter.name);
        item->setFirstColumnSpanned(true);
        QFont font = item->font(0);
        font.setWeight(QFont::Bold);
        item->setFont(0, font);
        item->setExpanded(true);
        folders.insert(parameter.id, item);
    }
    // Folders, commands and any parameter named "Bind" in any letter case never get a row.
    const auto shown = [](const ElrsParameter &parameter) {
        return parameter.type != ElrsParameterManager::TypeFolder && parameter.type != ElrsParameterManager::TypeCommand
               && parameter.name.compare(QLatin1String("Bind"), Qt::CaseInsensitive) != 0;
    };
    for (const ElrsParameter &parameter : parameters) {
        // A parent id that names no folder puts the row at the top level, after all folders.
        if (shown(parameter) && (parameter.parent == 0 || !folders.contains(parameter.parent)))
            buildParameterRow(parameter, nullptr);
    }
    for (const ElrsParameter &parameter : parameters) {
        if (shown(parameter) && parameter.parent != 0 && folders.contains(parameter.parent))
            buildParameterRow(parameter, folders.value(parameter.parent));
    }
}

QTreeWidgetItem *TransmissionView::buildParameterRow(const ElrsParameter &parameter, QTreeWidgetItem *parentItem)
{
    // An editable selection with options gets a combo and a hidden pending label in the value
    // column; anything else gets plain muted text.
    auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_parameterTree);
    item->setText(0, parameter.name);
    const bool selection = parameter.type == ElrsParameterManager::TypeTextSelection;
    if (selection && !parameter.readonly && !parameter.options.isEmpty()) {
        auto *container = new QWidget(m_parameterTree);
        // Both the container and the combo carry the parameter's name; findParameterRow matches on
        // the container.
        container->setProperty("paramName", parameter.name);
        auto *layout = new QHBoxLayout(container);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(8);
        auto *combo = new QComboBox(container);
        // Item data is the option's own index, not its position; the loop below selects the last
        // option whose index equals the value, and with no match the first item stays selected.
        for (const ElrsOption &option : parameter.options)
            combo->addItem(option.label, option.index);
        for (int i = 0; i < parameter.options.size(); ++i) {
            if (parameter.options.at(i).index == parameter.value)
                combo->setCurrentIndex(i);
        }
        combo->setProperty("paramName", parameter.name);
        // Left enabled here; setParameterCombosEnabled, run from updateRfState, then sets it from
        // m_state.
        combo->setEnabled(true);
        const QString name = parameter.name;
        // activated fires only on the user's picks, so the programmatic selections from selectData
        // stage nothing.
        connect(combo, &QComboBox::activated, this,
                [this, combo, name](int index) { onComboActivated(name, combo->itemData(index).toInt()); });
        layout->addWidget(combo, 1);
        auto *pending = new QLabel(container);
        pending->setObjectName(QStringLiteral("pendingLabel"));
        pending->setStyleSheet(QLatin1String(PendingSheet));
        pending->hide();
        layout->addWidget(pending);
        // The tree takes ownership of the container, so clearing the tree deletes it together with
        // its combo and label.
        m_parameterTree->setItemWidget(item, 1, container);
        return item;
    }
    QString text;
    if (selection) {
        for (const ElrsOption &option : parameter.options) {
            if (option.index == parameter.value)
                text = option.label;
        }
    }
    // With no matching option, or an empty label, the raw number is shown; e.g. value 2 with units
    // "mW" reads "2 mW".
    if (text.isEmpty())
        text = QString::number(parameter.value);
    if (!parameter.units.isEmpty())
        text += QStringLiteral(" %1").arg(parameter.units);
    item->setText(1, text);
    item->setForeground(1, m_mutedColor);
    return item;
}

QWidget *TransmissionView::findParameterRow(const QString &name) const
{
    // Depth-first search in display order: items are pushed in reverse so the first one popped is
    // the topmost. Of rows sharing a name the first shown wins, and plain-text rows carry no
    // widget so they are never found.
    if (!m_parameterTree)
        return nullptr;
    QList<QTreeWidgetItem *> stack;
    for (int i = m_parameterTree->topLevelItemCount() - 1; i >= 0; --i)
        stack.append(m_parameterTree->topLevelItem(i));
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        QWidget *widget = m_parameterTree->itemWidget(item, 1);
        if (widget && widget->property("paramName").toString() == name)
            return widget;
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.append(item->child(i));
    }
    return nullptr;
}

void TransmissionView::setParameterCombosEnabled()
{
    if (!m_parameterTree)
        return;
    // Visits every item regardless of order and enables combos only in Editable.
    const bool editable = m_state == Editable;
    QList<QTreeWidgetItem *> stack;
    for (int i = 0; i < m_parameterTree->topLevelItemCount(); ++i)
        stack.append(m_parameterTree->topLevelItem(i));
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        if (QWidget *widget = m_parameterTree->itemWidget(item, 1)) {
            if (auto *combo = widget->findChild<QComboBox *>())
                combo->setEnabled(editable);
        }
        for (int i = 0; i < item->childCount(); ++i)
            stack.append(item->child(i));
    }
}

// --- staging and writing -------------------------------------------------------------------

void TransmissionView::onComboActivated(const QString &paramName, int optionValue)
{
    if (!m_manager)
        return;
    // A pick equal to the manager's current value unstages the row; a parameter the manager cannot
    // find stays staged.
    const ElrsParameter *parameter = m_manager->findParameter(paramName);
    if (!parameter || parameter->value != optionValue)
        m_stagedParameters.insert(paramName, optionValue);
    else
        m_stagedParameters.remove(paramName);
    if (QWidget *row = findParameterRow(paramName)) {
        if (auto *pending = row->findChild<QLabel *>(QStringLiteral("pendingLabel"))) {
            if (m_stagedParameters.contains(paramName)) {
                pending->setText(tr("(unsaved)"));
                pending->setStyleSheet(QLatin1String(UnsavedSheet));
                pending->show();
            } else {
                pending->hide();
            }
        }
    }
    updateUnsavedBanner();
}

void TransmissionView::stageManualOption(quint8 fieldId, int index)
{
    // Each change is staged with no comparison, even picking the default again; only discard or
    // clear removes it.
    m_stagedManual.insert(fieldId, index);
    updateUnsavedBanner();
    for (const ManualRfRow &row : std::as_const(m_manualRows)) {
        if (row.fieldId == fieldId && row.status) {
            row.status->setText(tr("unsaved"));
            row.status->setStyleSheet(QStringLiteral("color: #B06F00; font-size: 9pt; font-weight: bold;"));
            row.status->show();
        }
    }
}

int TransmissionView::unsavedCount() const
{
    // The two maps count together, e.g. two staged parameters and one manual field give 3.
    return int(m_stagedParameters.size() + m_stagedManual.size());
}

void TransmissionView::updateUnsavedBanner()
{
    if (!m_applyBar)
        return;
    const int count = unsavedCount();
    // The bar appears only in Editable or Manual with at least one staged edit; %n selects the
    // plural form for the count.
    m_applyBar->setVisible((m_state == Editable || m_state == Manual) && count > 0);
    m_unsavedLabel->setText(tr("%n unsaved change(s)", nullptr, count));
}

void TransmissionView::applyChanges()
{
    if (!m_manager || unsavedCount() <= 0)
        return;
    // std::exchange empties each map before writing, so anything staged during the writes starts a
    // fresh set.
    const QMap<QString, int> parameters = std::exchange(m_stagedParameters, {});
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        writeParameter(it.key(), it.value());
    const QMap<quint8, int> manual = std::exchange(m_stagedManual, {});
    // Manual options go out by field id without confirmation tracking; their status labels are
    // simply hidden.
    for (auto it = manual.constBegin(); it != manual.constEnd(); ++it)
        m_manager->writeOptionByField(it.key(), quint32(it.value()));
    for (const ManualRfRow &row : std::as_const(m_manualRows))
        row.status->hide();
    updateUnsavedBanner();
    m_applyTimer->start();
}

void TransmissionView::showAppliedNotice()
{
    // Leaves config mode before the notice, even when no notice widget exists.
    if (m_controller)
        m_controller->stopConfigMode();
    if (!m_appliedNotice)
        return;
    m_appliedNotice->show();
    // The notice is the timer's context, so the hide is skipped if the label is gone first.
    QTimer::singleShot(AppliedNoticeMs, m_appliedNotice, &QWidget::hide);
}

void TransmissionView::writeParameter(const QString &name, int newValue)
{
    if (!m_manager)
        return;
    const ElrsParameter *parameter = m_manager->findParameter(name);
    // A value already held by the manager is not written.
    if (parameter && parameter->value == newValue)
        return;
    // oldValue comes from the first pending write, so repeated writes revert to the value before
    // them all: value 1, write 3 stores {3, 1}; writing 4 before confirmation stores {4, 1}; a
    // failure restores 1. For an unknown parameter the old value is the new one.
    int oldValue = parameter ? parameter->value : newValue;
    if (m_pendingWrites.contains(name))
        oldValue = m_pendingWrites.value(name).oldValue;
    m_pendingWrites.insert(name, {newValue, oldValue});

    QWidget *row = findParameterRow(name);
    QComboBox *combo = row ? row->findChild<QComboBox *>() : nullptr;
    QLabel *pending = row ? row->findChild<QLabel *>(QStringLiteral("pendingLabel")) : nullptr;
    if (combo)
        combo->setEnabled(false);
    if (pending) {
        pending->setText(tr("(pending…)"));
        pending->setStyleSheet(QLatin1String(PendingSheet));
        pending->show();
    }

    // The manager may confirm inside this call; the row is then clean before the timer starts.
    QPointer<QComboBox> comboGuard(combo);
    QPointer<QLabel> pendingGuard(pending);
    if (m_manager->setParameterByIndex(name, newValue)) {
        // The timeout is bound to this view; if the write has already finished, onWriteTimeout
        // finds no entry and does nothing.
        QTimer::singleShot(WriteTimeoutMs, this, [this, name] { onWriteTimeout(name); });
        return;
    }
    // A refused write puts the old selection back, re-enables by state and shows "Write refused"
    // for a while; the guards cover a row deleted during the call.
    if (comboGuard) {
        selectData(comboGuard, oldValue);
        comboGuard->setEnabled(m_state == Editable);
    }
    if (pendingGuard)
        showRowError(pendingGuard, tr("Write refused"));
    m_pendingWrites.remove(name);
}

void TransmissionView::onParameterUpdated(const QString &name)
{
    // An update for a name with a pending write counts as that write's confirmation.
    if (m_pendingWrites.contains(name)) {
        finishWrite(name, true);
        return;
    }
    // Other updates matter here only for the power parameters, whose change refreshes the link.
    if (name.compare(QLatin1String("TX Power"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Max Power"), Qt::CaseInsensitive) == 0)
        refreshLinkFromController();
}

void TransmissionView::onWriteTimeout(const QString &paramName)
{
    if (m_pendingWrites.contains(paramName))
        finishWrite(paramName, false);
}

void TransmissionView::finishWrite(const QString &name, bool success)
{
    // The entry is removed before the widgets are touched, so a later update or timeout for the
    // same name finds nothing to finish; a row no longer in the tree just drops it.
    const int oldValue = m_pendingWrites.value(name).oldValue;
    m_pendingWrites.remove(name);
    QWidget *row = findParameterRow(name);
    if (!row)
        return;
    auto *combo = row->findChild<QComboBox *>();
    auto *pending = row->findChild<QLabel *>(QStringLiteral("pendingLabel"));
    if (combo) {
        // A failure reverts to the value before the write; a success selects what the manager now
        // holds, which may differ from the value requested.
        if (!success) {
            selectData(combo, oldValue);
        } else if (m_manager) {
            if (const ElrsParameter *parameter = m_manager->findParameter(name))
                selectData(combo, parameter->value);
        }
        combo->setEnabled(m_state == Editable);
    }
    if (!pending)
        return;
    if (success)
        pending->hide();
    else
        showRowError(pending, tr("Write failed"));
}

void TransmissionView::showRowError(QLabel *label, const QString &text)
{
    // The label's own timer context skips the hide if the label is deleted first.
    label->setText(text);
    label->setStyleSheet(QLatin1String(FailedSheet));
    label->show();
    QTimer::singleShot(WriteTimeoutMs, label, &QWidget::hide);
}

void TransmissionView::discardChanges()
{
    // Staged parameter combos go back to the manager's current value and lose their "(unsaved)"
    // tag.
    for (auto it = m_stagedParameters.constBegin(); it != m_stagedParameters.constEnd(); ++it) {
        QWidget *row = findParameterRow(it.key());
        if (!row)
            continue;
        auto *combo = row->findChild<QComboBox *>();
        const ElrsParameter *parameter = m_manager ? m_manager->findParameter(it.key()) : nullptr;
        if (combo && parameter)
            selectData(combo, parameter->value);
        if (auto *pending = row->findChild<QLabel *>(QStringLiteral("pendingLabel")))
            pending->hide();
    }
    m_stagedParameters.clear();
    for (const ManualRfRow &row : std::as_const(m_manualRows)) {
        if (!m_stagedManual.contains(row.fieldId))
            continue;
        // Only staged manual rows are reset, with signals blocked so the reset does not stage them
        // again.
        if (row.defaultIndex >= 0 && row.defaultIndex < row.combo->count()) {
            const QSignalBlocker block(row.combo);
            row.combo->setCurrentIndex(row.defaultIndex);
        }
        row.status->hide();
    }
    m_stagedManual.clear();
    updateUnsavedBanner();
}

void TransmissionView::clearUnsaved()
{
    // Drops all staging without resetting any combo; manual combos keep their shown selection and
    // only their status labels hide.
    m_stagedParameters.clear();
    m_stagedManual.clear();
    for (const ManualRfRow &row : std::as_const(m_manualRows))
        row.status->hide();
    if (m_appliedNotice)
        m_appliedNotice->hide();
    updateUnsavedBanner();
}

QString TransmissionView::txPowerText() const
{
    if (!m_manager)
        return QString();
    // Modules that file "Max Power" under a "TX Power" folder still show their power.
    const ElrsParameter *parameter = m_manager->findParameter(QStringLiteral("TX Power"));
    // A "TX Power" entry that is not a selection, such as a folder, falls through to "Max Power";
    // the result is the selected option's label, or empty when there is no selection or no match.
    if (!parameter || parameter->type != ElrsParameterManager::TypeTextSelection)
        parameter = m_manager->findParameter(QStringLiteral("Max Power"));
    if (!parameter || parameter->type != ElrsParameterManager::TypeTextSelection)
        return QString();
    for (const ElrsOption &option : parameter->options) {
        if (option.index == parameter->value)
            return option.label;
    }
    return QString();
}

} // namespace corvane
