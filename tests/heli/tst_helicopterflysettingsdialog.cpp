/*
 * Tests HelicopterFlySettingsDialog through its widgets. Each test loads a HelicopterConfig with
 * setConfig, finds controls by their visible text through the row and check helpers, moves them,
 * and reads the result back from config(). The layout tests show the dialog over a parent and
 * check its geometry. One test runs the TickPace from a timer to see when the dialog is measured,
 * and the render tests save pictures. The theme is installed once in initTestCase, before any
 * dialog is built.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "heli/helicopterflysettingsdialog.h"
#include "helirender.h"
#include "ostraui/tickpace.h"
#include "support/testenvironment.h"

using corvane::HelicopterFlySettingsDialog;

namespace {

// The slider of a titled row and its value label, in the dialog's order of rows.
struct Row
{
    QSlider *slider = nullptr;
    QLabel *value = nullptr;
};

// Finds the first label whose text equals the title exactly. If that label sits in a grid layout,
// the slider is taken from column 1 and the value label from column 2 of the label's grid row.
// When no titled label is in a grid, it falls back to the last slider in the dialog.
Row row(QWidget &dialog, const QString &title)
{
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text() != title)
            continue;
        QLayout *layout = label->parentWidget()->layout();
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            int r, c, rs, cs;
            // Only the row is used; the column and both spans are read because getItemPosition
            // fills all four.
            grid->getItemPosition(grid->indexOf(label), &r, &c, &rs, &cs);
            return {qobject_cast<QSlider *>(grid->itemAtPosition(r, 1)->widget()),
                    qobject_cast<QLabel *>(grid->itemAtPosition(r, 2)->widget())};
        }
    }
    // The ramp row sits in the safety group's own row layout.
    auto *slider = dialog.findChildren<QSlider *>().last();
    QLabel *value = nullptr;
    // The loop keeps the last label under the slider's parent whose text ends in " s", so a later
    // match wins. If nothing matches, value stays nullptr.
    for (QLabel *label : slider->parentWidget()->findChildren<QLabel *>())
        value = label->text().endsWith(" s") ? label : value;
    return {slider, value};
}

// Returns the first check box, in findChildren order, whose text begins with the prefix, or
// nullptr. Callers click the result directly.
QCheckBox *check(QWidget &dialog, const QString &startsWith)
{
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
        if (box->text().startsWith(startsWith))
            return box;
    }
    return nullptr;
}

} // namespace

class TestHelicopterFlySettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ostra::installTheme(*qApp); }

    void loadingWritesNothingBack()
    {
        HelicopterConfig cfg;
        // Mode 5 shows as "3D" in the combo, yet config() still reports 5, which proves that
        // filling the combo wrote nothing back.
        cfg.fly.dualRates.activeMode = 5;
        cfg.calibration.throttle.maxOutput = 0.3f;
        HelicopterFlySettingsDialog dialog;
        dialog.setConfig(cfg);
        auto *mode = dialog.findChild<QComboBox *>();
        QCOMPARE(mode->currentText(), QString("3D"));
        QCOMPARE(dialog.config().fly.dualRates.activeMode, 5);
        // The Max slider rests at 50 while its label reads 30%, and maxOutput still compares equal
        // to 0.3f. The slider's position was not fed back into the config.
        const Row max = row(dialog, "Max");
        QCOMPARE(max.slider->value(), 50);
        QCOMPARE(max.value->text(), QString("30%"));
        QCOMPARE(dialog.config().calibration.throttle.maxOutput, 0.3f);
    }

    void controlsWriteTheirFields()
    {
        HelicopterFlySettingsDialog dialog;
        dialog.setConfig(HelicopterConfig());
        // Worked values: Idle and Max at 50 give 0.5f each, Elevator 27 gives expo 0.27f, and
        // Sport 65 gives sportPct 65.
        row(dialog, "Idle").slider->setValue(50);
        row(dialog, "Max").slider->setValue(50);
        row(dialog, "Elevator (Pitch)").slider->setValue(27);
        row(dialog, "Sport").slider->setValue(65);
        // Soft start is off by default, so this click turns it on, which must enable the ramp
        // slider before it can be moved.
        check(dialog, "Soft start")->click();
        const Row ramp = row(dialog, "Ramp duration");
        QVERIFY(ramp.slider->isEnabled());
        ramp.slider->setValue(7);
        QCOMPARE(ramp.value->text(), QString("7 s"));
        // A click toggles the box, so the expected false shows that arm at idle starts out true in
        // a default config.
        check(dialog, "Arm at idle")->click();
        const HelicopterConfig cfg = dialog.config();
        QCOMPARE(cfg.calibration.throttle.minOutput, 0.5f);
        QCOMPARE(cfg.calibration.throttle.maxOutput, 0.5f);
        QCOMPARE(cfg.calibration.pitch.expo, 0.27f);
        QCOMPARE(cfg.fly.dualRates.sportPct, 65);
        QVERIFY(cfg.fly.softStart);
        QCOMPARE(cfg.fly.softStartSec, 7);
        QVERIFY(!cfg.fly.armAtIdle);
    }

    void dualRatesOffGreysOutButKeeps()
    {
        HelicopterFlySettingsDialog dialog;
        dialog.setConfig(HelicopterConfig());
        // Dual rates start enabled, so this click turns them off.
        check(dialog, "Enable dual rates")->click();
        QVERIFY(!row(dialog, "Beginner").slider->isEnabled());
        QVERIFY(!dialog.findChild<QComboBox *>()->isEnabled());
        // Only the slider and the mode combo grey out. The value label stays enabled and keeps the
        // default 60%, which the config also keeps.
        QVERIFY(row(dialog, "Beginner").value->isEnabled());
        QCOMPARE(row(dialog, "Beginner").value->text(), QString("60%"));
        QVERIFY(!dialog.config().fly.dualRates.enabled);
        QCOMPARE(dialog.config().fly.dualRates.beginnerPct, 60);
    }

    // Under the dialog chrome, even when made as small as it goes, no row overlaps the next.
    void neverSqueezed()
    {
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        HelicopterFlySettingsDialog dialog(&parent);
        dialog.setConfig(HelicopterConfig());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Asking for 100 by 100 cannot go below the minimum size. QTRY waits until the window
        // manager settles on that minimum, and the minimum must be at least 420 px wide.
        dialog.resize(100, 100);
        QTRY_COMPARE(dialog.size(), dialog.minimumSize());
        QVERIFY(dialog.width() >= 420);
        const QStringList rows = {"Idle", "Max", "Aileron (Roll)", "Elevator (Pitch)", "Rudder (Yaw)", "Beginner", "Sport", "3D"};
        for (int i = 0; i + 1 < rows.size(); ++i) {
            const QSlider *a = row(dialog, rows.at(i)).slider;
            const QSlider *b = row(dialog, rows.at(i + 1)).slider;
            // Rows are compared only within one parent, that is, one group; rows in different
            // groups are covered by the group-height check below.
            if (a->parentWidget() == b->parentWidget())
                QVERIFY2(a->geometry().bottom() < b->geometry().top(), qPrintable(rows.at(i)));
        }
        for (QGroupBox *box : dialog.findChildren<QGroupBox *>())
            QVERIFY2(box->height() >= box->minimumSizeHint().height(), qPrintable(box->title()));
    }

    // While the channel tick runs, the dialog is measured after building it, not inside its
    // making, which runs no slack.
    void builtWithATickBetween()
    {
        // The timer feeds ticked() every 7 ms so that the pacer counts as ticking while the dialog
        // is built.
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        // A machine that stalls the making past the tick's interval has the pacer take the ticks
        // for stopped, and the dialog rightly measured at once: it is made again.
        for (bool stalled = true; stalled;) {
            QTRY_VERIFY(pace->isTicking());
            QSignalSpy slacks(pace, &ostra::TickPace::slack);
            HelicopterFlySettingsDialog dialog;
            // If construction took longer than the tick interval, the pacer stops counting as
            // ticking and this pass proves nothing, so the loop builds the dialog again.
            stalled = !pace->isTicking();
            if (stalled)
                continue;
            QCOMPARE(slacks.count(), 0);
            // The property is still false right after the constructor and turns true only later,
            // from the event loop.
            QVERIFY(!dialog.property("ostraDialog").toBool());
            QTRY_VERIFY(dialog.property("ostraDialog").toBool());
        }
    }

    // The sliders of every group, the ramp duration's too, start at one x.
    void slidersLineUp()
    {
        QWidget parent;
        parent.resize(900, 1000);
        parent.show();
        HelicopterFlySettingsDialog dialog(&parent);
        dialog.setConfig(HelicopterConfig());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QSlider *> sliders = dialog.findChildren<QSlider *>();
        // Nine sliders in all, the ramp slider included.
        QCOMPARE(sliders.size(), 9);
        // Each slider's origin is mapped into dialog coordinates, so sliders in different groups
        // are compared on the same x axis.
        const int left = sliders.first()->mapTo(&dialog, QPoint(0, 0)).x();
        for (const QSlider *slider : sliders)
            QCOMPARE(slider->mapTo(&dialog, QPoint(0, 0)).x(), left);
        // No check box cuts its sentence.
        for (const QCheckBox *box : dialog.findChildren<QCheckBox *>())
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
    }

    // Sets non-default expos, idle and soft start so that the saved picture shows changed values.
    void render()
    {
        QWidget parent;
        parent.resize(900, 1000);
        parent.show();
        HelicopterFlySettingsDialog dialog(&parent);
        HelicopterConfig cfg;
        cfg.calibration.roll.expo = 0.25f;
        cfg.calibration.pitch.expo = 0.3f;
        cfg.calibration.rudder.expo = 0.15f;
        cfg.calibration.throttle.minOutput = 0.1f;
        cfg.fly.softStart = true;
        dialog.setConfig(cfg);
        QVERIFY(saveDialogPicture(&parent, &dialog, "dlg-fly-settings"));
    }

    // Runs the listed render test again in the dark theme.
    void renderDarkTheme() { QVERIFY(renderDarkTwin({"render"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestHelicopterFlySettingsDialog)
#include "tst_helicopterflysettingsdialog.moc"
