/*
 * Drives the helicopter configuration dialog through Qt Test. Each case builds a TransmitRig whose
 * virtual joystick, lever and pedals feed the dialog's controller, then loads a config with
 * setConfig. Tests move device axes with setAxis and call onPollTick themselves, so each reading
 * they check follows an explicit tick. Widgets are reached as a user would reach them: the helpers
 * turn to a tab, take a function's group box by position and read the value label beside a
 * control. Results are checked both on screen and through config(), and two cases save pictures of
 * the dialog.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "heli/helicopterconfigdialog.h"
#include "helirender.h"
#include "support/testenvironment.h"
#include "support/transmitrig.h"
#include "ostraui/unsavededits.h"
#include "support/widgets/modalanswerer.h"
#include "support/widgets/widgetlookup.h"

#include <cmath>

using corvane::HelicopterConfigDialog;
using ostratest::TransmitRig;

namespace {

// The group box of a function on one tab (0 mapping, 1 calibration), turned to as a user does.
QGroupBox *group(HelicopterConfigDialog &dialog, int tab, int function)
{
    // Setting the current tab matters, because turning to the Calibration tab is what builds its
    // blocks at once (see calibrationTabFollowsOpening); without it the group boxes may not exist
    // yet.
    auto *tabs = dialog.findChild<QTabWidget *>();
    tabs->setCurrentIndex(tab);
    // Each page sits inside a QScrollArea. Only direct children of the scrolled widget are
    // counted, so the index follows the page's order: in these tests 0 is roll, 1 pitch, 2
    // throttle and 3 rudder.
    QWidget *page = qobject_cast<QScrollArea *>(tabs->widget(tab))->widget();
    return page->findChildren<QGroupBox *>(QString(), Qt::FindDirectChildrenOnly).at(function);
}

// Returns null when no button under parent has that text, which setMinWithThrottleDisconnected
// relies on.
QPushButton *buttonIn(QWidget *parent, const QString &text) { return ostratest::withText<QPushButton>(parent, text); }

// The value label right of a widget in its group's grid.
QLabel *labelAfter(QWidget *widget)
{
    // Precondition: the widget's parent is laid out by a QGridLayout.
    auto *grid = static_cast<QGridLayout *>(widget->parentWidget()->layout());
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    // The label is in the cell just past the widget's span. For example, a button at column 1
    // spanning one column has its label at column 2.
    return qobject_cast<QLabel *>(grid->itemAtPosition(row, column + columnSpan)->widget());
}

} // namespace

class TestHelicopterConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any case, so every dialog built below uses the application theme.
    void initTestCase() { ostra::installTheme(*qApp); }

    // Spans are the full travel of axes 3 and 5, counted from zero, while the combo box names axes
    // from one, so axis 3 shows as "Axis 4". When no sweep passes 0.4, roll keeps its default Axis
    // 1, and ties go to the lower axis.
    void detectPicksTheAxisMovedMost_data()
    {
        QTest::addColumn<float>("span3");
        QTest::addColumn<float>("span5");
        QTest::addColumn<QString>("selected");
        QTest::newRow("axis 3 sweeps 1.2, axis 5 0.3") << 1.2f << 0.3f << "Axis 4";
        QTest::newRow("no span above 0.4 keeps the choice") << 0.3f << 0.35f << "Axis 1";
        QTest::newRow("equal spans pick the lower index") << 0.8f << 0.8f << "Axis 4";
        QTest::newRow("axis 5 sweeps most") << 0.5f << 1.6f << "Axis 6";
    }

    void detectPicksTheAxisMovedMost()
    {
        QFETCH(float, span3);
        QFETCH(float, span5);
        QFETCH(QString, selected);
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(rig.controller->helicopterConfig());
        QComboBox *roll = group(dialog, 0, 0)->findChild<QComboBox *>();
        QCOMPARE(roll->currentText(), QString("Axis 1"));
        // Starts detection for roll; each tick below feeds it one sample of every axis.
        dialog.onDetectAxis(HelicopterConfigDialog::Roll);
        QLabel *deviceLabel = group(dialog, 0, 0)->findChild<QLabel *>();
        for (int tick = 0; tick < 90; ++tick) {
            // Out and back across the span, once.
            const float phase = tick < 45 ? tick / 44.0f : (89 - tick) / 44.0f;
            rig.joystick->setAxis(3, -span3 / 2 + span3 * phase);
            rig.joystick->setAxis(5, -span5 / 2 + span5 * phase);
            // At tick 10 detection is still running and the label shows the prompt; after the last
            // tick the label names the device again.
            dialog.onPollTick();
            if (tick == 10)
                QCOMPARE(deviceLabel->text(), QString("Detecting\u2026 sweep this control through its full range"));
        }
        QCOMPARE(roll->currentText(), selected);
        // The stored axis is the chosen entry's data, so the config and the combo box must agree.
        QCOMPARE(dialog.config().inputs.joystick.xAxis, roll->currentData().toInt());
        QCOMPARE(deviceLabel->text(), QString("Joystick: Virtual Flight Stick"));
    }

    void setMinWithThrottleDisconnected()
    {
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter(false, false));
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(rig.controller->helicopterConfig());
        QPushButton *setMin = buttonIn(group(dialog, 1, 2), "Set Min");
        // The throttle calibration offers only Set Min and Set Max, with no center point.
        QVERIFY(!buttonIn(group(dialog, 1, 2), "Set Center"));
        // Before any point is set, the value label shows an em dash.
        QCOMPARE(labelAfter(setMin)->text(), QString("\u2014"));
        QCOMPARE(ostratest::shortDashes(&dialog), QStringList());
        // Set Min stores 0.0 and still turns calibration on; the value is then shown with two
        // decimals in a fixed-pitch font.
        setMin->click();
        const AxisConfig throttle = dialog.config().calibration.throttle;
        QCOMPARE(throttle.inputMin, 0.0f);
        QVERIFY(throttle.useCalibration);
        QCOMPARE(labelAfter(setMin)->text(), QString("0.00"));
        QVERIFY(QFontInfo(labelAfter(setMin)->font()).fixedPitch());
    }

    void setPointsFromTheLiveInput()
    {
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        // Roll is put at full negative before the dialog exists. The first tick reads it, so the
        // roll bar shows 0.
        rig.joystick->setAxis(0, -1.0f);
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(rig.controller->helicopterConfig());
        dialog.onPollTick();
        QCOMPARE(group(dialog, 1, 0)->findChild<QProgressBar *>()->value(), 0);
        QPushButton *setMax = buttonIn(group(dialog, 1, 0), "Set Max");
        // Set Max takes whatever the input reads now, even -1, the bottom of travel; the order of
        // points is checked only when OK is pressed, as okRefusedWithoutTravel shows.
        setMax->click();
        QCOMPARE(dialog.config().calibration.roll.inputMax, -1.0f);
        QCOMPARE(labelAfter(setMax)->text(), QString("-1.00"));
    }

    // OK is refused while a calibration leaves its axis no travel, naming the axis, also when the
    // window closing over the dialog saves its edits. The stick at Set Min, Center, Max (NaN: not
    // pressed), on roll or the throttle.
    void okRefusedWithoutTravel_data()
    {
        const float none = std::nanf("");
        const QString minMax("%1: the minimum must be below the maximum. Move the control to each end and press Set "
                             "Min and Set Max again.");
        const QString center("%1: the center must lie between the minimum and the maximum. Let the control rest at "
                             "its center and press Set Center again.");
        QTest::addColumn<int>("function");
        QTest::addColumn<QList<float>>("points");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // Each list holds the stick position at Set Min, Set Center and Set Max, in that order. A
        // minimum and maximum both at 1 leave no travel.
        QTest::newRow("stick never moved") << 0 << QList<float>{1, 1, 1} << minMax.arg("Roll (Joystick X)");
        QTest::newRow("min and max swapped") << 0 << QList<float>{0.9f, 0, -0.9f} << minMax.arg("Roll (Joystick X)");
        // Here -0.9 to 0.9 has travel, but a center equal to the maximum is still refused, so the
        // center must lie strictly inside.
        QTest::newRow("center at an end") << 0 << QList<float>{-0.9f, 0.9f, 0.9f} << center.arg("Roll (Joystick X)");
        // Only Set Max is pressed, at 0, and the refusal concerns the center rather than the
        // minimum and maximum.
        QTest::newRow("only Set Max, stick centred") << 0 << QList<float>{none, none, 0} << center.arg("Roll (Joystick X)");
        QTest::newRow("full sweep") << 0 << QList<float>{-0.95f, 0.02f, 0.97f} << QString();
        // The throttle has no Set Center button, so its middle value is NaN and no click is made
        // for it.
        QTest::newRow("throttle never moved") << 2 << QList<float>{-1, none, -1} << minMax.arg("Throttle");
        // The throttle is accepted after Set Max alone at 0.5.
        QTest::newRow("throttle: only Set Max") << 2 << QList<float>{none, none, 0.5f} << QString();
    }

    void okRefusedWithoutTravel()
    {
        QFETCH(int, function);
        QFETCH(QList<float>, points);
        QFETCH(QString, refusal);
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        // Made on the heap and handed to execSetupDialog; the lambdas below reach it through the
        // pointer.
        auto *dialog = new HelicopterConfigDialog(rig.controller.get());
        dialog->setConfig(rig.controller->helicopterConfig());
        ostratest::ModalAnswerer answerer;
        bool saved = false;
        bool stillOpen = false;
        // A zero timer fires once execSetupDialog's event loop is running, so the clicks below
        // happen while the dialog is open.
        QTimer::singleShot(0, [&] {
            const char *const buttons[] = {"Set Min", "Set Center", "Set Max"};
            const bool throttle = function == HelicopterConfigDialog::Throttle;
            for (int i = 0; i < 3; ++i) {
                if (std::isnan(points.at(i)))
                    continue;
                (throttle ? rig.lever : rig.joystick)->setAxis(throttle ? 5 : 0, points.at(i));
                dialog->onPollTick();
                buttonIn(group(*dialog, 1, function), buttons[i])->click();
            }
            // Armed before saving, so a refusal box raised during the save is answered at once.
            answerer.press("OK"); // the refusal, not the dialog itself
            // Saving goes through the edits pending under the dialog, as a window closing over it
            // would; the callback records whether the save went through.
            ostra::UnsavedEdits::pendingUnder({dialog}).value(0)->save([&](bool ok) { saved = ok; });
            // A refused save leaves the dialog visible. It is then rejected so that the run
            // returns.
            stillOpen = dialog->isVisible();
            if (stillOpen)
                dialog->reject();
        });
        // Reports the stored record as written at once, so acceptance never waits on storage.
        const auto storedAtOnce = [](const ostra::UnsavedEdits::Stored &done) {
            if (done)
                done(true);
        };
        int result = -1;
        int tabAtClose = -1;
        // The first callback gives the record to store. The last receives the dialog's result and
        // notes which tab was current at close.
        ostra::execSetupDialog(dialog, [dialog] { return dialog->config().toJson(); }, storedAtOnce, [&, dialog](int r) {
            result = r;
            tabAtClose = dialog->findChild<QTabWidget *>()->currentIndex();
        });
        QCOMPARE(result == QDialog::Accepted, refusal.isEmpty());
        QCOMPARE(saved, refusal.isEmpty());
        QCOMPARE(stillOpen, !refusal.isEmpty());
        QCOMPARE(answerer.records().size(), refusal.isEmpty() ? 0 : 1);
        if (!refusal.isEmpty()) {
            QCOMPARE(answerer.records().first().title, QString("Calibration incomplete"));
            QCOMPARE(answerer.records().first().text, refusal);
            // The Calibration tab is still current when a refused dialog closes.
            QCOMPARE(tabAtClose, 1);
        }
    }

    void loadedSliders_data()
    {
        QTest::addColumn<float>("deadzone");
        QTest::addColumn<int>("curve");
        QTest::addColumn<float>("exponent");
        QTest::addColumn<int>("deadzoneSlider");
        QTest::addColumn<QString>("deadzoneText");
        QTest::addColumn<int>("sensitivitySlider");
        QTest::addColumn<QString>("sensitivityText");
        // A deadzone of 0.8 shows "80%" although the slider stops at 50, so the label follows the
        // config, not the slider. With curve 0, which is linear, the exponent of 2.0 is not
        // reflected and sensitivity reads 100, or "1.0x".
        QTest::newRow("deadzone 0.8 beyond the slider") << 0.8f << 0 << 2.0f << 50 << "80%" << 100 << "1.0x";
        // With the power curve on, an exponent of 2.5 puts the slider at 250, the exponent times
        // 100.
        QTest::newRow("power curve 2.5") << 0.1f << 1 << 2.5f << 10 << "10%" << 250 << "2.5x";
    }

    void loadedSliders()
    {
        QFETCH(float, deadzone);
        QFETCH(int, curve);
        QFETCH(float, exponent);
        QFETCH(int, deadzoneSlider);
        QFETCH(QString, deadzoneText);
        QFETCH(int, sensitivitySlider);
        QFETCH(QString, sensitivityText);
        TransmitRig rig;
        HelicopterConfig cfg;
        cfg.calibration.pitch.deadzone = deadzone;
        cfg.calibration.pitch.curve = curve;
        cfg.calibration.pitch.curveExponent = exponent;
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(cfg);
        const QList<QSlider *> sliders = group(dialog, 1, 1)->findChildren<QSlider *>();
        QCOMPARE(sliders.at(0)->value(), deadzoneSlider);
        QCOMPARE(labelAfter(sliders.at(0))->text(), deadzoneText);
        QCOMPARE(sliders.at(1)->value(), sensitivitySlider);
        QCOMPARE(labelAfter(sliders.at(1))->text(), sensitivityText);
        // Loading writes nothing back.
        QCOMPARE(dialog.config().calibration.pitch.deadzone, deadzone);
        // The exponent survives too, even in the row where the slider shows 100 instead of 2.0.
        QCOMPARE(dialog.config().calibration.pitch.curveExponent, exponent);
    }

    // At opening the Calibration tab waits; its blocks follow in later passes once the dialog
    // shows, or all at once as it is turned to, showing the record loaded before, with Tab
    // reaching OK after them.
    void calibrationTabFollowsOpening_data()
    {
        QTest::addColumn<bool>("turnedTo");
        QTest::newRow("passes after showing") << false;
        QTest::newRow("turned to") << true;
    }

    void calibrationTabFollowsOpening()
    {
        QFETCH(bool, turnedTo);
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        HelicopterConfig cfg = rig.controller->helicopterConfig();
        cfg.calibration.rudder.deadzone = 0.2f;
        cfg.calibration.rudder.useCalibration = true;
        cfg.calibration.rudder.inputMax = 0.75f;
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(cfg);
        // A tick before the dialog is shown must not trigger building.
        dialog.onPollTick();
        QCOMPARE(dialog.builtCalibrationBlocks(), 0);
        // An event pass before showing does not trigger building either.
        QCoreApplication::processEvents();
        QCOMPARE(dialog.builtCalibrationBlocks(), 0);
        auto *tabs = dialog.findChild<QTabWidget *>();
        dialog.show();
        if (turnedTo) {
            tabs->setCurrentIndex(1);
            // Turning to the tab builds all four blocks inside setCurrentIndex itself.
            QCOMPARE(dialog.builtCalibrationBlocks(), 4);
            // Shown with the tab, not a pass after it was painted.
            QVERIFY(group(dialog, 1, 3)->isVisible());
        } else {
            QCoreApplication::processEvents();
            // One pass after showing builds some blocks but not all, so building is spread over
            // several passes; QTRY_COMPARE then waits for the rest.
            QVERIFY(dialog.builtCalibrationBlocks() < 4);
            QTRY_COMPARE(dialog.builtCalibrationBlocks(), 4);
            // Building in later passes does not turn the dialog to the tab.
            QCOMPARE(tabs->currentIndex(), 0);
        }
        QGroupBox *rudder = group(dialog, 1, 3);
        QSlider *deadzone = rudder->findChildren<QSlider *>().at(0);
        // The loaded deadzone of 0.2 appears in a block built late, as slider 20 with the label
        // "20%".
        QCOMPARE(deadzone->value(), 20);
        QCOMPARE(labelAfter(deadzone)->text(), QString("20%"));
        QCOMPARE(labelAfter(buttonIn(rudder, "Set Max"))->text(), QString("0.75"));
        dialog.onPollTick();
        // A tick after building leaves the loaded deadzone in place.
        QCOMPARE(dialog.config().calibration.rudder.deadzone, 0.2f);
        // The buttons and the rudder's dead zone in the keyboard's order.
        QStringList order;
        // Walks the focus chain once round, from the dialog back to itself. It keeps only the
        // buttons Tab can reach, plus the rudder's deadzone slider.
        for (QWidget *w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain()) {
            if (w == deadzone)
                order.append(QStringLiteral("rudder deadzone"));
            else if (auto *button = qobject_cast<QPushButton *>(w); button && (w->focusPolicy() & Qt::TabFocus))
                order.append(button->text());
        }
        const qsizetype ok = order.indexOf(QStringLiteral("OK"));
        QVERIFY(ok > order.indexOf(QStringLiteral("rudder deadzone")));
        QCOMPARE(order.indexOf(QStringLiteral("Set Max")) < ok, true);
        // OK comes after the calibration controls and is followed directly by Cancel.
        QCOMPARE(order.mid(ok, 2), QStringList({"OK", "Cancel"}));
    }

    void sensitivitySwitchesTheCurve_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("curve");
        QTest::addColumn<QString>("text");
        // A value of 105 gives exponent 1.05 and the label "1.1x" but stays linear. 106 is the
        // first value that turns the power curve on.
        QTest::newRow("105 stays linear") << 105 << 0 << "1.1x";
        QTest::newRow("106 turns the power curve on") << 106 << 1 << "1.1x";
        QTest::newRow("250") << 250 << 1 << "2.5x";
    }

    void sensitivitySwitchesTheCurve()
    {
        QFETCH(int, value);
        QFETCH(int, curve);
        QFETCH(QString, text);
        TransmitRig rig;
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(HelicopterConfig());
        QSlider *sensitivity = group(dialog, 1, 3)->findChildren<QSlider *>().at(1);
        sensitivity->setValue(value);
        const AxisConfig rudder = dialog.config().calibration.rudder;
        QCOMPARE(rudder.curve, curve);
        // The exponent is the slider value over 100 whether or not the curve is on; 250 gives 2.5.
        QCOMPARE(rudder.curveExponent, value / 100.0f);
        QCOMPARE(labelAfter(sensitivity)->text(), text);
    }

    void splitPedals()
    {
        TransmitRig rig;
        HelicopterConfigDialog dialog(rig.controller.get());
        dialog.setConfig(HelicopterConfig());
        dialog.show();
        QGroupBox *rudder = group(dialog, 0, 3);
        auto *split = rudder->findChild<QCheckBox *>();
        const QList<QComboBox *> combos = rudder->findChildren<QComboBox *>();
        // The second axis combo stays hidden while the pedals use a single axis.
        QVERIFY(!combos.at(1)->isVisibleTo(&dialog));
        // Turning the split on sets differential and starts the right pedal on axis 0.
        split->click();
        QVERIFY(dialog.config().inputs.pedals.differential);
        QCOMPARE(dialog.config().inputs.pedals.axis2, 0);
        QVERIFY(combos.at(1)->isVisibleTo(&dialog));
        QStringList labels;
        // Splitting renames the pedal rows, so the labels are gathered and searched.
        for (QLabel *label : rudder->findChildren<QLabel *>())
            labels.append(label->text());
        QVERIFY(labels.contains("Left pedal"));
        QVERIFY(labels.contains("Right pedal"));
        // Index 2 stores axis 2, so here the combo index equals the axis number.
        combos.at(1)->setCurrentIndex(2);
        QCOMPARE(dialog.config().inputs.pedals.axis2, 2);
    }

    // A function mapped to an axis its device lacks says so under its axis choice.
    void missingAxisNotes_data()
    {
        QTest::addColumn<int>("axis2"); // the right pedal of split pedals; -1 single
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("note");
        QTest::newRow("rudder on one-axis pedals") << -1 << 3
                                                   << "Rudder: axis 4 is not on the pedals, so the rudder stays centred.";
        // Notes name axes from one, as the combo boxes do, so right pedal index 5 appears as axis
        // 6.
        QTest::newRow("right pedal not there") << 5 << 3
                                               << "Rudder: axis 6 is not on the pedals, so the rudder stays centred.";
    }

    void missingAxisNotes()
    {
        QFETCH(int, axis2);
        QFETCH(int, function);
        QFETCH(QString, note);
        TransmitRig rig;
        QVERIFY(rig.connectRestingHelicopter(4, 3, 1));
        HelicopterConfig cfg = rig.controller->helicopterConfig();
        if (axis2 >= 0)
            cfg.inputs.pedals = {cfg.inputs.pedals.device, 0, axis2, true};
        QWidget parent;
        parent.resize(900, 1100);
        parent.show();
        HelicopterConfigDialog dialog(rig.controller.get(), &parent);
        dialog.setConfig(cfg);
        dialog.onPollTick();
        auto *shown = group(dialog, 0, function)->findChild<QLabel *>("missingAxis");
        QVERIFY(shown);
        // A hidden note compares as empty, so the check fails both when the note is missing and
        // when its text differs.
        QCOMPARE(shown->isVisibleTo(&dialog) ? shown->text() : QString(), note);
        if (axis2 >= 0) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::qWait(50);
            // Every enclosing scroll area is scrolled so the note, with 12 pixels above and below
            // it, is in the picture.
            for (QWidget *w = shown; w; w = w->parentWidget()) {
                if (auto *scroll = qobject_cast<QScrollArea *>(w))
                    scroll->ensureWidgetVisible(shown, 0, 12);
            }
            QVERIFY(saveDialogPicture(&parent, &dialog, "dlg-config-missing-axis"));
        }
    }

    void render()
    {
        TransmitRig rig;
        QVERIFY(rig.connectHelicopter());
        rig.joystick->setAxis(0, 0.4f);
        rig.lever->setAxis(5, -0.6f);
        HelicopterConfig cfg = rig.controller->helicopterConfig();
        cfg.calibration.roll.useCalibration = true;
        cfg.calibration.roll.inputMin = -0.98f;
        cfg.calibration.roll.inputMax = 0.97f;
        cfg.calibration.roll.deadzone = 0.05f;
        QWidget parent;
        parent.resize(900, 1100);
        parent.show();
        // A fresh dialog is made for each tab under the same window. Each picture shows one tab
        // after a tick has read the stick at 0.4 and the lever at -0.6.
        for (int tab : {0, 1}) {
            HelicopterConfigDialog dialog(rig.controller.get(), &parent);
            dialog.setConfig(cfg);
            dialog.findChild<QTabWidget *>()->setCurrentIndex(tab);
            dialog.onPollTick();
            QVERIFY(saveDialogPicture(&parent, &dialog, tab ? "dlg-config-calibration" : "dlg-config-mapping"));
        }
    }

    // Names the two cases above that save pictures.
    void renderDarkTheme() { QVERIFY(renderDarkTwin({"render", "missingAxisNotes"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestHelicopterConfigDialog)
#include "tst_helicopterconfigdialog.moc"
