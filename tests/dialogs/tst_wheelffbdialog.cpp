/*
 * Tests the wheel force-feedback dialog against a DialogRig whose input devices are virtual. View
 * finds the dialog's widgets the way a user reads them: buttons by their text, the page's labels
 * by position, and sliders and the pulse timer by order. FfbRig adds a force-feedback wheel base
 * to the rig, can make it refuse exclusive acquisition or effect creation, and connects one of the
 * two bases as the controller's wheel base. Each test builds a rig, constructs the dialog on its
 * controller, then runs checks, clicks buttons or emits controller signals and compares label
 * text, style sheets and the force the device is asked to push.
 */
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dialogrender.h"
#include "dialogrig.h"
#include "dialogs/ffbbar.h"
#include "dialogs/presetspanel.h"
#include "dialogs/wheelffbdialog.h"
#include "support/transmitrig.h"
#include "support/widgets/contrast.h"

using corvane::FfbBar;
using corvane::InputEffectType;
using corvane::VirtualDeviceSpec;
using corvane::VirtualInputCall;
using corvane::VirtualInputDevice;
using corvane::VirtualInputStep;
using corvane::WheelFfbDialog;
using ostratest::DialogRig;

namespace {

// None connects no base, NoFfb connects the base at position 0, and the other three connect the
// base at position 1; HeldElsewhere makes exclusive acquisition fail and EffectRefused makes
// effect creation fail.
enum class Wheel { None, NoFfb, Ffb, HeldElsewhere, EffectRefused };

// The dialog as the user reads it.
struct View
{
    // Held by reference, so a View must not outlive the dialog it was built on.
    WheelFfbDialog &dialog;

    // The whole text must match exactly, arrow characters included; when no button has it the
    // result is null.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // The feedback toggle is recognised as the first checkable push button among all of the
    // dialog's children.
    QPushButton *enable() const
    {
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            if (b->isCheckable())
                return b;
        }
        return nullptr;
    }
    // Only direct children of the widget named "wheelFfbPage" count, so labels inside nested child
    // widgets are left out; the indices used by row, receiver and verdict depend on the order in
    // which the page holds these labels.
    QList<QLabel *> labels() const
    {
        return dialog.findChild<QWidget *>("wheelFfbPage")->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    }
    // The heading comes first, then the five rows, the receiver line and the verdict.
    QLabel *row(int index) const { return labels().at(1 + index); }
    QLabel *receiver() const { return labels().at(6); }
    QLabel *verdict() const { return labels().at(7); }
    // Strength is the first slider in the whole dialog and centering the second, so the order in
    // which the dialog creates them matters here.
    QSlider *strength() const { return dialog.findChildren<QSlider *>().at(0); }
    QSlider *centering() const { return dialog.findChildren<QSlider *>().at(1); }
    // The pulse timer is recognised as the first single-shot timer the dialog holds; the tests see
    // a test push end when it fires.
    QTimer *pulseTimer() const
    {
        for (QTimer *timer : dialog.findChildren<QTimer *>()) {
            if (timer->isSingleShot())
                return timer;
        }
        return nullptr;
    }
};

// The dialog's fixture: the rig's wheel base without force feedback at position 0, a
// force-feedback wheel base at position 1, one of them opened as the controller's wheel base.
struct FfbRig : DialogRig
{
    // The force-feedback base is added after the rig's own base, which is why it sits at position
    // 1.
    explicit FfbRig(Wheel kind)
    {
        ffbWheel = input->addDevice(VirtualDeviceSpec(QStringLiteral("Simucube 2"), 8, 32, 1, true));
        if (kind == Wheel::HeldElsewhere) {
            // Only acquisitions that ask for exclusive cooperation fail with AccessDenied, so the
            // base is still detected and its other probes still pass, as the "11010" row expects.
            ffbWheel->failWhen(
                [](const VirtualInputCall &call) {
                    return call.step == VirtualInputStep::Acquire && (call.cooperation & corvane::InputExclusive);
                },
                corvane::InputError::AccessDenied);
        }
        if (kind == Wheel::EffectRefused)
            ffbWheel->failStep(VirtualInputStep::CreateEffect);
        // Position 0 is the rig's base without force feedback.
        if (kind == Wheel::NoFfb)
            controller->connectWheelBase(0);
        else if (kind != Wheel::None)
            controller->connectWheelBase(1);
    }

    // What the wheel is asked to push now, in device units (±10000 full force).
    int force() const
    {
        // A missing effect and a stopped one both read as 0, so a test can't tell "stopped" from
        // "asked for zero force".
        const std::optional<corvane::VirtualEffect> effect = ffbWheel->effect(InputEffectType::ConstantForce);
        return effect && effect->playing ? effect->params.magnitude : 0;
    }

    // Set in the constructor for every kind, None included, so force() can always be called.
    VirtualInputDevice *ffbWheel = nullptr;
};

// The style sheet the dialog gives its status rows and its receiver line; tests compare it as
// exact text, so spacing and order count.
QString style(const QString &colour)
{
    return QStringLiteral("color: %1; font-family: 'Geist Mono';").arg(colour);
}

} // namespace

// Lets Wheel be used as a QTest data column type.
Q_DECLARE_METATYPE(Wheel)

class TestWheelFfbDialog : public QObject
{
    Q_OBJECT

private slots:
    // The theme is installed once, before any dialog is built, so colours and fonts come from it
    // in every test.
    void initTestCase() { ostra::installTheme(*qApp); }

    // Rows as flags (enumerated, capable, exclusive, axis, constant force) and the verdict.
    void verdict_data()
    {
        QTest::addColumn<Wheel>("wheel");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("effectRow");
        // flags holds one character per row in row order; '1' means that row shows a green check
        // mark.
        QTest::newRow("no wheel base") << Wheel::None << "00000" << "No wheelbase connected" << "#E5262B"
                                       << "✗  Constant-force effect  [no wheel connected]";
        QTest::newRow("force feedback wheel") << Wheel::Ffb << "11111" << "FULL — ready for force feedback"
                                              << "#12A66A" << "✓  Constant-force effect";
        QTest::newRow("no force feedback") << Wheel::NoFfb << "10000" << "INCOMPATIBLE — no force feedback"
                                           << "#E5262B" << "✗  Constant-force effect  [no force feedback]";
        QTest::newRow("held by another program")
            << Wheel::HeldElsewhere << "11010"
            << "PARTIAL — close other sim software (it holds the wheel)\nacq:bg=0x80070005  acq:fg=0x80070005"
            << "#B06F00" << "✗  Constant-force effect  [err 0x80070005: access denied]";
        // The trailing newline marks this verdict as a prefix only: the probe's own diagnostic
        // follows it, and verdict() checks that something does.
        QTest::newRow("effect refused") << Wheel::EffectRefused << "11110" << "PARTIAL — limited support\n"
                                        << "#B06F00" << "✗  Constant-force effect  [err 0x80004005: refused]";
    }

    void verdict()
    {
        QFETCH(Wheel, wheel);
        QFETCH(QString, flags);
        QFETCH(QString, verdict);
        QFETCH(QString, colour);
        QFETCH(QString, effectRow);
        FfbRig rig(wheel);
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        // Rows are compared right after runCheck returns with no event processing, so the check
        // has to complete synchronously.
        dialog.runCheck();
        const QStringList names{"Wheel detected", "Force feedback capable", "Exclusive access", "Steering FFB axis"};
        for (int i = 0; i < 5; ++i) {
            const bool ok = flags.at(i) == '1';
            // The first four rows are built from their names; the fifth, the constant-force row,
            // carries a reason in brackets, so its whole text comes from the data.
            const QString text = i < 4 ? QStringLiteral("%1  %2").arg(ok ? "✓" : "✗", names.at(i)) : effectRow;
            QCOMPARE(view.row(i)->text(), text);
            // A row is green when it passes and red otherwise, whatever colour the verdict has.
            QCOMPARE(view.row(i)->styleSheet(), style(ok ? "#12A66A" : "#E5262B"));
        }
        // The probe's own diagnostic text follows a failed effect on a second line.
        if (verdict.endsWith('\n'))
            QVERIFY2(view.verdict()->text().startsWith(verdict) && view.verdict()->text().size() > verdict.size(),
                     qPrintable(view.verdict()->text()));
        else
            QCOMPARE(view.verdict()->text(), verdict);
        QCOMPARE(view.verdict()->styleSheet(), QStringLiteral("font-size: 12pt; font-weight: bold; color: %1;").arg(colour));
        // Only a fully passing check enables the feedback toggle and both test pushes; Re-check
        // stays enabled in every case.
        const bool full = flags == "11111";
        QCOMPARE(view.enable()->isEnabled(), full);
        QCOMPARE(view.button("◀ Test Left")->isEnabled(), full);
        QCOMPARE(view.button("Test Right ▶")->isEnabled(), full);
        QVERIFY(view.button("Re-check")->isEnabled());
    }

    // Every show checks again: a wheel base connected while the dialog was hidden turns it green.
    void showRunsTheCheck()
    {
        FfbRig rig(Wheel::None);
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        // Before any show or check the verdict is the placeholder, and connecting a base
        // afterwards leaves it so until show runs the check.
        QCOMPARE(view.verdict()->text(), QStringLiteral("Run a check…"));
        QVERIFY(rig.controller->connectWheelBase(1));
        dialog.show();
        QCOMPARE(view.verdict()->text(), QStringLiteral("FULL — ready for force feedback"));
    }

    // The line follows the controller: off before transmission, waiting after the start, no response
    // when no motion comes, active with motion (no rate suffix before a second has been counted).
    void receiverFollowsTheController()
    {
        ostratest::TransmitRig rig;
        QVERIFY(rig.connectCar());
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        QCOMPARE(view.receiver()->text(), QStringLiteral("•  Receiver: start transmission to check"));
        QVERIFY(view.receiver()->wordWrap());
        QVERIFY(rig.start());
        QCOMPARE(view.receiver()->text(), QStringLiteral("…  Receiver: waiting for car motion"));
        QCOMPARE(view.receiver()->styleSheet(), style("#5B6675"));
        // Every active 5000 ms timer on the controller is restarted with a zero interval, so the
        // no-response state comes at once instead of after five seconds; a timer with another
        // interval would be left alone.
        for (QTimer *timer : rig.controller->findChildren<QTimer *>()) {
            if (timer->interval() == 5000 && timer->isActive())
                timer->start(0);
        }
        // Both sides are cast to int so that QCOMPARE can print the two values if they differ.
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.controller->receiverFfbState()), int(corvane::ReceiverFfbNoResponse), 10000);
        QCOMPARE(view.receiver()->text(), QStringLiteral("✗  Receiver sends no car motion. On a QOR receiver V4, "
                                                         "connect it to this PC by USB once to switch it on."));
        QCOMPARE(view.receiver()->styleSheet(), style("#E5262B"));
        // A single motion frame turns the line green with no further call from the test: the
        // dialog follows the controller by itself.
        rig.controller->handleCarMotion(0.0f, 0.2f, 0.0f);
        QCOMPARE(view.receiver()->text(), QStringLiteral("✓  Receiver with FFB (car motion telemetry)"));
        QCOMPARE(view.receiver()->styleSheet(), style("#12A66A"));
        // Stops the transmission started above before the rig and the dialog are destroyed.
        rig.controller->stopTransmissionAndHold();
    }

    // Once a second of motion has been counted, the line gives its rate and loss.
    void receiverRate()
    {
        FfbRig rig(Wheel::None);
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        // Motion keeps coming, so the loop never idles and resets its figures.
        QTRY_VERIFY_WITH_TIMEOUT((rig.controller->handleCarMotion(0.1f, 0.0f, 0.0f),
                                  rig.controller->motionTelemetryRate() > 0.0f),
                                 60000);
        // The rate is read once and the line refreshed by hand, so the expected text and the shown
        // text round the same figure; for example, 248.6 frames/s must read "249 frames/s".
        const float rate = rig.controller->motionTelemetryRate();
        dialog.updateReceiverFfbStatus();
        QCOMPARE(view.receiver()->text(), QStringLiteral("✓  Receiver with FFB (car motion telemetry) · %1 frames/s · 0% lost")
                                              .arg(std::lround(rate)));
    }

    void withoutController()
    {
        // With no controller the check leaves the placeholder bullets, no presets panel is built,
        // and test pushes start nothing, yet the centering slider still updates its percentage
        // label.
        WheelFfbDialog dialog(nullptr);
        View view{dialog};
        dialog.runCheck();
        QCOMPARE(view.row(0)->text(), QStringLiteral("•  Wheel detected"));
        QCOMPARE(view.verdict()->text(), QStringLiteral("Run a check…"));
        QCOMPARE(view.receiver()->text(), QStringLiteral("•  Receiver: start transmission to check"));
        QVERIFY(!dialog.findChild<corvane::PresetsPanel *>());
        view.button("Test Right ▶")->click();
        // Called directly as well as through the button; neither may start the pulse timer without
        // a controller.
        dialog.pulse(1.0f);
        QVERIFY(!view.pulseTimer()->isActive());
        view.centering()->setValue(20);
        const QList<QLabel *> labels = view.labels();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel *label) { return label->text() == QLatin1String("20%"); }));
    }

    // The strength warning is orange text: readable at 3:1 or better on the dialog.
    void warningReads()
    {
        WheelFfbDialog dialog(nullptr);
        // Shown and exposed first, so the contrast is measured on painted pixels.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QLabel *> labels = View{dialog}.labels();
        const auto warning = std::find_if(labels.cbegin(), labels.cend(), [](QLabel *label) {
            return label->text().startsWith(QLatin1String("Direct-drive bases are strong"));
        });
        QVERIFY(warning != labels.cend());
        // 3.0 is the ratio the comment above calls readable.
        const double ratio = ostratest::renderedTextContrast(&dialog, *warning);
        QVERIFY2(ratio >= 3.0, qPrintable(QString::number(ratio)));
    }

    // Two pushes within the pulse: the force returns to 0 only after the second one's pulse.
    void pushesRestartThePulse()
    {
        FfbRig rig(Wheel::Ffb);
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        // The pulse length is read from the timer rather than assumed.
        const int pulse = view.pulseTimer()->interval();
        view.strength()->setValue(100);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        view.button("Test Right ▶")->click();
        // At strength 100 a right push asks for 2500 device units, a quarter of the 10000 that is
        // full force.
        QCOMPARE(rig.force(), 2500);
        // At least 200 ms pass with events running, so the first pulse has partly run before the
        // second push.
        QTRY_VERIFY(sinceFirst.elapsed() >= 200);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        view.button("◀ Test Left")->click();
        QCOMPARE(rig.force(), -2500);
        // Measured on the test's own clocks, however long the machine held it: restarted, the pulse
        // has its whole time from the second push on; the first push's would have had 250 ms left
        // at most.
        const qint64 left = view.pulseTimer()->remainingTime() + sinceSecond.elapsed();
        // remainingTime plus the time since the second push is the pulse measured from that push;
        // more than three quarters of the interval can only come from a restart.
        QVERIFY2(left > pulse * 3 / 4, qPrintable(QString::number(left)));
        // The force drops back to 0 once the restarted pulse fires, within QTRY's default timeout.
        QTRY_COMPARE(rig.force(), 0);
        // A scaled push through the slot, half strength.
        view.strength()->setValue(50);
        dialog.pulse(-0.8f);
        // The slot's level is scaled by strength: -0.8 × 0.5 × 10000 = -4000.
        QCOMPARE(rig.force(), -4000);
        view.strength()->setValue(0);
        view.button("Test Right ▶")->click();
        // At strength 0 a push asks for no force, so the force reads 0 right after the click.
        QCOMPARE(rig.force(), 0);
    }

    // Closing: feedback off always leaves the wheel at 0; engaged feedback keeps the loop's force
    // unless a test push is still on the wheel.
    void closing_data()
    {
        QTest::addColumn<bool>("engaged");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<int>("force");
        QTest::newRow("off, after a push") << false << true << 0;
        QTest::newRow("engaged, loop's force") << true << false << 3000;
        QTest::newRow("engaged, push running") << true << true << 0;
    }

    void closing()
    {
        QFETCH(bool, engaged);
        QFETCH(bool, pushed);
        QFETCH(int, force);
        FfbRig rig(Wheel::Ffb);
        // Feedback is engaged before the dialog is built, so the check finds the toggle already
        // checked.
        if (engaged)
            QVERIFY(rig.controller->startWheelFfb());
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        dialog.runCheck();
        QCOMPARE(view.enable()->isChecked(), engaged);
        // The loop's force of 0.3 is 3000 device units; closing keeps it only when no test push is
        // on the wheel.
        rig.controller->setWheelForce(0.3f);
        if (pushed)
            view.button("Test Right ▶")->click();
        // reject closes the dialog as the user's close does; the pulse timer must be stopped
        // afterwards, and the feedback state must be left as the rig set it.
        dialog.reject();
        QCOMPARE(rig.force(), force);
        QVERIFY(!view.pulseTimer()->isActive());
        QCOMPARE(rig.controller->wheelFfbEnabled(), engaged);
    }

    void enable()
    {
        FfbRig rig(Wheel::Ffb);
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        dialog.runCheck();
        view.enable()->click();
        QVERIFY(rig.controller->wheelFfbEnabled());
        QCOMPARE(view.enable()->text(), QStringLiteral("FFB ON — streaming from car (click to stop)"));
        view.enable()->click();
        QVERIFY(!rig.controller->wheelFfbEnabled());
        QCOMPARE(view.enable()->text(), QStringLiteral("Enable FFB from car telemetry"));

        // The wheel refuses: the button springs back and the verdict says so.
        rig.ffbWheel->failStep(VirtualInputStep::SetEffectParameters);
        rig.ffbWheel->failStep(VirtualInputStep::StartEffect);
        view.enable()->click();
        QVERIFY(!rig.controller->wheelFfbEnabled());
        QVERIFY(!view.enable()->isChecked());
        QCOMPARE(view.enable()->text(), QStringLiteral("Enable FFB from car telemetry"));
        QCOMPARE(view.verdict()->text(), QStringLiteral("Could not enable FFB — re-check the wheel."));
    }

    // Sliders start from the controller, write to it, and follow a loaded preset rounded to whole percent.
    void sliders()
    {
        FfbRig rig(Wheel::Ffb);
        rig.controller->setWheelFfbStrength(0.8f);
        rig.controller->setWheelFfbCentering(0.1f);
        WheelFfbDialog dialog(rig.controller.get());
        View view{dialog};
        // 0.8 shows as 80 and 0.1 as 10.
        QCOMPARE(view.strength()->value(), 80);
        QCOMPARE(view.centering()->value(), 10);
        view.strength()->setValue(42);
        view.centering()->setValue(7);
        // A slider writes value / 100 to the controller: 42 becomes 0.42; QCOMPARE compares floats
        // fuzzily.
        QCOMPARE(rig.controller->wheelFfbStrength(), 0.42f);
        QCOMPARE(rig.controller->wheelFfbCentering(), 0.07f);
        QStringList percents;
        for (QLabel *label : view.labels()) {
            // Percentage labels are those ending in '%' with no space, which leaves out longer
            // texts; they come in page order, strength first.
            if (label->text().endsWith('%') && !label->text().contains(' '))
                percents << label->text();
        }
        QCOMPARE(percents, (QStringList{"42%", "7%"}));

        // Save 62.5 % / 0.5 % under a name, move the sliders, load it back.
        rig.controller->setWheelFfbStrength(0.625f);
        rig.controller->setWheelFfbCentering(0.005f);
        auto *panel = dialog.findChild<corvane::PresetsPanel *>();
        QCOMPARE(panel->kind(), QStringLiteral("ffb"));
        panel->findChild<QLineEdit *>()->setText("Gentle");
        view.button("Save")->click();
        view.strength()->setValue(10);
        view.centering()->setValue(90);
        view.button("Load")->click();
        // 62.5 % loads as 63 and 0.5 % as 1, halves rounding up, and the controller then holds the
        // rounded values 0.63 and 0.01.
        QCOMPARE(view.strength()->value(), 63);
        QCOMPARE(view.centering()->value(), 1);
        QCOMPARE(rig.controller->wheelFfbStrength(), 0.63f);
        QCOMPARE(rig.controller->wheelFfbCentering(), 0.01f);
    }

    // The bar shows the loop's level clamped to ±1; a tiny level draws no fill.
    void forceBar()
    {
        FfbRig rig(Wheel::Ffb);
        WheelFfbDialog dialog(rig.controller.get());
        auto *bar = dialog.findChild<FfbBar *>();
        // Levels outside ±1 are clamped: 1.7 becomes 1 and -3 becomes -1.
        emit rig.controller->ffbLevelReceived(1.7f);
        QCOMPARE(bar->level(), 1.0f);
        emit rig.controller->ffbLevelReceived(-3.0f);
        QCOMPARE(bar->level(), -1.0f);

        FfbBar alone;
        // At 400 × 22 pixels the centre is at x 200, and row 11 is mid-height.
        alone.resize(400, 22);
        const auto fillAt = [&alone](int x) {
            // A pixel counts as fill only when its colour is exactly the theme's ink.
            return renderWidget(alone).pixelColor(x, 11).rgb() == ostra::ThemeColors::ink.rgb();
        };
        // 0.0005 of the 200-pixel half width is 0.1 px, which fills no pixel on either side of the
        // centre.
        alone.setLevel(0.0005f);
        QVERIFY(!fillAt(201) && !fillAt(199));
        // -0.5 fills from the centre leftwards to about x 100, so x 110 is filled and x 290 is
        // not; +0.5 mirrors that.
        alone.setLevel(-0.5f);
        QVERIFY(fillAt(110) && !fillAt(290));
        alone.setLevel(0.5f);
        QVERIFY(!fillAt(110) && fillAt(290));
        // NaN is stored as level 0.
        alone.setLevel(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(alone.level(), 0.0f);
    }

    void render_data()
    {
        QTest::addColumn<Wheel>("wheel");
        QTest::newRow("nowheel") << Wheel::None;
        QTest::newRow("ready") << Wheel::Ffb;
        QTest::newRow("refused") << Wheel::EffectRefused;
    }

    void render()
    {
        QFETCH(Wheel, wheel);
        FfbRig rig(wheel);
        // For the ready case feedback is engaged and a motion frame handled, so the receiver line
        // and the bar show activity in the picture.
        if (wheel == Wheel::Ffb) {
            QVERIFY(rig.controller->startWheelFfb());
            rig.controller->handleCarMotion(0.2f, 0.4f, 0.0f);
        }
        WheelFfbDialog dialog(rig.controller.get());
        // The offscreen screen is short: the dialog scrolls there, so the picture shows it as tall as its page.
        dialog.resize(dialog.width(), dialog.findChild<QWidget *>("wheelFfbPage")->sizeHint().height() + 200);
        // Each picture is named by its data tag, for example "wheelffb-ready".
        QVERIFY(saveWidgetPicture(&dialog, QStringLiteral("wheelffb-%1").arg(QTest::currentDataTag())));
    }

    void renderDarkToo() { QVERIFY(renderDarkTwin({"render"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestWheelFfbDialog)
#include "tst_wheelffbdialog.moc"
