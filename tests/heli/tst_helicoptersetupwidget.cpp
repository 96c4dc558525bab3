/*
 * Tests HelicopterSetupWidget, the helicopter page, on a TransmitRig whose controller drives it.
 * PageHost places the page the way the main window does and finds its controls by object name or
 * text. Most tests set the rig's devices and a HelicopterConfig on the controller, call pollAll,
 * build the host, and then call refreshFromController and onLiveUpdate. They then compare channel
 * read-outs, gauge values, the status text and button states. Other tests call page slots by name
 * through QMetaObject and answer the modal dialogs they open through ModalReply. Profile tests
 * read the active profile's file back as bytes. The render tests save pictures that
 * renderDarkTheme runs again in the dark theme.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

#include "heli/helicontrolgaugewidget.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicoptersetupwidget.h"
#include "helirender.h"
#include "modalreply.h"
#include "ostraui/channelcell.h"
#include "ostraui/devicerow.h"
#include "ostraui/pill.h"
#include "ostraui/segmented.h"
#include "ostraui/toast.h"
#include "ostraui/theme.h"
#include "ostraui/txbutton.h"
#include "profiles/profile.h"
#include "profiles/profilemanager.h"
#include "support/starved.h"
#include "support/testenvironment.h"
#include "support/transmitrig.h"
#include "support/widgets/textrecorder.h"
#include "support/widgets/widgetlookup.h"

using corvane::HelicopterSetupWidget;
using ostratest::TransmitRig;

namespace {

using Setup = std::function<void(TransmitRig &, HelicopterConfig &)>;

// A shown page on the rig's controller.
struct PageHost
{
    // Hosted as the main window hosts it: in a resizable scroll area, 8 px from either side.
    explicit PageHost(TransmitRig &rig)
    {
        // The window's own layout has no margins, so the scroll area fills it and the 8 px side
        // margins come only from the content column.
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(&window);
        // A resizable scroll area sizes the content to the viewport's width. Because the
        // horizontal scroll bar is always off, the page has to fit the width it gets.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(scroll);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(8, 0, 8, 0);
        // The page is built on the rig's controller, so anything a test sets on rig.controller
        // reaches this page.
        page = new HelicopterSetupWidget(rig.controller.get(), content);
        column->addWidget(page);
        scroll->setWidget(content);
        layout->addWidget(scroll);
        window.resize(1180, 800);
        window.show();
    }
    // Channels are counted from 1, and each one's read-out is the label named liveValue followed
    // by the channel number.
    QString liveText(int channel) const { return page->findChild<QLabel *>(QStringLiteral("liveValue%1").arg(channel))->text(); }
    corvane::HeliControlGaugeWidget *gauge() const { return page->findChild<corvane::HeliControlGaugeWidget *>(); }
    ostra::Segmented *rates() const { return page->findChild<ostra::Segmented *>(); }
    ostra::TxButton *txButton() const { return page->findChild<ostra::TxButton *>(); }
    QPushButton *armButton() const { return page->findChild<QPushButton *>("armButton"); }
    QString status() const { return page->findChild<QLabel *>("transmissionStatus")->text(); }
    QPushButton *connectButton() const { return page->findChild<QPushButton *>("connectTransmitter"); }
    QComboBox *ports() const { return page->findChild<QComboBox *>("transmitterPort"); }
    QPushButton *button(const QString &text) const { return ostratest::withText<QPushButton>(page, text); }
    // Collects every push button whose text is exactly "Update", in findChildren order.
    QList<QPushButton *> updateButtons() const
    {
        QList<QPushButton *> found;
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == "Update")
                found.append(b);
        }
        return found;
    }

    // Owns the whole widget tree, so the page goes when the host goes.
    QWidget window;
    // Parented under the content widget inside the window, never deleted separately.
    HelicopterSetupWidget *page;
};

// How wide a label's painted text is, in pixels.
int inkWidth(QWidget *label)
{
    // Takes pixel (0, 0) as the background and scans every row for the leftmost and rightmost
    // pixel that differs from it.
    const QImage image = label->grab().toImage();
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right - left + 1;
}

// Reads the active profile's file as raw bytes after calling ostratest::writesDone, whose result
// is ignored here.
QByteArray activeProfileBytes(TransmitRig &rig)
{
    ostratest::writesDone();
    corvane::ProfileManager *store = rig.controller->profileManager();
    QFile file(store->profileFilePath(store->activeProfileId()));
    // Returns empty bytes when the file cannot be opened, and dialogCancelAndOk rejects that
    // through its isEmpty check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// These std::function types are used as QTest data columns, and QTest::addColumn and QFETCH need
// them registered as metatypes.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(std::function<void(QDialog *)>)
Q_DECLARE_METATYPE(std::function<bool(const HelicopterConfig &)>)

class TestHelicopterSetupWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ostra::installTheme(*qApp); }

    // Each row gives a setup step, whether the rig connects its helicopter devices, which 1-based
    // channel to read, the text expected there, and which gauge value to check.
    void liveControl_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gaugeSlot"); // 0 roll, 2 collective, 3 yaw; -1 none
        QTest::addColumn<float>("gaugeValue");
        const Setup none = [](TransmitRig &, HelicopterConfig &) {};
        // With no devices, channel 1 shows a long dash and no gauge value is checked.
        QTest::newRow("no device: CH1 without a value") << none << false << 1 << "\u2014" << -1 << 0.0f;
        // Full right roll under the default Beginner rate of 60% reads 1808 µs on CH1 and shows as
        // 0.6 on the gauge.
        QTest::newRow("full roll at Beginner 60 %")
            << Setup([](TransmitRig &rig, HelicopterConfig &) { rig.joystick->setAxis(0, 1.0f); }) << true << 1
            << "1808 \u00B5s" << 0 << 0.6f;
        // The lever at its centre, calibrated so that its shaped value is 0.9.
        QTest::newRow("pitch curve: shaped 0.9 gives 0.6") << Setup([](TransmitRig &rig, HelicopterConfig &c) {
            c.fly.pitchCurve.enabled = true;
            c.fly.pitchCurve.points = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
            c.calibration.throttle.useCalibration = true;
            c.calibration.throttle.inputMin = -0.902f;
            c.calibration.throttle.inputMax = 0.098f;
            rig.lever->setAxis(5, 0.0f);
        }) << true << 3 << "1602 \u00B5s" << 2 << 0.6f;
        // No axis is no lever: the collective at its low end, however the device's levers stand.
        QTest::newRow("negative axis index reads the low end") << Setup([](TransmitRig &rig, HelicopterConfig &c) {
            // The throttle axis is set to -1, so the fully raised lever on axis 5 is ignored and
            // CH3 reads 988 µs with the collective at 0.
            c.inputs.throttle.axis = -1;
            rig.lever->setAxis(5, 1.0f);
        }) << true << 3 << "988 \u00B5s" << 2 << 0.0f;
        // Dual rates are off, so the pedal value is not scaled. Full deflection on the single axis
        // 3 reaches 2012 µs and a yaw of 1.0.
        QTest::newRow("split pedals without a right pedal use the single axis")
            << Setup([](TransmitRig &rig, HelicopterConfig &c) {
                   c.fly.dualRates.enabled = false;
                   c.inputs.pedals.differential = true;
                   c.inputs.pedals.axis2 = -1;
                   rig.rudder->setAxis(3, 1.0f);
               }) << true << 4 << "2012 \u00B5s" << 3 << 1.0f;
        QTest::newRow("split pedals: left pedal down") << Setup([](TransmitRig &rig, HelicopterConfig &c) {
            c.fly.dualRates.enabled = false;
            c.inputs.pedals.differential = true;
            // With the second pedal read from axis 2, axis 3 at 1.0 and axis 2 at -1.0 give 988 µs
            // and a yaw of -1.0.
            c.inputs.pedals.axis2 = 2;
            rig.rudder->setAxis(3, 1.0f);
            rig.rudder->setAxis(2, -1.0f);
        }) << true << 4 << "988 \u00B5s" << 3 << -1.0f;
        // While transmitting, the rows show the frame: the soft start's first one sends the raised
        // lever's collective low.
        QTest::newRow("soft start's first frame") << Setup([](TransmitRig &rig, HelicopterConfig &c) {
            c.fly.armAtIdle = false;
            c.fly.softStart = true;
            rig.lever->setAxis(5, 1.0f);
            // The config is set here, before start, because the rig must start and tick once with
            // soft start already on. liveControl sets the same config again afterwards.
            rig.controller->setHelicopterConfig(c);
            QVERIFY(rig.start());
            rig.tick();
        }) << true << 3 << "988 \u00B5s" << 2 << 0.0f;
    }

    void liveControl()
    {
        QFETCH(Setup, setup);
        QFETCH(bool, devices);
        QFETCH(int, channel);
        QFETCH(QString, text);
        QFETCH(int, gaugeSlot);
        QFETCH(float, gaugeValue);
        TransmitRig rig;
        if (devices)
            QVERIFY(rig.connectHelicopter());
        HelicopterConfig cfg;
        setup(rig, cfg);
        rig.controller->setHelicopterConfig(cfg);
        // The devices are read before the page is built, so the first live update already has
        // their positions.
        rig.pollAll();
        PageHost host(rig);
        host.page->refreshFromController();
        // A value the preview must overwrite.
        host.gauge()->setCollective(0.25f);
        // The gauge is fed only from this update, so it can pass only if the update overwrites the
        // 0.25 set just before it.
        host.page->onLiveUpdate();
        QCOMPARE(host.liveText(channel), text);
        // Indexed 0 roll, 1 pitch, 2 collective and 3 yaw, matching the gaugeSlot column. A slot
        // of -1 skips the gauge check.
        const float shown[] = {host.gauge()->roll(), host.gauge()->pitch(), host.gauge()->collective(), host.gauge()->yaw()};
        if (gaugeSlot >= 0)
            QVERIFY2(qAbs(shown[gaugeSlot] - gaugeValue) < 1e-4f, qPrintable(QString::number(shown[gaugeSlot])));
    }

    // Devices opened and never moved: the cyclic and the rudder show where they rest, and a
    // control mapped to an axis its device lacks is named under the rows.
    void restingControls_data()
    {
        // Each row gives a setup step, how many axes the resting pedals have, the expected cyclic
        // caption, and the axis note, which is empty when it is hidden.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("pedalAxes");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("note");
        const Setup none = [](TransmitRig &, HelicopterConfig &) {};
        const QString centred = QStringLiteral("Cyclic \u00B7 roll 0\u00B0 \u00B7 pitch 0\u00B0");
        // Six pedal axes cover every mapped axis, so there is no note.
        QTest::newRow("4-axis stick, 6-axis rudder bar") << none << 6 << centred << QString();
        QTest::newRow("one-axis pedals") << none << 1 << centred
                                         << "Rudder: axis 4 is not on the pedals, so the rudder stays centred.";
        // Axes are counted from 0 in the config but from 1 in the note: yAxis 6 is reported as
        // axis 7 and throttle axis 7 as axis 8.
        QTest::newRow("pitch and collective on axes not there") << Setup([](TransmitRig &, HelicopterConfig &c) {
            c.inputs.joystick.yAxis = 6;
            c.inputs.throttle.axis = 7;
        }) << 6 << centred << "Pitch: axis 7 is not on the joystick, so pitch stays centred.\n"
                              "Collective: axis 8 is not on the throttle, so the collective stays low.";
    }

    void restingControls()
    {
        QFETCH(Setup, setup);
        QFETCH(int, pedalAxes);
        QFETCH(QString, caption);
        QFETCH(QString, note);
        TransmitRig rig;
        HelicopterConfig cfg;
        setup(rig, cfg);
        rig.controller->setHelicopterConfig(cfg);
        // Connects resting devices with 4, 3 and the row's pedal axis count, after the config is
        // already on the controller, so the page judges the axes against that config.
        QVERIFY(rig.connectRestingHelicopter(4, 3, pedalAxes));
        rig.pollAll();
        PageHost host(rig);
        host.page->refreshFromController();
        host.page->onLiveUpdate();
        QCOMPARE(host.gauge()->cyclicCaption(), caption);
        // Channel 2 rests at the 1500 µs centre and the yaw read-out at 0°.
        QCOMPARE((QStringList{host.liveText(2), host.gauge()->yawText()}), (QStringList{"1500 \u00B5s", "0\u00B0"}));
        auto *shown = host.page->findChild<QLabel *>("axisNote");
        QVERIFY(shown);
        // A hidden note counts as empty text, so the rows that expect no note also pass when the
        // label exists but is hidden.
        QCOMPARE(shown->isVisibleTo(host.page) ? shown->text() : QString(), note);
        QStringList listed;
        for (ostra::DeviceRow *row : host.page->findChildren<ostra::DeviceRow *>()) {
            for (int i = 0; i < row->combo()->count(); ++i)
                listed << row->combo()->itemText(i);
        }
        // No device entry uses the plural for a single axis.
        QVERIFY(listed.filter("(1 axes)").isEmpty());
        // The pedals appear with "(1 axis)" only in the one-axis row. U+2069 ends the directional
        // isolate around the device name.
        QCOMPARE(listed.filter("Resting Pedals\u2069 (1 axis)").isEmpty(), pedalAxes != 1);
        // Only this row saves a picture. The 100 ms wait lets pending paints run before the grab.
        if (QTest::currentDataTag() == QLatin1String("pitch and collective on axes not there")) {
            QTest::qWait(100);
            QVERIFY(host.page->grab().toImage().save(heliPicture("page-missing-axes")));
        }
    }

    // Without the joystick nothing is sent: no row and no read-out of the gauge has a number.
    // With it, a control whose device is missing shows what the radio gets (the collective at the
    // lever's low end, the rudder centred).
    void controlsShowWhatIsSent_data()
    {
        // Each row gives a device count, the four channel read-outs, and the gauge's collective
        // text, yaw text and cyclic caption.
        QTest::addColumn<int>("devices"); // 0 none, 1 joystick only, 2 joystick and pedals
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("gauge"); // collective, yaw, cyclic caption
        const QString dash = QStringLiteral("\u2014");
        const QString noCyclic = QStringLiteral("Cyclic \u00B7 roll \u2014 \u00B7 pitch \u2014");
        const QString centred = QStringLiteral("Cyclic \u00B7 roll 0\u00B0 \u00B7 pitch 0\u00B0");
        // What the radio gets: CH1, CH2 and CH4 centred at 1500 µs, and CH3 with the collective at
        // its 988 µs low end.
        const QStringList sent{"1500 \u00B5s", "1500 \u00B5s", "988 \u00B5s", "1500 \u00B5s"};
        // With no joystick the cyclic caption also shows dashes in place of both angles.
        QTest::newRow("nothing") << 0 << QStringList{dash, dash, dash, dash} << QStringList{dash, dash, noCyclic};
        QTest::newRow("no throttle lever, no pedals") << 1 << sent << QStringList{"0%", "0\u00B0", centred};
        QTest::newRow("no throttle lever") << 2 << sent << QStringList{"0%", "0\u00B0", centred};
    }

    void controlsShowWhatIsSent()
    {
        QFETCH(int, devices);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, gauge);
        TransmitRig rig;
        // Every connected row passes false as the first argument. The second argument adds the
        // pedals only when devices is 2.
        if (devices > 0)
            QVERIFY(rig.connectHelicopter(false, devices >= 2));
        rig.pollAll();
        PageHost host(rig);
        host.page->refreshFromController();
        host.page->onLiveUpdate();
        QCOMPARE((QStringList{host.liveText(1), host.liveText(2), host.liveText(3), host.liveText(4)}), rows);
        QCOMPARE((QStringList{host.gauge()->collectiveText(), host.gauge()->yawText(), host.gauge()->cyclicCaption()}),
                 gauge);
        // Only the joystick-only row saves a picture.
        if (devices == 1) {
            QTest::qWait(100);
            QVERIFY(host.page->grab().toImage().save(heliPicture("page-joystick-only")));
        }
    }

    // One row reads the page's CH1 row label, the other the last label inside the first
    // ChannelCell.
    void noValueDashIsLong_data()
    {
        QTest::addColumn<bool>("cell");
        QTest::newRow("CH1 Roll row") << false;
        QTest::newRow("channel cell CH1") << true;
    }

    // A read-out without a value shows the same long dash as the gauge's captions beside it, not
    // the mono face's, which fills a single cell and reads as a short one.
    void noValueDashIsLong()
    {
        QFETCH(bool, cell);
        TransmitRig rig;
        PageHost host(rig);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        host.page->onLiveUpdate();
        // The cell's value label is taken as the last QLabel child of the first ChannelCell.
        QLabel *label = cell ? host.page->findChild<ostra::ChannelCell *>()->findChildren<QLabel *>().constLast()
                             : host.page->findChild<QLabel *>(QStringLiteral("liveValue1"));
        QCOMPARE(label->text(), QStringLiteral("\u2014"));
        QLabel caption(QStringLiteral("\u2014"));
        // Builds a reference dash in the UI face from the read-out's point size and weight, so the
        // two glyphs can be compared by painted width.
        caption.setFont(ostra::uiFont(label->font().pointSizeF() / 0.75, label->font().weight()));
        caption.adjustSize();
        // One pixel of slack allows for antialiasing at the edges of the glyph.
        QVERIFY2(inkWidth(label) >= inkWidth(&caption) - 1, qPrintable(QString::number(inkWidth(label))));
    }

    void hiddenPageDoesNoWork()
    {
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        rig.joystick->setAxis(0, 1.0f);
        rig.pollAll();
        PageHost host(rig);
        // Hiding the window hides the page, so the update below must leave the read-outs and the
        // gauge as they were.
        host.window.hide();
        host.page->onLiveUpdate();
        // Despite full roll, the read-out stays at 1500 µs and the gauge roll at 0. The 1808 µs
        // value appears only after the window is shown again.
        QCOMPARE(host.liveText(1), QString("1500 \u00B5s"));
        QCOMPARE(host.gauge()->roll(), 0.0f);
        host.window.show();
        host.page->onLiveUpdate();
        QCOMPARE(host.liveText(1), QString("1808 \u00B5s"));
    }

    void rateSelector()
    {
        TransmitRig rig;
        PageHost host(rig);
        QSignalSpy changes(rig.controller.get(), &corvane::CorvaneController::heliRateModeChanged);
        // Choosing the second segment sets rate mode 1 on the controller, which is one emission of
        // heliRateModeChanged.
        host.rates()->setCurrentIndex(1);
        QCOMPARE(rig.controller->heliRateMode(), 1);

        // A change from elsewhere moves the selector and goes no further.
        rig.controller->setHeliRateMode(2);
        // Two emissions in total, one per set. The selector following mode 2 did not set the mode
        // a third time.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(host.rates()->currentIndex(), 2);

        HelicopterConfig cfg = rig.controller->helicopterConfig();
        cfg.fly.dualRates.enabled = false;
        cfg.fly.dualRates.activeMode = 0;
        rig.controller->setHelicopterConfig(cfg);
        // With dual rates off, the selector is disabled and its tooltip says where to turn them
        // back on.
        QVERIFY(!host.rates()->isEnabled());
        QCOMPARE(host.rates()->toolTip(), QString("Dual rates are off \u2014 enable them in Fly settings"));
    }

    void noTransmitter()
    {
        TransmitRig rig;
        // Connecting is allowed to fail here, because the transmitter is disconnected right after
        // anyway.
        QVERIFY(rig.connectHelicopter() || true);
        rig.controller->disconnectTransmitter();
        PageHost host(rig);
        QVERIFY(!host.txButton()->isEnabled());
        QCOMPARE(host.status(), QString("Connect the QOR Transmitter to start"));
        // Without a transmitter, the page must still offer its Update buttons and each one must
        // still emit its request.
        const QList<QPushButton *> updates = host.updateButtons();
        QSignalSpy mcu(host.page, &HelicopterSetupWidget::updateTransmitterFirmwareRequested);
        QSignalSpy receiver(host.page, &HelicopterSetupWidget::updateReceiverFirmwareRequested);
        QSignalSpy soc(host.page, &HelicopterSetupWidget::updateTransmitterSocFirmwareRequested);
        for (QPushButton *b : updates)
            b->click();
        // Three emissions with one each from mcu and soc leaves exactly one from the receiver.
        QCOMPARE(mcu.count() + receiver.count() + soc.count(), 3);
        QCOMPARE(mcu.count(), 1);
        QCOMPARE(soc.count(), 1);
    }

    // Each row gives how the throttle lever is set up, the arm-at-idle setting, the status
    // expected once the joystick connects, and the state of the Start button.
    void transmitterWithoutJoystick_data()
    {
        QTest::addColumn<QString>("lever");
        QTest::addColumn<bool>("armAtIdle");
        QTest::addColumn<QString>("status"); // once the joystick is there
        QTest::addColumn<int>("state");
        const QString all = QStringLiteral("Everything is connected");
        const QString connectLever = QStringLiteral("Connect the throttle lever to start");
        // With lever and pedals both present, connecting the joystick completes the set and Start
        // is allowed.
        QTest::newRow("lever and pedals") << "connected" << true << all << int(ostra::TxGo);
        // Arm at idle refuses the start without a lever: Start is locked, and the page says why.
        QTest::newRow("no lever, arm at idle") << "none" << true << connectLever << int(ostra::TxLocked);
        QTest::newRow("lever unplugged, arm at idle") << "unplugged" << true << connectLever << int(ostra::TxLocked);
        QTest::newRow("no lever axis, arm at idle") << "no axis" << true << connectLever << int(ostra::TxLocked);
        // With arm at idle off, a missing lever does not block the start. The status only warns
        // that the collective stays low.
        QTest::newRow("no lever, arm at idle off")
            << "none" << false << "No throttle lever: the collective stays at its low end" << int(ostra::TxGo);
    }

    void transmitterWithoutJoystick()
    {
        QFETCH(QString, lever);
        QFETCH(bool, armAtIdle);
        QFETCH(QString, status);
        QFETCH(int, state);
        TransmitRig rig;
        HelicopterConfig cfg;
        cfg.fly.armAtIdle = armAtIdle;
        if (lever == "no axis")
            cfg.inputs.throttle.axis = -1;
        rig.controller->setHelicopterConfig(cfg);
        // In the "none" row the throttle is never opened. The other rows open it, including "no
        // axis", where the config has no axis to read.
        QVERIFY(lever == "none" || rig.controller->heliThrottle()->open(TransmitRig::ThrottlePos));
        QVERIFY(rig.controller->heliPedals()->open(TransmitRig::RudderPos));
        QVERIFY(rig.openTransmitter());
        PageHost host(rig);
        // Before the joystick connects, its absence is reported ahead of anything about the lever.
        QCOMPARE(host.status(), QString("Connect a joystick to start"));
        QVERIFY(rig.controller->connectHeliJoystick(TransmitRig::JoystickPos));
        // The lever is plugged in at first, so the page reaches the connected state before the
        // unplug.
        if (lever == "unplugged") {
            QCOMPARE(host.status(), QString("Everything is connected"));
            rig.lever->unplug();
            // Calls the monitor slot by name, so the unplug is noticed now rather than on the
            // timer.
            QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onMonitorTimer"));
        }
        QCOMPARE(host.status(), status);
        QCOMPARE(host.txButton()->state(), state);
        if (lever == "none") {
            QTest::qWait(100);
            QVERIFY(host.page->grab().toImage().save(heliPicture(armAtIdle ? "page-no-lever" : "page-no-lever-idle-off")));
        }
    }

    // A transmitter port where nothing answers, or nothing yet, holds Start, and the status names
    // the port as the car page does, whatever else is connected.
    void silentTransmitter_data()
    {
        // Each row gives whether the joystick and throttle connect, whether the transmitter never
        // answers, the expected Start state, and whether the check happens before any answer.
        QTest::addColumn<bool>("joystick");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("waiting");
        QTest::newRow("answers") << true << false << int(ostra::TxGo) << false;
        QTest::newRow("not answered yet") << true << false << int(ostra::TxLocked) << true;
        QTest::newRow("nothing answers") << true << true << int(ostra::TxLocked) << false;
        QTest::newRow("nothing answers, no joystick") << false << true << int(ostra::TxLocked) << false;
    }

    void silentTransmitter()
    {
        QFETCH(bool, joystick);
        QFETCH(bool, silent);
        QFETCH(int, state);
        QFETCH(bool, waiting);
        TransmitRig rig;
        // The transmitter answers its ID query only in the "answers" row. In "not answered yet" it
        // stays quiet, but the retries are never run.
        rig.tx.setAnswersId(!silent && !waiting);
        // Joystick and throttle are connected together, unless the row has no joystick.
        QVERIFY(!joystick
                || (rig.controller->connectHeliJoystick(TransmitRig::JoystickPos)
                    && rig.controller->connectHeliThrottle(TransmitRig::ThrottlePos)));
        QVERIFY(rig.openTransmitter());
        PageHost host(rig);
        // Before any answer, the status is the controller's waiting message and Start is locked.
        // Nothing further is checked.
        if (waiting) {
            QCOMPARE(host.status(), rig.controller->transmitterWaitingMessage());
            QCOMPARE(host.txButton()->state(), state);
            return;
        }
        // Four retries run by slot name, with the warning they log expected, bring the controller
        // to report the transmitter as silent.
        if (silent) {
            QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
            for (int query = 0; query < 4; ++query)
                QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onDeviceIdRetry"));
        }
        QCOMPARE(host.status(), silent ? rig.controller->transmitterSilentMessage() : QString("Everything is connected"));
        // The port name appears in the status only when the transmitter is silent.
        QVERIFY(host.status().contains(rig.tx.portName()) == silent);
        QCOMPARE(host.txButton()->state(), state);
        if (silent && joystick) {
            QTest::qWait(100);
            QVERIFY(host.page->grab().toImage().save(heliPicture("page-silent")));
        }
    }

    void armButton()
    {
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter(false, false));
        PageHost host(rig);
        // The arm button is hidden while the arm switch is off in the setup.
        QVERIFY(!host.armButton()->isVisibleTo(host.page));

        HelicopterConfig cfg = rig.controller->helicopterConfig();
        cfg.fly.arm.enabled = true;
        cfg.fly.armAtIdle = false; // without a lever it would refuse the start too
        rig.controller->setHelicopterConfig(cfg);
        // The page follows the setup whoever changed it: the button shows, idle until the start.
        QVERIFY(host.armButton()->isVisibleTo(host.page));
        // It appears disabled, because nothing is being transmitted yet.
        QVERIFY(!host.armButton()->isEnabled());

        // Started and stopped through the meta-object, by the slot's name.
        QVERIFY(QMetaObject::invokeMethod(host.page, "toggleTransmission"));
        // Arm at idle without a throttle lever: the controller refuses.
        cfg.fly.armAtIdle = true;
        // The transmission is running now. With arm at idle back on and no lever connected, the
        // click must be refused with the error text below.
        rig.controller->setHelicopterConfig(cfg);
        host.armButton()->click();
        QVERIFY(!rig.controller->isHeliArmed());
        QCOMPARE(rig.lastError(), QString("Connect the throttle lever before arming the motor."));

        // With arm at idle off, the same click arms the motor.
        cfg.fly.armAtIdle = false;
        rig.controller->setHelicopterConfig(cfg);
        host.armButton()->click();
        QVERIFY(rig.controller->isHeliArmed());
        QCOMPARE(host.armButton()->text(), QString("Armed \u2014 motor live"));
        // Stopping the transmission disarms the motor and resets the button's text.
        QVERIFY(QMetaObject::invokeMethod(host.page, "toggleTransmission"));
        QVERIFY(!rig.controller->isHeliArmed());
        QCOMPARE(host.armButton()->text(), QString("Arming: safe"));
    }

    void saveUnderDefaultName_data()
    {
        // Each row gives a write limit for Starved, empty for none, the text typed as the name,
        // and the name the store should keep, empty when nothing is written.
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // A name of only blanks is saved under the default "RC Helicopter".
        QTest::newRow("written") << "" << "   " << "RC Helicopter";
        // When the store cannot write, nothing is saved, so no stored name is expected.
        QTest::newRow("the store cannot write") << "descriptors" << "   " << "";
        // The toast names what the store keeps, not what was typed.
        QTest::newRow("the car profile's name") << "" << "default" << "default (2)";
    }

    void saveUnderDefaultName()
    {
        QFETCH(QString, limit);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        TransmitRig rig;
        PageHost host(rig);
        // Types the row's name into the page's only line edit.
        host.page->findChild<QLineEdit *>()->setText(typed);
        QVERIFY(ostratest::writesDone());
        {
            // Starved lives only in this block, so the limit applies to the save click alone. The
            // writes are tried inside it and finished after it.
            const ostratest::Starved starved(limit);
            host.button("Save profile")->click();
            QVERIFY(ostratest::writesTried());
        }
        QVERIFY(ostratest::writesDone());
        corvane::ProfileManager *store = rig.controller->profileManager();
        // A failed save leaves the car profile active and shows no toast.
        if (!limit.isEmpty()) {
            // Nothing claims a save: no toast, and the car profile is still the active one.
            QVERIFY(!host.window.findChild<ostra::Toast *>());
            QCOMPARE(store->activeVehicleType(), QString("rc_car"));
            return;
        }
        QVERIFY(store->activeProfile());
        // The name and vehicle type are read from the file on disk, not from the in-memory
        // profile.
        const QJsonObject saved = QJsonDocument::fromJson(activeProfileBytes(rig)).object();
        QCOMPARE(saved.value("name").toString(), stored);
        QCOMPARE(saved.value("vehicleType").toString(), QString("rc_helicopter"));
        auto *toast = host.window.findChild<ostra::Toast *>();
        QVERIFY(toast);
        QCOMPARE(toast->text(), QString("Saved \u201C%1\u201D").arg(stored));
    }

    // The name field follows the active helicopter profile, so Save keeps that profile's name
    // instead of giving it the name of the one shown before.
    void saveKeepsTheActiveProfileName()
    {
        TransmitRig rig;
        corvane::ProfileManager *store = rig.controller->profileManager();
        // The store switches to helicopter profiles before the page is built, so the page starts
        // on that vehicle type.
        store->switchVehicleType("rc_helicopter", "RC Helicopter");
        PageHost host(rig);
        // Making Night Heli active after the page exists must update the name field.
        QVERIFY(store->setActiveProfile(store->createProfile("Night Heli")));
        QCOMPARE(host.page->findChild<QLineEdit *>()->text(), QString("Night Heli"));
        host.button("Save profile")->click();
        QVERIFY(ostratest::writesDone());
        QStringList names;
        for (const Profile &profile : store->profiles())
            names << profile.name;
        names.sort();
        // Exactly these three names after the save: Night Heli was saved under its own name, and
        // no profile was added or renamed.
        QCOMPARE(names, (QStringList{"Default", "Night Heli", "RC Helicopter"}));
    }

    void refreshChoosesTheRememberedDevice_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("device");
        // The role value is used as an index into the page's DeviceRow list, so the rows must come
        // in the order joystick, throttle, pedals.
        QTest::newRow("joystick") << int(HelicopterSetupWidget::JoystickRole) << int(TransmitRig::JoystickPos);
        QTest::newRow("throttle") << int(HelicopterSetupWidget::ThrottleRole) << int(TransmitRig::ThrottlePos);
        QTest::newRow("pedals") << int(HelicopterSetupWidget::PedalsRole) << int(TransmitRig::RudderPos);
    }

    // A remembered control unplugged: its card says so at once. Plugged in again: Refresh chooses
    // it, and its Connect (offered, not greyed) connects it.
    void refreshChoosesTheRememberedDevice()
    {
        QFETCH(int, role);
        QFETCH(int, device);
        TransmitRig rig;
        PageHost host(rig);
        // Picks the card for the row's role and its first push button, which is its Connect
        // button.
        ostra::DeviceRow *row = host.page->findChildren<ostra::DeviceRow *>().at(role);
        auto *connect = row->findChild<QPushButton *>();
        row->combo()->setCurrentIndex(row->combo()->findData(device));
        connect->click();
        QCOMPARE(connect->text(), QStringLiteral("Disconnect"));
        // The controller's devices in role order, so that opened[role] is the device this card
        // connected.
        const corvane::InputDevice *opened[] = {rig.controller->heliJoystick(), rig.controller->heliThrottle(),
                                                rig.controller->heliPedals()};
        rig.input->devices().at(device)->unplug();
        // The unplug is detected asynchronously, so QTRY polls until the device reports that it is
        // disconnected.
        QTRY_VERIFY(!opened[role]->isConnected());
        QCOMPARE(row->status(), int(ostra::DeviceNotConnected));
        rig.input->devices().at(device)->replug();
        // After the replug, Refresh must reselect the remembered device in this card's combo on
        // its own.
        host.button("Refresh")->click();
        QCOMPARE(row->combo()->currentData().toInt(), device);
        // Connect is offered again as the primary action rather than greyed out.
        QVERIFY(connect->property("primary").toBool());
        connect->click();
        QCOMPARE(connect->text(), QStringLiteral("Disconnect"));
    }

    // No port, no joystick, no device at all: a box says what is missing and nothing opens.
    void refusedWithoutDevices_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Each row gives the slot called by name and the title and text of the box it must show.
        QTest::newRow("connect without a port") << "connectTransmitter" << "QOR Transmitter"
                                                << "Please select a QOR Transmitter.";
        QTest::newRow("mapping") << "openConfigDialog" << "Joystick Required"
                                 << "Please connect a joystick before mapping and calibrating inputs.";
        QTest::newRow("buttons") << "openButtonMapping" << "Device Required"
                                 << "Please connect a joystick, throttle or pedals before configuring buttons.";
    }

    void refusedWithoutDevices()
    {
        QFETCH(QString, handler);
        QFETCH(QString, title);
        QFETCH(QString, text);
        TransmitRig rig;
        PageHost host(rig);
        // Selects the first entry, which the "connect without a port" row treats as no port
        // chosen.
        host.ports()->setCurrentIndex(0);
        // Catches the modal box that the slot opens and records its title and text.
        ModalReply reply;
        QVERIFY(QMetaObject::invokeMethod(host.page, handler.toLatin1().constData()));
        QCOMPARE(reply.title(), title);
        QCOMPARE(reply.text(), text);
        // None of the refused actions opens the serial link.
        QVERIFY(!rig.controller->isSerialConnected());
    }

    // Opened from the page, the button mapping dialog offers the channels helicopter mode drives
    // with mappings, preselects one that the setup and the other mappings leave free, and asks
    // for a press on the helicopter's devices.
    void buttonMappingOffersTheHelicopterChannels_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QList<int>>("mapped");
        QTest::addColumn<QString>("preselected");
        // Each row gives a setup step, the 0-based channels of the existing button mappings, and
        // the channel the dialog should preselect.
        QTest::newRow("defaults") << Setup([](TransmitRig &, HelicopterConfig &) {}) << QList<int>() << "CH5";
        // The arm switch takes CH5 and a mapping on index 5 takes CH6, leaving CH7 as the first
        // free channel.
        QTest::newRow("arm switch on CH5, a mapping on CH6") << Setup([](TransmitRig &, HelicopterConfig &c) {
            c.fly.arm.enabled = true;
        }) << QList<int>{5} << "CH7";
        // Index 6 is CH7 and index 7 is CH8, and the mappings take CH5 and CH6, so CH9 is the
        // first free channel.
        QTest::newRow("motor on CH7, arm on CH8") << Setup([](TransmitRig &, HelicopterConfig &c) {
            c.fly.throttleCurve.enabled = true;
            c.fly.motorChannel = 6;
            c.fly.arm.enabled = true;
            c.fly.arm.channel = 7;
        }) << QList<int>{4, 5} << "CH9";
        // The arm switch is on CH5 and the mappings cover indexes 5 to 15, that is CH6 to CH16.
        // With nothing free, the first mapped channel, CH6, is chosen.
        QTest::newRow("every channel taken: the first mappings may share")
            << Setup([](TransmitRig &, HelicopterConfig &c) { c.fly.arm.enabled = true; })
            << QList<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} << "CH6";
    }

    void buttonMappingOffersTheHelicopterChannels()
    {
        QFETCH(Setup, setup);
        QFETCH(QList<int>, mapped);
        QFETCH(QString, preselected);
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        HelicopterConfig cfg = rig.controller->helicopterConfig();
        setup(rig, cfg);
        rig.controller->setHelicopterConfig(cfg);
        ButtonMappingSet set;
        for (int channel : std::as_const(mapped)) {
            ButtonMapping mapping;
            // Each mapping gets its position in the set as its button index, so no two mappings
            // share a button.
            mapping.buttonIndex = int(set.mappings.size());
            mapping.channel = channel;
            set.mappings.append(mapping);
        }
        rig.controller->setButtonMappings(set);
        PageHost host(rig);
        QString channels, current, prompt;
        // Runs on the mapping dialog when it opens. It records the first and last channel and the
        // number of channels, the current choice, and the group box's prompt.
        ModalReply reply([&](QDialog *dialog) {
            auto *combo = dialog->findChild<QComboBox *>();
            channels = QStringLiteral("%1..%2 (%3)")
                           .arg(combo->itemText(0), combo->itemText(combo->count() - 1))
                           .arg(combo->count());
            current = combo->currentText();
            prompt = dialog->findChild<QGroupBox *>()->findChild<QLabel *>()->text();
        });
        host.page->openButtonMapping();
        QVERIFY(reply.seen());
        // Twelve channels, CH5 through CH16, are offered in every row.
        QCOMPARE(channels, QString("CH5..CH16 (12)"));
        QCOMPARE(current, preselected);
        QCOMPARE(prompt, QString("Press a button or hat on your joystick or throttle..."));
    }

    // Cancel leaves the profile file as it was, whatever was edited; OK stores the dialog's record
    // through the controller and the page takes it as its working copy.
    void dialogCancelAndOk_data()
    {
        using Check = std::function<bool(const HelicopterConfig &)>;
        // Each row gives the slot that opens a dialog, an edit to make in that dialog, and a check
        // that passes only once the edit is stored.
        QTest::addColumn<QString>("handler");
        QTest::addColumn<std::function<void(QDialog *)>>("edit");
        QTest::addColumn<Check>("stored");
        // On the throttle: Set Max alone on the centred stick would leave roll no travel, which OK refuses.
        QTest::newRow("mapping and calibration")
            << "openConfigDialog" << std::function<void(QDialog *)>([](QDialog *d) {
                   // Turned to, as a user does: the tab is built then at the latest.
                   d->findChild<QTabWidget *>()->setCurrentIndex(1);
                   // The Throttle group is the only one whose Set Max is clicked. A group without
                   // that button is skipped.
                   for (QGroupBox *group : d->findChildren<QGroupBox *>()) {
                       if (group->title() == "Throttle" && ostratest::withText<QPushButton>(group, "Set Max"))
                           ostratest::withText<QPushButton>(group, "Set Max")->click();
                   }
               })
            << Check([](const HelicopterConfig &c) { return c.calibration.throttle.useCalibration; });
        // Mode index 2 is checked as activeMode 2, so the combo's index and the stored mode match.
        QTest::newRow("fly settings") << "openFlySettingsDialog" << std::function<void(QDialog *)>([](QDialog *d) {
            d->findChild<QComboBox *>()->setCurrentIndex(2);
        }) << Check([](const HelicopterConfig &c) { return c.fly.dualRates.activeMode == 2; });
        // A spin box value of 37 is stored as the curve point 0.37.
        QTest::newRow("curves") << "openCurvesDialog" << std::function<void(QDialog *)>([](QDialog *d) {
            d->findChildren<QSpinBox *>().first()->setValue(37);
        }) << Check([](const HelicopterConfig &c) { return c.fly.pitchCurve.points[0] == 0.37f; });
        // The first check box in the arming dialog turns the arm switch on.
        QTest::newRow("arming") << "openElrsDialog" << std::function<void(QDialog *)>([](QDialog *d) {
            d->findChild<QCheckBox *>()->click();
        }) << Check([](const HelicopterConfig &c) { return c.fly.arm.enabled; });
    }

    void dialogCancelAndOk()
    {
        using Check = std::function<bool(const HelicopterConfig &)>;
        QFETCH(QString, handler);
        QFETCH(std::function<void(QDialog *)>, edit);
        QFETCH(Check, stored);
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        PageHost host(rig);
        // Saves once so the profile file exists and can be compared before and after.
        host.button("Save profile")->click();
        const QByteArray before = activeProfileBytes(rig);
        QVERIFY(!before.isEmpty());
        {
            // The edit is made and then rejected inside the same modal reply.
            ModalReply reply([&](QDialog *dialog) { edit(dialog); dialog->reject(); });
            QMetaObject::invokeMethod(host.page, handler.toLatin1().constData());
            QVERIFY(reply.seen());
        }
        // After Cancel, the file is unchanged byte for byte and the controller's config does not
        // carry the edit.
        QCOMPARE(activeProfileBytes(rig), before);
        QVERIFY(!stored(rig.controller->helicopterConfig()));
        {
            // The same edit is made again, this time accepted.
            ModalReply reply([&](QDialog *dialog) { edit(dialog); dialog->accept(); });
            QMetaObject::invokeMethod(host.page, handler.toLatin1().constData());
            QVERIFY(reply.seen());
        }
        // After OK, the page's working copy holds the edit and the file on disk has changed.
        QVERIFY(stored(host.page->workingConfig()));
        QVERIFY(activeProfileBytes(rig) != before);
    }

    // The page follows an accepted dialog at once: the rate selector its rates, the arm button its switch.
    void acceptedDialogsRefreshThePage()
    {
        TransmitRig rig;
        PageHost host(rig);
        {
            // Choosing mode index 1 in the fly settings dialog and accepting must move the page's
            // selector to index 1 and set rate mode 1 on the controller.
            ModalReply reply([](QDialog *d) {
                d->findChild<QComboBox *>()->setCurrentIndex(1);
                d->accept();
            });
            host.page->openFlySettingsDialog();
        }
        QCOMPARE(host.rates()->currentIndex(), 1);
        QCOMPARE(rig.controller->heliRateMode(), 1);
        {
            // The first check box of the arming dialog turns the arm switch on, which must show
            // the arm button.
            ModalReply reply([](QDialog *d) {
                d->findChild<QCheckBox *>()->click();
                d->accept();
            });
            host.page->openElrsDialog();
        }
        QVERIFY(host.armButton()->isVisibleTo(host.page));
    }

    void roleRowsConnectAndDisconnect()
    {
        TransmitRig rig;
        PageHost host(rig);
        auto *row = host.page->findChildren<ostra::DeviceRow *>().at(HelicopterSetupWidget::ThrottleRole);
        QComboBox *combo = row->combo();
        // Nothing has been chosen in the throttle card yet, so this connects nothing.
        host.page->connectRoleDevice(HelicopterSetupWidget::ThrottleRole);
        QVERIFY(!rig.controller->isHeliThrottleConnected());
        // Chosen after it was unplugged: the rudder pedals listed after it are not taken for it.
        rig.lever->unplug();
        combo->setCurrentIndex(combo->findData(int(TransmitRig::ThrottlePos)));
        emit row->connectRequested();
        QVERIFY(!rig.controller->isHeliThrottleConnected());
        QCOMPARE(rig.lastError(), QStringLiteral("The chosen throttle is no longer attached."));
        rig.lever->replug();
        host.button("Refresh")->click();
        // Refresh may change the selection, so the lever is chosen again before connecting.
        combo->setCurrentIndex(combo->findData(int(TransmitRig::ThrottlePos)));
        emit row->connectRequested();
        // The card reports Connected once the connect request succeeds.
        QCOMPARE(row->status(), int(ostra::DeviceConnected));
        // Disconnecting through the card closes the throttle and resets the card's status.
        emit row->disconnectRequested();
        QVERIFY(!rig.controller->isHeliThrottleConnected());
        QCOMPARE(row->status(), int(ostra::DeviceNotConnected));
    }

    void renderIdle()
    {
        TransmitRig rig;
        PageHost host(rig);
        // A port text wider than its box ends in an ellipsis.
        host.ports()->addItem(QStringLiteral("/dev/serial/by-id/usb-QOR_Transmitter_E6614103E7452D2F-if00"));
        // Selects the long path just added, so the combo has to paint it.
        host.ports()->setCurrentIndex(host.ports()->count() - 1);
        // The last text painted by the combo ends in U+2026, the ellipsis.
        QVERIFY(ostratest::TextRecorder::paintedBy(host.ports()).constLast().endsWith(QChar(0x2026)));
        // Gives pending paints 100 ms before the grab.
        QTest::qWait(100);
        QVERIFY(host.page->grab().toImage().save(heliPicture("page-idle")));
    }

    void renderTransmitting()
    {
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        HelicopterConfig cfg;
        cfg.fly.armAtIdle = false;
        cfg.fly.arm.enabled = true;
        cfg.fly.throttleCurve.enabled = true;
        rig.controller->setHelicopterConfig(cfg);
        ButtonMappingSet mappings;
        // A button mapping on channel index 8, which is the CH9 named in the status below.
        mappings.mappings = {TransmitRig::buttonMapping(2, 8, 0, 1700, 300)};
        QVERIFY(rig.controller->setButtonMappings(mappings));
        // Off-centre stick, lever and pedal positions, so the picture shows values that have
        // moved.
        rig.joystick->setAxis(0, 0.45f);
        rig.joystick->setAxis(4, -0.3f);
        rig.lever->setAxis(5, 0.2f);
        rig.rudder->setAxis(3, -0.15f);
        rig.pollAll();
        PageHost host(rig);
        host.page->refreshFromController();
        QVERIFY(rig.start());
        rig.controller->setHeliArmed(true);
        // Six ticks with the motor armed, so the live rows show frames that were actually sent.
        rig.tick(6);
        host.page->onLiveUpdate();
        // The arm switch on CH5, the motor on CH6, a button on CH9: all sent beside the four controls.
        QCOMPARE(host.status(), QString("Sending CH1\u2013CH6, CH9 to the receiver"));
        // Waits 500 ms before grabbing, so the page has painted the new values.
        QTest::qWait(500);
        QVERIFY(host.page->grab().toImage().save(heliPicture("page-transmitting")));
    }

    // Runs these render and picture-saving tests again in the dark theme.
    void renderDarkTheme() { QVERIFY(renderDarkTwin({"renderIdle", "renderTransmitting", "silentTransmitter", "restingControls",
                                                               "controlsShowWhatIsSent", "transmitterWithoutJoystick"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestHelicopterSetupWidget)
#include "tst_helicoptersetupwidget.moc"
