/*
 * Tests for the axis configuration dialog, run against a controller that a TransmitRig drives from
 * a virtual wheel base, pedals and shifter. The helpers in the anonymous namespace find widgets
 * the way a user reads them: by row labels, tab texts, group titles and button texts. They never
 * use object names. So every lookup depends on the dialog's visible wording and on findChildren
 * order. Each test builds a CarRig and constructs the dialog on the rig's controller. It then
 * either loads AxisSettings through setAxisSettings or calls the dialog's slots directly, such as
 * the detect and timeout handlers. Finally it checks both the dialog's own axisSettings() and the
 * state of the controller or profile manager. A ModalAnswerer presses "OK" on any message box and
 * records it, so tests can count the pop-ups.
 */
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cmath>

#include "bridge/corvanecontroller.h"
#include "dialogrender.h"
#include "dialogs/axisconfigdialog.h"
#include "ostraui/segmented.h"
#include "ostraui/sliderrow.h"
#include "profiles/profilemanager.h"
#include "support/transmitrig.h"
#include "support/widgets/modalanswerer.h"
#include "support/widgets/widgetlookup.h"

using corvane::AxisConfigDialog;
using ostratest::TransmitRig;

namespace {

// One row of the mapping or shifter page, found by its name as the user reads it.
struct Row
{
    // Second label of the row frame: the mapping badge, whose text the tests read as the assigned
    // axis, the button, "Listening…" or "Unknown".
    QLabel *badge = nullptr;
    QCheckBox *invert = nullptr;
    QPushButton *detect = nullptr;
    // The gear row's throttle-cap spin box; rows without one leave it null, since findChild
    // returns nullptr when nothing matches.
    QSpinBox *cap = nullptr;
    // Third label, set only when the row has more than two labels; on gear rows the tests read the
    // cap's channel value from it.
    QLabel *crsf = nullptr;
    // The row frame itself; its "listening" property is read to tell whether a detection is still
    // pending.
    QFrame *frame = nullptr;
};

// Scans every QFrame under the dialog whose "row" property is true, and takes the first whose
// first label reads exactly name. A matched row must hold at least two labels, because
// labels.at(1) is read unchecked. When no row matches, every member stays null. Only rows that
// have already been built are found, so tests turn to the page first.
Row row(QWidget &dialog, const QString &name)
{
    for (QFrame *frame : dialog.findChildren<QFrame *>()) {
        if (!frame->property("row").toBool())
            continue;
        const QList<QLabel *> labels = frame->findChildren<QLabel *>();
        if (labels.isEmpty() || labels.first()->text() != name)
            continue;
        Row r;
        r.frame = frame;
        r.badge = labels.at(1);
        // Row frames with only a name and a badge have no third label; for those, crsf stays null.
        r.crsf = labels.size() > 2 ? labels.at(2) : nullptr;
        // findChild returns the first matching descendant, so each row is expected to hold at most
        // one checkbox, one button and one spin box of its own.
        r.invert = frame->findChild<QCheckBox *>();
        r.detect = frame->findChild<QPushButton *>();
        r.cap = frame->findChild<QSpinBox *>();
        return r;
    }
    return {};
}

// The response page of an axis on the Calibration page, turned to as the user does.
QWidget *axisPage(QWidget &dialog, const QString &axis)
{
    // Index 1 of the page chooser is the Calibration page. Switching to it first makes the axis
    // page the one on screen, which is also what has it built when it is turned to.
    dialog.findChild<ostra::Segmented *>()->setCurrentIndex(1);
    // Searches every tab widget in the dialog for a tab with exactly the axis's text, and selects
    // it as a user's click would.
    for (QTabWidget *tabs : dialog.findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == axis) {
                tabs->setCurrentIndex(i);
                return tabs->widget(i);
            }
        }
    }
    // nullptr when no tab carries that text.
    return nullptr;
}

// First group box under page whose title matches exactly; nullptr if there is none.
QGroupBox *group(QWidget *page, const QString &title)
{
    for (QGroupBox *box : page->findChildren<QGroupBox *>()) {
        if (box->title() == title)
            return box;
    }
    return nullptr;
}

// What the Live Preview group shows for one axis: two label texts and three values of its two
// progress bars.
struct Preview
{
    QString raw;
    QString output;
    int rawBar = 0;
    int outputBar = 0;
    int barMinimum = 0;
};

// Reads the second and fourth labels in findChildren order as raw and output, and the first and
// second bars as the raw and output bars. barMinimum comes from the raw bar.
Preview preview(QWidget &dialog, const QString &axis)
{
    QGroupBox *box = group(axisPage(dialog, axis), "Live Preview");
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    const QList<QProgressBar *> bars = box->findChildren<QProgressBar *>();
    return {labels.at(1)->text(), labels.at(3)->text(), bars.at(0)->value(), bars.at(1)->value(), bars.at(0)->minimum()};
}

// Finds a preset angle button such as "540°" or "Full wheel" in the Steering angle group of the
// Steering page.
QPushButton *steeringButton(QWidget &dialog, const QString &text)
{
    QGroupBox *box = group(axisPage(dialog, "Steering"), "Steering angle");
    for (QPushButton *b : box->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// In findChildren order; the tests take entry 0 as the steering angle and entry 1 as the wheel
// rotation.
QList<ostra::SliderRow *> steeringSliders(QWidget &dialog)
{
    return group(axisPage(dialog, "Steering"), "Steering angle")->findChildren<ostra::SliderRow *>();
}

// Only labels that are direct children of the group are searched, so labels inside the slider rows
// are skipped. The first of them is the summary line.
QString steeringSummary(QWidget &dialog)
{
    return group(axisPage(dialog, "Steering"), "Steering angle")
        ->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).first()->text();
}

// The device tab widget is the one with exactly three tabs whose first is "Wheel Base". Index 0 is
// the wheel base, 1 the pedals and 2 the shifter, as the render rows name them.
QTabWidget *deviceTabs(QWidget &dialog)
{
    for (QTabWidget *tabs : dialog.findChildren<QTabWidget *>()) {
        if (tabs->count() == 3 && tabs->tabText(0) == "Wheel Base")
            return tabs;
    }
    return nullptr;
}

// The preset combo is recognised as the first combo that has an item whose data is "Custom".
QComboBox *presetList(QWidget &dialog)
{
    for (QComboBox *box : dialog.findChildren<QComboBox *>()) {
        if (box->findData("Custom") >= 0)
            return box;
    }
    return nullptr;
}

// A rig with the wheel base, pedals and shifter connected and stored in the profile.
struct CarRig : TransmitRig
{
    // Connects the devices at the rig's positions, then wakes and releases the pedals and polls
    // once. This gives the controller current readings before any dialog is built. Passing false
    // leaves the wheel base unconnected.
    explicit CarRig(bool withWheel = true)
    {
        if (withWheel)
            QVERIFY(controller->connectWheelBase(WheelPos));
        QVERIFY(controller->connectPedals(PedalsPos));
        QVERIFY(controller->connectShifter(ShifterPos));
        wake(TransmitRig::pedals, controller->pedals());
        releasePedals();
        pollAll();
    }

    // Presses every listed button, then polls five times, so the held buttons are in the
    // controller's readings before a gear detection starts. An empty list only polls.
    void hold(corvane::VirtualInputDevice *device, const QList<int> &buttons)
    {
        for (int b : buttons)
            device->setButton(b, true);
        for (int i = 0; i < 5; ++i)
            pollAll();
    }
};

} // namespace

class TestAxisConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    // Installs the theme once, before any dialog exists, so widgets are styled as in the
    // application and the renders match it.
    void initTestCase() { ostra::installTheme(*qApp); }

    // A stored angle of 0 means the whole wheel. With 900° rotation the summary shows half of it
    // each way: 900 / 2 = 450.
    void steeringAngleGroup()
    {
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        AxisSettings settings;
        settings.wheelRotationDeg = 900;
        settings.steeringAngleDeg = 0;
        dialog.setAxisSettings(settings);
        // After "540°" is clicked, the summary halves the stored angle: 540 / 2 = 270 each way.
        QCOMPARE(steeringSummary(dialog), QString("Full lock at 450° each way (900° lock-to-lock)"));
        QVERIFY(steeringButton(dialog, "Full wheel")->isChecked());
        // Only angles below the wheel rotation are offered; the whole wheel is "Full wheel".
        QVERIFY(!steeringButton(dialog, "900°")->isEnabled() && !steeringButton(dialog, "900°")->isChecked());

        steeringButton(dialog, "540°")->click();
        QCOMPARE(dialog.axisSettings().steeringAngleDeg, 540);
        QCOMPARE(steeringSummary(dialog), QString("Full lock at 270° each way (540° lock-to-lock)"));

        ostra::SliderRow *angle = steeringSliders(dialog).at(0);
        ostra::SliderRow *wheel = steeringSliders(dialog).at(1);
        // The sliders snap to steps of 10, and ties round up. So 905 becomes 910, which is past
        // the 900° wheel and is stored as 0 (full wheel). 604 becomes 600.
        angle->slider()->setValue(905);
        QCOMPARE(dialog.axisSettings().steeringAngleDeg, 0); // 910 is past the 900° wheel
        angle->slider()->setValue(604);
        QCOMPARE(dialog.axisSettings().steeringAngleDeg, 600);
        // The wheel rotation slider snaps the same way: 905 gives 910 and 904 gives 900.
        wheel->slider()->setValue(905);
        QCOMPARE(dialog.axisSettings().wheelRotationDeg, 910);
        wheel->slider()->setValue(904);
        QCOMPARE(dialog.axisSettings().wheelRotationDeg, 900);
        // The angle slider's maximum is also stored as 0, the whole wheel.
        angle->slider()->setValue(angle->slider()->maximum());
        QCOMPARE(dialog.axisSettings().steeringAngleDeg, 0);

        // A lower wheel than the stored angle: the whole wheel counts, the 540 stays stored.
        steeringButton(dialog, "540°")->click();
        // Lowering the wheel to 360 below the stored 540 keeps 540 stored but checks "Full wheel".
        // Presets of 360° and above are disabled, while 240° stays enabled. Raising the wheel back
        // to 900 re-checks 540 from the stored value.
        wheel->slider()->setValue(360);
        QCOMPARE(dialog.axisSettings().steeringAngleDeg, 540);
        QVERIFY(steeringButton(dialog, "Full wheel")->isChecked());
        for (const char *text : {"360°", "540°", "900°"})
            QVERIFY2(!steeringButton(dialog, text)->isEnabled(), text);
        QVERIFY(steeringButton(dialog, "240°")->isEnabled() && steeringButton(dialog, "Full wheel")->isEnabled());
        wheel->slider()->setValue(900);
        QVERIFY(steeringButton(dialog, "540°")->isChecked());
    }

    // Settings loaded from outside pass through the dialog's controls. A throttle deadzone of
    // 0.057 comes back as 0.05, while the brake's 0.004 comes back unchanged.
    void loadingQuantisesThroughTheSliders()
    {
        CarRig rig;
        AxisSettings settings;
        settings.throttle.deadzone = 0.057f;
        settings.brake.deadzone = 0.004f;
        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(settings);
        QCOMPARE(dialog.axisSettings().throttle.deadzone, 0.05f);
        QCOMPARE(dialog.axisSettings().brake.deadzone, 0.004f);

        // Values the dialog wrote itself come back unchanged.
        for (int step = 0; step <= 100; ++step) {
            // Steps maxOutput through 0.00–1.00 by 0.01, and the curve exponent through 1.0–4.0 by
            // 0.1, since step % 31 runs 0..30. For example, step 45 gives maxOutput 0.45 and
            // exponent 1.0 + 14/10 = 2.4. Every pair must compare equal after a reload.
            settings.clutch.maxOutput = step / 100.0f;
            settings.clutch.curveExponent = 1.0f + (step % 31) / 10.0f;
            dialog.setAxisSettings(settings);
            QCOMPARE(dialog.axisSettings().clutch.maxOutput, settings.clutch.maxOutput);
            QCOMPARE(dialog.axisSettings().clutch.curveExponent, settings.clutch.curveExponent);
        }
    }

    // The Steering page has the steering angle group but no deadzone label; the Throttle page is
    // the other way round.
    void responsePages()
    {
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(rig.controller->axisSettings());
        QWidget *steering = axisPage(dialog, "Steering");
        QWidget *throttle = axisPage(dialog, "Throttle");
        const auto texts = [](QWidget *page) {
            QStringList all;
            for (QLabel *label : page->findChildren<QLabel *>())
                all << label->text();
            return all;
        };
        QVERIFY(!texts(steering).contains("Deadzone:"));
        QVERIFY(texts(throttle).contains("Deadzone:"));
        QVERIFY(group(steering, "Steering angle") && !group(throttle, "Steering angle"));

        // The curve combo's first entry leaves the exponent slider disabled, and entry 1 enables
        // it. The change reaches only the dialog's copy: the controller's curve stays 0.
        auto *curve = group(throttle, "Settings")->findChild<QComboBox *>();
        QSlider *exponent = group(throttle, "Settings")->findChildren<QSlider *>().last();
        QVERIFY(!exponent->isEnabled());
        curve->setCurrentIndex(1);
        QVERIFY(exponent->isEnabled());
        QCOMPARE(dialog.axisSettings().throttle.curve, 1);
        QCOMPARE(rig.controller->axisSettings().throttle.curve, 0);

        // The Set Min button stays disabled until the calibration box is ticked. Clicking it with
        // the released throttle (raw -1) stores -1.0 as inputMin and shows "-1.000".
        auto *calibrate = group(throttle, "Input Calibration")->findChild<QCheckBox *>();
        QPushButton *setMin = group(throttle, "Input Calibration")->findChildren<QPushButton *>().first();
        QVERIFY(!setMin->isEnabled());
        calibrate->setChecked(true);
        QVERIFY(setMin->isEnabled());
        setMin->click();
        QCOMPARE(dialog.axisSettings().throttle.inputMin, -1.0f);
        QCOMPARE(group(throttle, "Input Calibration")->findChildren<QLabel *>().at(1)->text(), QString("-1.000"));
    }

    // Axis 0 is steering, 1 throttle and 2 brake, matching settings.axis() and the controller's
    // getters. deadzone and maxOutput are percentages and are divided by 100.
    void previewShapesLikeTheTransmitLoop_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<float>("reading");
        QTest::addColumn<int>("curve");
        QTest::addColumn<int>("deadzone");
        QTest::addColumn<int>("maxOutput");
        QTest::newRow("released throttle") << 1 << -1.0f << 0 << 0 << 100;
        QTest::newRow("half throttle, exponential") << 1 << 0.0f << 1 << 10 << 80;
        QTest::newRow("brake, logarithmic") << 2 << 0.5f << 2 << 5 << 100;
        QTest::newRow("steering right") << 0 << 0.5f << 0 << 0 << 100;
    }

    // Steering moves the wheel's axis 0; the pedal rows move pedals axis 1 or 2. The expected
    // output comes from the controller's static processAxis, applied to the dialog's own config of
    // the same axis.
    void previewShapesLikeTheTransmitLoop()
    {
        QFETCH(int, axis);
        QFETCH(float, reading);
        QFETCH(int, curve);
        QFETCH(int, deadzone);
        QFETCH(int, maxOutput);
        CarRig rig;
        (axis == 0 ? rig.wheel : rig.pedals)->setAxis(axis == 2 ? 2 : axis == 1 ? 1 : 0, reading);
        rig.pollAll();
        AxisSettings settings;
        AxisConfig &config = *settings.axis(axis);
        config.curve = curve;
        config.deadzone = deadzone / 100.0f;
        config.maxOutput = maxOutput / 100.0f;
        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(settings);
        // Called directly so the preview takes the readings polled above at once.
        dialog.onInputUpdated();

        const float r = axis == 0 ? rig.controller->steering() : axis == 1 ? rig.controller->throttle() : rig.controller->brake();
        const float s = corvane::CorvaneController::processAxis(*dialog.axisSettings().axis(axis), r, axis == 0);
        const QString name = settings.axis(axis)->name;
        const Preview shown = preview(dialog, name);
        // The preview prints three decimals, and the output bar is the output × 1000 truncated to
        // int; for example 0.5 gives 500. Steering's bar starts at -1000 because it is signed,
        // while pedal bars start at 0.
        QCOMPARE(shown.raw, QString::number(r, 'f', 3));
        QCOMPARE(shown.output, QString::number(s, 'f', 3));
        QCOMPARE(shown.outputBar, int(s * 1000.0f));
        QCOMPARE(shown.barMinimum, axis == 0 ? -1000 : 0);
        // A released pedal reads -1.000, but its raw bar sits at 0, the bottom of the pedal range.
        if (reading == -1.0f && axis != 0) {
            QCOMPARE(shown.raw, QString("-1.000"));
            QCOMPARE(shown.rawBar, 0);
        }
    }

    // The dialog opens on the pedals tab (index 1). Picking the preset writes the profile at once:
    // a custom mapping with throttle and brake both on channel 4, and clutch at -1, which shows as
    // "Unknown".
    void combinedPedalsPresetIsStoredAtOnce()
    {
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        QCOMPARE(deviceTabs(dialog)->currentIndex(), 1);
        QComboBox *presets = presetList(dialog);
        presets->setCurrentIndex(presets->findData("Logitech (PS3/PS4)"));
        // findChild with an empty name matches any checkbox, so this only checks that the mapping
        // page has been built.
        QVERIFY(dialog.findChild<QCheckBox *>(QString())); // the page exists
        bool combinedChecked = false;
        for (QCheckBox *box : dialog.findChildren<QCheckBox *>())
            combinedChecked = combinedChecked || (box->text() == "Throttle and brake share a single axis" && box->isChecked());
        QVERIFY(combinedChecked);
        QCOMPARE(row(dialog, "Throttle").badge->text(), QString("lY"));
        QCOMPARE(row(dialog, "Brake").badge->text(), QString("lY"));
        QCOMPARE(row(dialog, "Clutch").badge->text(), QString("Unknown"));
        const DeviceConnection stored = rig.controller->profileManager()->deviceConnections().pedals;
        QVERIFY(stored.hasCustomAxisMapping);
        QVERIFY(stored.axisMapping.combinedPedals);
        QCOMPARE(stored.axisMapping.map, (std::array<int, 4>{{0, 4, 4, -1}}));
        QCOMPARE(stored.axisMapping.presetName, QString("Logitech (PS3/PS4)"));

        // Editing any row turns the preset to "Custom" and writes the device's mapping. In that
        // mapping inverted[3] is the clutch, and combinedPedals stays as ticked.
        row(dialog, "Clutch").invert->setChecked(true);
        QCOMPARE(presets->currentData().toString(), QString("Custom"));
        const AxisMapping edited = rig.controller->pedals()->axisMapping();
        QVERIFY(edited.inverted[3]);
        QVERIFY(edited.combinedPedals); // the box is still ticked
        QCOMPARE(edited.presetName, QString("Custom"));
    }

    // Every preset entry except the last one, when selected, must write its own item data as the
    // pedals' presetName.
    void everyPresetNameGivesItsOwnMapping()
    {
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        QComboBox *presets = presetList(dialog);
        for (int i = 0; i < presets->count() - 1; ++i) {
            presets->setCurrentIndex(i);
            QCOMPARE(rig.controller->pedals()->axisMapping().presetName, presets->itemData(i).toString());
        }
    }

    // Detection for throttle (1): while listening, the badge reads "Listening…" and Detect is
    // disabled. Axis 5 moves 0.5 and axis 6 moves 0.9, so the larger travel wins and throttle maps
    // to 6. That result is shown as "Slider0" and stored in the device and the profile, the preset
    // becomes "Custom", and no pop-up appears.
    void axisDetectionTakesTheLargerTravel()
    {
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        TransmitRig::wake(rig.pedals, rig.controller->pedals());
        ostratest::ModalAnswerer answer;
        answer.press("OK");
        dialog.onDetectAxis(1);
        QCOMPARE(row(dialog, "Throttle").badge->text(), QString("Listening…"));
        QVERIFY(!row(dialog, "Throttle").detect->isEnabled());
        rig.pedals->setAxis(5, 0.5f);
        rig.pedals->setAxis(6, 0.9f);
        rig.pollAll();
        // Ends before the dialog's own sampling has come round: the last readings count.
        dialog.onDetectAxisTimeout(1);
        QCOMPARE(answer.records().size(), 0);
        QCOMPARE(row(dialog, "Throttle").badge->text(), QString("Slider0"));
        QCOMPARE(row(dialog, "Throttle").detect->text(), QString("Detected!"));
        QCOMPARE(rig.controller->pedals()->axisMapping().map[1], 6);
        QCOMPARE(rig.controller->profileManager()->deviceConnections().pedals.axisMapping.map[1], 6);
        QCOMPARE(presetList(dialog)->currentData().toString(), QString("Custom"));
    }

    // The device's readings lie on a raw grid that never makes a travel of exactly 0.3: the
    // largest travel up to 0.3 is too little, the next raw step above it is enough.
    void travelMustExceedTheThreshold()
    {
        // Walks raw values up from the centre and keeps the last one at which axis 5 still reads
        // at most 0.3. By construction, last + 1 is the first raw value that reads more than 0.3.
        CarRig rig;
        corvane::InputDevice *device = rig.controller->pedals();
        TransmitRig::wake(rig.pedals, device);
        const int centre = 32768; // inside the device's own dead zone: reads 0
        int last = centre;
        for (int raw = centre; raw < 65536; ++raw) {
            rig.pedals->setAxisRaw(5, raw);
            device->poll();
            if (device->axis(5) > 0.3f)
                break;
            last = raw;
        }
        AxisConfigDialog dialog(rig.controller.get());
        const QString before = row(dialog, "Brake").badge->text();
        ostratest::ModalAnswerer answer;
        answer.press("OK");
        // Each round resets the axis to centre (reading 0) before detecting, so the travel is
        // measured from 0. Ending at last gives the "No Movement Detected" pop-up, and brake keeps
        // map 2 and its old badge. Ending at last + 1 maps brake to 5 ("lZ") without a second
        // pop-up.
        for (int end : {last, last + 1}) {
            rig.pedals->setAxisRaw(5, centre);
            device->poll();
            QCOMPARE(device->axis(5), 0.0f);
            dialog.onDetectAxis(2);
            rig.pedals->setAxisRaw(5, end);
            device->poll();
            dialog.onDetectAxisTimeout(2);
            if (end == last) {
                QVERIFY(device->axis(5) <= 0.3f);
                QCOMPARE(answer.records().size(), 1);
                QCOMPARE(answer.records().at(0).title, QString("No Movement Detected"));
                QCOMPARE(row(dialog, "Brake").badge->text(), before);
                QCOMPARE(row(dialog, "Brake").detect->text(), QString("Detect"));
                QVERIFY(row(dialog, "Brake").detect->isEnabled());
                QCOMPARE(device->axisMapping().map[2], 2);
            } else {
                QCOMPARE(answer.records().size(), 1);
                QCOMPARE(row(dialog, "Brake").badge->text(), QString("lZ"));
                QCOMPARE(device->axisMapping().map[2], 5);
            }
        }
    }

    // Without a wheel base connected, the wheel tab still shows the default badges lX, lRx, lRy
    // and lRz, and the preset combo is disabled there.
    void withoutAWheelBaseTheRowsShowTheDefaults()
    {
        CarRig rig(false);
        AxisConfigDialog dialog(rig.controller.get());
        presetList(dialog)->setCurrentIndex(presetList(dialog)->findData("Logitech"));
        deviceTabs(dialog)->setCurrentIndex(0);
        QCOMPARE(row(dialog, "Steering").badge->text(), QString("lX"));
        QCOMPARE(row(dialog, "Throttle").badge->text(), QString("lRx"));
        QCOMPARE(row(dialog, "Brake").badge->text(), QString("lRy"));
        QCOMPARE(row(dialog, "Clutch").badge->text(), QString("lRz"));
        QVERIFY(!presetList(dialog)->isEnabled());
    }

    // escMode 0 rows use escNeutral 1000 and escFullForward 1900 as set below. Their 50 and 100
    // texts equal the channel values the running car sends at a 50% cap and at full throttle in
    // perGearLimitSwitchActsAtOnce.
    void gearCapsShowTheirChannelValue_data()
    {
        QTest::addColumn<int>("escMode");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("standard 50") << 0 << 50 << "1401";
        QTest::newRow("standard 100") << 0 << 100 << "1811";
        QTest::newRow("standard 0") << 0 << 0 << "992";
        QTest::newRow("custom 33") << 2 << 33 << "1297";
    }

    void gearCapsShowTheirChannelValue()
    {
        QFETCH(int, escMode);
        QFETCH(int, percent);
        QFETCH(QString, shown);
        CarRig rig;
        AxisSettings settings = rig.controller->axisSettings();
        settings.escMode = escMode;
        settings.escNeutral = 1000;
        settings.escFullForward = 1900;
        settings.gearThrottleLimitPercent[0] = 70;
        QVERIFY(rig.controller->setAxisSettings(settings));
        AxisConfigDialog dialog(rig.controller.get());
        deviceTabs(dialog)->setCurrentIndex(2);
        const Row gear = row(dialog, "Gear 1");
        // With per-gear limits off, the cap is disabled but still shows the stored 70. Setting a
        // value writes the controller's settings and the dialog's copy at once, and updates the
        // channel label.
        QVERIFY(!gear.cap->isEnabled());
        QCOMPARE(gear.cap->value(), 70);
        gear.cap->setValue(percent);
        QCOMPARE(gear.crsf->text(), shown);
        QCOMPARE(rig.controller->axisSettings().gearThrottleLimitPercent[0], percent);
        QCOMPARE(dialog.axisSettings().gearThrottleLimitPercent[0], percent);
    }

    // The switch acts on the controller at once, whatever becomes of the dialog, and leaves a
    // running car running: the next frame carries the gear's cap.
    void perGearLimitSwitchActsAtOnce()
    {
        // Gear 1 at full throttle first sends 1811 on channel 1. After the switch, the same pedal
        // sends 1401, which is the 50% cap.
        TransmitRig rig;
        AxisSettings settings = TransmitRig::plainSettings();
        settings.gearThrottleLimitPercent[0] = 50;
        QVERIFY(rig.startCar(settings, true));
        rig.setButton(rig.shifter, 0, true);
        QCOMPARE(rig.controller->currentGear(), 1);
        rig.pedals->setAxis(1, 1.0f);
        rig.tick(2);
        QVERIFY(rig.tx.waitFor([&] { return rig.tx.lastChannels()[1] == 1811; }));

        AxisConfigDialog dialog(rig.controller.get());
        deviceTabs(dialog)->setCurrentIndex(2);
        QCheckBox *limits = ostratest::withText<QCheckBox>(&dialog, "Enable Per-Gear Throttle Limits");
        QVERIFY(limits);
        QVERIFY(!limits->isChecked());
        QVERIFY(!row(dialog, "Gear 1").cap->isEnabled());
        limits->click();
        QVERIFY(rig.controller->axisSettings().gearThrottleLimitEnabled);
        QVERIFY(row(dialog, "Gear 1").cap->isEnabled());
        QVERIFY(rig.controller->isRunning());
        rig.tick(2);
        QVERIFY(rig.tx.waitFor([&] { return rig.tx.lastChannels()[1] == 1401; }));

        // Rejecting the dialog does not undo the switch: it stays enabled, and the next tick still
        // sends the capped value.
        dialog.reject();
        QVERIFY(rig.controller->axisSettings().gearThrottleLimitEnabled);
        rig.tick();
        QCOMPARE(rig.ch(1), 1401);
    }

    // With two buttons held, the lower number wins (5 of 9 and 5). With none held, a "No Button
    // Detected" pop-up appears and the mapping keeps its value of 1.
    void gearDetection_data()
    {
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one button") << QList<int>{3} << "Button 3";
        QTest::newRow("two buttons") << QList<int>{9, 5} << "Button 5";
        QTest::newRow("none") << QList<int>{} << "Button 1";
    }

    // Detection index n belongs to the row "Gear n-1", so index 3 is Gear 2 and index 2 in the
    // next test is Gear 1.
    void gearDetection()
    {
        QFETCH(QList<int>, held);
        QFETCH(QString, shown);
        CarRig rig;
        rig.hold(rig.shifter, held);
        AxisConfigDialog dialog(rig.controller.get());
        deviceTabs(dialog)->setCurrentIndex(2);
        ostratest::ModalAnswerer answer;
        answer.press("OK");
        dialog.onDetectShifterGear(3);
        QCOMPARE(row(dialog, "Gear 2").detect->text(), QString("Press gear..."));
        dialog.onDetectShifterGearTimeout(3);
        QCOMPARE(row(dialog, "Gear 2").badge->text(), shown);
        QVERIFY(row(dialog, "Gear 2").detect->isEnabled());
        if (held.isEmpty()) {
            QCOMPARE(answer.records().at(0).title, QString("No Button Detected"));
            QCOMPARE(rig.controller->shifterMapping()[3], 1);
        } else {
            QCOMPARE(answer.records().size(), 0);
            QCOMPARE(row(dialog, "Gear 2").detect->text(), QString("Detected!"));
            QCOMPARE(rig.controller->shifterMapping()[3], std::min(held.at(0), held.last()));
        }
    }

    // Starting a gear detection ends the pending throttle detection. The row returns to "Detect"
    // and its badge "lRx", loses the listening style colour and property, and a late axis timeout
    // shows no pop-up.
    void startingOneDetectionEndsTheOther()
    {
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        ostratest::ModalAnswerer answer;
        dialog.onDetectAxis(1);
        dialog.onDetectShifterGear(2);
        const Row throttle = row(dialog, "Throttle");
        QCOMPARE(throttle.detect->text(), QString("Detect"));
        QVERIFY(throttle.detect->isEnabled());
        QCOMPARE(throttle.badge->text(), QString("lRx"));
        QVERIFY(!throttle.badge->styleSheet().contains("#FDF1DC"));
        QVERIFY(!throttle.frame->property("listening").toBool());
        dialog.onDetectAxisTimeout(1);
        QCOMPARE(answer.records().size(), 0);

        // And the other way round: the gear waiting for a press lets go.
        dialog.onDetectAxis(2);
        // Brake detection (2) releases Gear 1. Gear 1's late timeout neither pops up nor disturbs
        // the brake, which stays "Listening…".
        const Row gear = row(dialog, "Gear 1");
        QCOMPARE(gear.detect->text(), QString("Detect"));
        QVERIFY(gear.detect->isEnabled());
        dialog.onDetectShifterGearTimeout(2);
        QCOMPARE(answer.records().size(), 0);
        QCOMPARE(row(dialog, "Brake").badge->text(), QString("Listening…"));
    }

    // Saves a "Drift" preset holding the logarithmic throttle curve (2) and a 360° angle, then
    // resets the controller to plain settings, so only the Load click can bring them back.
    void aLoadedPresetReloadsThePages()
    {
        CarRig rig;
        AxisSettings settings = rig.controller->axisSettings();
        settings.throttle.curve = 2;
        settings.steeringAngleDeg = 360;
        QVERIFY(rig.controller->setAxisSettings(settings));
        rig.controller->profileManager()->saveUserPreset("controls", "Drift", rig.controller->saveControlsPreset("controls"));
        QVERIFY(rig.controller->setAxisSettings(TransmitRig::plainSettings()));

        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(rig.controller->axisSettings());
        QCOMPARE(dialog.axisSettings().throttle.curve, 0);
        // Clicks every button labelled "Load". Afterwards the curve combo reads "Logarithmic" and
        // the summary halves 360 to 180 each way.
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            if (b->text() == "Load")
                b->click();
        }
        QCOMPARE(dialog.axisSettings().throttle.curve, 2);
        QCOMPARE(group(axisPage(dialog, "Throttle"), "Settings")->findChild<QComboBox *>()->currentText(),
                 QString("Logarithmic"));
        QCOMPARE(steeringSummary(dialog), QString("Full lock at 180° each way (360° lock-to-lock)"));
    }

    // Reset changes only the dialog's copy, so the controller keeps curve 2. Curve, deadzone,
    // inversion and names return to defaults, while wheel rotation 1080 and steering angle 540 are
    // kept.
    void resetToDefaultsKeepsTheSteeringAngle()
    {
        CarRig rig;
        AxisSettings settings = rig.controller->axisSettings();
        settings.throttle.curve = 2;
        settings.brake.deadzone = 0.2f;
        settings.steering.inverted = true;
        settings.wheelRotationDeg = 1080;
        settings.steeringAngleDeg = 540;
        QVERIFY(rig.controller->setAxisSettings(settings));
        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(rig.controller->axisSettings());
        dialog.onResetToDefaults();
        QCOMPARE(rig.controller->axisSettings().throttle.curve, 2);
        const AxisSettings reset = dialog.axisSettings();
        QCOMPARE(reset.throttle.curve, 0);
        QCOMPARE(reset.brake.deadzone, 0.0f);
        QVERIFY(!reset.steering.inverted);
        QCOMPARE(reset.throttle.name, QString("Throttle"));
        QCOMPARE(reset.wheelRotationDeg, 1080);
        QCOMPARE(reset.steeringAngleDeg, 540);
    }

    void laterPages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("device");
        QTest::newRow("calibration") << 1 << 1;
        QTest::newRow("shifter") << 0 << 2;
    }

    // What is not on screen at opening is built after it, one part per pass, or at once when
    // turned to, from what was loaded before; Tab from the page chooser goes into the page.
    void laterPages()
    {
        // Before the dialog is shown, no group box or per-gear checkbox exists yet; loaded
        // settings must still reach these pages once they are built.
        QFETCH(int, page);
        QFETCH(int, device);
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        AxisSettings settings = rig.controller->axisSettings();
        settings.throttle.deadzone = 0.2f;
        settings.throttle.inverted = true;
        dialog.setAxisSettings(settings);
        QVERIFY(dialog.findChildren<QGroupBox *>().isEmpty());
        QVERIFY(!ostratest::withText<QCheckBox>(&dialog, "Enable Per-Gear Throttle Limits"));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *chooser = dialog.findChild<ostra::Segmented *>();
        chooser->setCurrentIndex(page);
        deviceTabs(dialog)->setCurrentIndex(device);
        // The Calibration page is built with the loaded values: the invert box is ticked and the
        // deadzone slider reads 0.2 × 100 = 20.
        if (page == 1) {
            QWidget *throttle = axisPage(dialog, "Throttle");
            QVERIFY(group(throttle, "Settings")->findChild<QCheckBox *>()->isChecked());
            QCOMPARE(group(throttle, "Settings")->findChildren<QSlider *>().first()->value(), 20);
        } else {
            QVERIFY(row(dialog, "Gear 1").cap);
        }
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Tab);
        auto *pages = chooser->parentWidget()->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(pages->currentWidget()->isAncestorOf(QApplication::focusWidget()));
        // Three response groups on each axis's page and the steering angle.
        QTRY_COMPARE(dialog.findChildren<QGroupBox *>().size(), 13);
        // 13 = four axis pages × three groups + the steering angle group. QTRY waits for the later
        // passes to finish, and the loaded deadzone must survive them unchanged.
        QVERIFY(ostratest::withText<QCheckBox>(&dialog, "Enable Per-Gear Throttle Limits"));
        QCOMPARE(dialog.axisSettings().throttle.deadzone, 0.2f);
    }

    void render_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("tab");
        QTest::newRow("mapping-wheelbase") << 0 << 0;
        QTest::newRow("mapping-pedals") << 0 << 1;
        QTest::newRow("mapping-shifter") << 0 << 2;
        QTest::newRow("calibration-steering") << 1 << 0;
        QTest::newRow("calibration-throttle") << 1 << 1;
        QTest::newRow("calibration-brake") << 1 << 2;
        QTest::newRow("calibration-clutch") << 1 << 3;
    }

    // The throttle and wheel are offset so the previews show non-zero values, and a "Street"
    // preset is saved so the presets list has an entry in the picture.
    void render()
    {
        QFETCH(int, page);
        QFETCH(int, tab);
        CarRig rig;
        rig.pedals->setAxis(1, 0.2f);
        rig.wheel->setAxis(0, 0.3f);
        rig.pollAll();
        rig.controller->profileManager()->saveUserPreset("controls", "Street", QJsonObject());
        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(rig.controller->axisSettings());
        dialog.findChild<ostra::Segmented *>()->setCurrentIndex(page);
        if (page == 0) {
            deviceTabs(dialog)->setCurrentIndex(tab);
        } else {
            // A QTabWidget's pages sit in its internal stacked widget, so the tab widget is the
            // Steering page's grandparent.
            auto *axes = qobject_cast<QTabWidget *>(axisPage(dialog, "Steering")->parentWidget()->parentWidget());
            axes->setCurrentIndex(tab);
        }
        dialog.onInputUpdated();
        dialog.resize(680, 800);
        QVERIFY(saveWidgetPicture(&dialog, QStringLiteral("axisconfig-%1").arg(QTest::currentDataTag())));
        // The whole page as it scrolls past.
        QScrollArea *shown = nullptr;
        // Keeps the last visible scroll area in findChildren order: the page on screen, whose
        // content widget is grabbed whole.
        for (QScrollArea *scroll : dialog.findChildren<QScrollArea *>())
            shown = scroll->isVisible() ? scroll : shown;
        QVERIFY(shown);
        QVERIFY(shown->widget()->grab().toImage().save(dialogPicture(QStringLiteral("axisconfig-%1-page").arg(QTest::currentDataTag()))));
    }

    // On a laptop's screen the dialog's card scrolls the calibration page whole: no scroll area
    // inside it shows a scroll bar of its own.
    void calibrationScrollsOnce()
    {
        // A 1366×768 parent stands in for a laptop screen. Each visible scroll area that shows a
        // vertical bar is counted, and none of its ancestor scroll areas may show one too.
        CarRig rig;
        QWidget parent;
        parent.resize(1366, 768);
        parent.show();
        AxisConfigDialog dialog(rig.controller.get(), &parent);
        dialog.setAxisSettings(rig.controller->axisSettings());
        dialog.findChild<ostra::Segmented *>()->setCurrentIndex(1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        int scrolling = 0;
        for (QAbstractScrollArea *area : dialog.findChildren<QAbstractScrollArea *>()) {
            if (!area->isVisible() || !area->verticalScrollBar()->isVisible())
                continue;
            ++scrolling;
            for (QWidget *w = area->parentWidget(); w; w = w->parentWidget()) {
                auto *outer = qobject_cast<QAbstractScrollArea *>(w);
                QVERIFY2(!outer || !outer->verticalScrollBar()->isVisible(), qPrintable(area->metaObject()->className()));
            }
        }
        QVERIFY(scrolling <= 1);
    }

    // The mapping page's rows end where the presets end, and the presets follow the mapping
    // rows without a gap: the free height of a tall dialog goes under them.
    void mappingLinesUpWithPresets()
    {
        // Compares right edges in dialog coordinates. The reset button, the first row frame beside
        // the hint and the presets panel must all end at the same x, and the presets label may
        // start at most 64 px below the hint's bottom.
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        dialog.setAxisSettings(rig.controller->axisSettings());
        deviceTabs(dialog)->setCurrentIndex(0);
        dialog.resize(680, 800);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        const auto right = [&dialog](const QWidget *widget) {
            return widget->mapTo(&dialog, QPoint(widget->width(), 0)).x();
        };
        const QPushButton *reset = nullptr;
        for (const QPushButton *button : dialog.findChildren<QPushButton *>())
            reset = button->text() == QLatin1String("Reset to preset") ? button : reset;
        QVERIFY(reset);
        const QLabel *hint = nullptr;
        const QLabel *presets = nullptr;
        for (const QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1String("Press Detect")))
                hint = label;
            if (label->text() == QLatin1String("Controls presets"))
                presets = label;
        }
        QVERIFY(hint && presets);
        const QWidget *steeringRow = hint->parentWidget()->findChild<QFrame *>();
        const QWidget *presetsPanel = presets->parentWidget();
        QCOMPARE(right(reset), right(presetsPanel));
        QCOMPARE(right(steeringRow), right(presetsPanel));
        const int gap = presets->mapTo(&dialog, QPoint(0, 0)).y() - hint->mapTo(&dialog, QPoint(0, hint->height())).y();
        QVERIFY2(gap <= 64, qPrintable(QString::number(gap)));
    }

    void tabGoesAround_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("forward");
        QTest::newRow("mapping, Tab") << 0 << true;
        QTest::newRow("mapping, Shift+Tab") << 0 << false;
        QTest::newRow("calibration, Tab") << 1 << true;
        QTest::newRow("calibration, Shift+Tab") << 1 << false;
    }

    // Tab and Shift+Tab go from the first control through the shown page to Apply, and on round
    // to the first control again.
    void tabGoesAround()
    {
        // Presses Tab (or Shift+Tab) up to 300 times until focus returns to the widget that had it
        // on opening. Apply must gain focus somewhere on the way round.
        QFETCH(int, page);
        QFETCH(bool, forward);
        CarRig rig;
        AxisConfigDialog dialog(rig.controller.get());
        dialog.findChild<ostra::Segmented *>()->setCurrentIndex(page);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first);
        auto *apply = ostratest::withText<QPushButton>(&dialog, QStringLiteral("Apply"));
        bool applyReached = false;
        int presses = 0;
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            applyReached = applyReached || apply->hasFocus();
        } while (!first->hasFocus() && ++presses < 300);
        QVERIFY(applyReached);
        QVERIFY2(first->hasFocus(), qPrintable(QApplication::focusWidget()->metaObject()->className()));
    }

    // In the light run this repeats render in the dark theme; a dark run passes at once.
    void renderDarkToo() { QVERIFY(renderDarkTwin({"render"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestAxisConfigDialog)
#include "tst_axisconfigdialog.moc"
