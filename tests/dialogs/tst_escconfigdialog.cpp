/*
 * Tests the drive settings dialog against a rig's controller: live steering trim and its undo on
 * close, ESC presets (built in, custom, saved, changed over the WebSocket API, deleted), the Car
 * tab's controls and reverse button detection, tabs filled after opening, reset, layout and focus
 * drawing, and saved pictures. Helpers find widgets by their shown text, and find a row's slider
 * by where it sits beside its label. They then reach the slider's number box through a dynamic
 * property. Finding rows by geometry needs layOut first: it shows the dialog and turns to every
 * tab, so each tab is built and placed. profileFile waits for queued saves before it reads the
 * active profile from disk, so comparing file bytes checks what was really written.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QScrollArea>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>

#include "api/websocketserver.h"
#include "api/wsescpresethandler.h"
#include "api/wstestclient.h"
#include "dialogrig.h"
#include "dialogs/escconfigdialog.h"
#include "ostraui/theme.h"
#include "profiles/profilemanager.h"
#include "support/darktwin.h"
#include "support/starved.h"
#include "support/testenvironment.h"
#include "support/widgets/modalanswerer.h"

using corvane::EscConfigDialog;
using ostratest::DialogRig;
using ostratest::ModalAnswerer;

namespace {

// Searches all descendants, not only direct children. It returns the first whose text() matches
// exactly, in findChildren order, or null when none does. With duplicate texts, only that first
// one is ever reachable.
template <typename T>
T *byText(QWidget &dialog, const QString &text)
{
    for (T *widget : dialog.findChildren<T *>()) {
        if (widget->text() == text)
            return widget;
    }
    return nullptr;
}

// Buttons are matched by their shown text, so "+" and the U+2212 minus sign are different buttons.
QPushButton *button(QWidget &dialog, const QString &text)
{
    return byText<QPushButton>(dialog, text);
}

// Only exact text counts, so a value label such as "center 1027  (+3)" must match to the spaces.
bool hasLabel(QWidget &dialog, const QString &text)
{
    return byText<QLabel>(dialog, text) != nullptr;
}

// The slider of the row labelled `label` (a slider row or a value line).
QSlider *rowSlider(QWidget &dialog, const QString &label)
{
    // With no label of that text the lookup stops here with null. Callers that dereference the
    // result then crash instead of failing the check.
    QLabel *caption = byText<QLabel>(dialog, label);
    if (!caption)
        return nullptr;
    // Only sliders that are direct children of the label's own parent are candidates, so the label
    // and its slider must share a parent widget.
    const QList<QSlider *> sliders = caption->parentWidget()->findChildren<QSlider *>(Qt::FindDirectChildrenOnly);
    // Rows are laid out left to right: the first slider right of the label on its line.
    QSlider *best = nullptr;
    for (QSlider *slider : sliders) {
        // Same line means centres less than 12 pixels apart vertically. Example: a label at x 10,
        // centre y 100, with sliders at (200, 102) and (400, 98) picks the one at x 200. A slider
        // centred at y 130 on the next row is ignored.
        if (qAbs(slider->geometry().center().y() - caption->geometry().center().y()) < 12
            && slider->x() > caption->x() && (!best || slider->x() < best->x()))
            best = slider;
    }
    // Null when nothing qualifies, for instance before layout, while geometries are still zero.
    return best;
}

QSpinBox *rowSpin(QSlider *slider)
{
    // The slider carries its number box as a QObject pointer in the "_spinBox" property. The cast
    // gives null if the property is absent or holds something else. The slider itself must not be
    // null.
    return qobject_cast<QSpinBox *>(slider->property("_spinBox").value<QObject *>());
}

// Once the saves handed to the writer so far are on disk.
QByteArray profileFile(corvane::CorvaneController *controller)
{
    // Its result is ignored here; an unopenable file yields an empty array, which liveTrim's
    // isEmpty check turns into a failure.
    ostratest::writesDone();
    corvane::ProfileManager *store = controller->profileManager();
    // Reads the file of whichever profile is active now, not one fixed in advance.
    QFile file(store->profileFilePath(store->activeProfileId()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A dialog laid out at its initial size, so rows can be found by their geometry.
void layOut(EscConfigDialog &dialog)
{
    // The dialog must be on screen before geometries settle enough for rowSlider to find rows.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *tabs = dialog.findChild<QTabWidget *>();
    // Turns to each tab from last to first and lets events run after each one, so every tab is
    // built and laid out. The loop ends on tab 0.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestEscConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    // Installed once for the whole run, so pictures and colour checks such as the accent border
    // use the program's theme.
    void initTestCase() { ostra::installTheme(*qApp); }

    // "+" three times from 1024: each step reaches the running calibration at once; any close
    // but Apply puts back what ran before the dialog opened and leaves the profile file alone.
    void liveTrim_data()
    {
        // Each row closes the dialog in another way: the Cancel button, the window's own close
        // button, or the Escape key.
        QTest::addColumn<QString>("close");
        QTest::newRow("cancel") << "Cancel";
        QTest::newRow("chrome close") << "chrome";
        QTest::newRow("escape") << "escape";
    }

    void liveTrim()
    {
        QFETCH(QString, close);
        DialogRig rig;
        corvane::CorvaneController *controller = rig.controller.get();
        // stored is copied before the calibration changes below, so its centre stays the one
        // checked at 1024, while its ends become 100 and 1900 and are saved to the profile.
        AxisSettings stored = controller->axisSettings();
        stored.steeringLeft = 100;
        stored.steeringRight = 1900;
        QVERIFY(controller->setAxisSettings(stored));
        // This puts a running calibration of 3, 1100 and 2000 in place that is not the stored one.
        // A rejected dialog must return to exactly these values.
        controller->setSteeringCalibration(3, 1100, 2000);
        // Snapshot of the profile bytes before the dialog opens; the end of the test compares
        // against it.
        const QByteArray file = profileFile(controller);
        QVERIFY(!file.isEmpty());

        EscConfigDialog dialog(controller, nullptr);
        dialog.setAxisSettings(stored);
        // Setting the dialog's values already applies them to the controller, replacing the 1100
        // centre with the stored 1024.
        QCOMPARE(controller->axisSettings().steeringCenter, 1024); // loading makes it live
        layOut(dialog);
        QPushButton *plus = button(dialog, "+");
        // Each click is checked against the controller at once, so every step is live, while the
        // stored ends 100 and 1900 stay put.
        for (int centre : {1025, 1026, 1027}) {
            plus->click();
            const AxisSettings running = controller->axisSettings();
            QCOMPARE(running.steeringCenter, centre);
            QCOMPARE(running.steeringLeft, 100);
            QCOMPARE(running.steeringRight, 1900);
        }
        // The label shows the centre and its offset from 1024: 1027 gives +3.
        QVERIFY(hasLabel(dialog, "center 1027  (+3)"));
        QCOMPARE(rowSpin(rowSlider(dialog, "Center"))->value(), 1027);
        QCOMPARE(dialog.axisSettings().steeringCenter, 1027);
        // The minus button is labelled with the U+2212 sign, not an ASCII hyphen; one step back
        // gives 1026 and +2.
        button(dialog, QStringLiteral("\u2212"))->click();
        QVERIFY(hasLabel(dialog, "center 1026  (+2)"));

        if (close == "Cancel") {
            button(dialog, "Cancel")->click();
        } else if (close == "chrome") {
            // The window's close button is told apart by its "Close" tool tip; if several match,
            // the last one found is used.
            QPushButton *chromeClose = nullptr;
            for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
                if (b->toolTip() == QLatin1String("Close"))
                    chromeClose = b;
            }
            QVERIFY(chromeClose);
            chromeClose->click();
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        // All three ways of closing count as rejection.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The controller is back on the calibration set before the dialog opened (3, 1100, 2000),
        // not on the stored 100 and 1900 ends.
        const AxisSettings running = controller->axisSettings();
        QCOMPARE(running.steeringLeft, 3);
        QCOMPARE(running.steeringCenter, 1100);
        QCOMPARE(running.steeringRight, 2000);
        QCOMPARE(profileFile(controller), file);
    }

    void centreBeyondTrim_data()
    {
        // trim is the value expected on the trim slider, which reaches only 512. A centre of 2000
        // sits 976 past 1024, but the slider stops at 512 while the label still shows +976.
        QTest::addColumn<int>("centre");
        QTest::addColumn<int>("trim");
        QTest::addColumn<QString>("label");
        QTest::newRow("2000") << 2000 << 512 << "center 2000  (+976)";
        QTest::newRow("1000") << 1000 << -24 << "center 1000  (-24)";
        QTest::newRow("1024") << 1024 << 0 << "center 1024  (+0)";
    }

    void centreBeyondTrim()
    {
        QFETCH(int, centre);
        QFETCH(int, trim);
        QFETCH(QString, label);
        DialogRig rig;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(AxisSettings());
        layOut(dialog);
        QSlider *center = rowSlider(dialog, "Center");
        // The slider is first moved off the target value, 1024, or 1030 when the target is 1024,
        // so setting the number box is a real change.
        center->setValue(centre == 1024 ? 1030 : 1024);
        // Typing in the number box must move the slider, the label, the trim slider and the
        // running centre, all checked below.
        rowSpin(center)->setValue(centre);
        QCOMPARE(center->value(), centre);
        QVERIFY2(hasLabel(dialog, label), qPrintable(label));
        QSlider *trimSlider = nullptr;
        // The trim slider is the one whose minimum is -512; the last such slider found is used.
        for (QSlider *s : dialog.findChildren<QSlider *>()) {
            if (s->minimum() == -512)
                trimSlider = s;
        }
        QCOMPARE(trimSlider->value(), trim);
        QCOMPARE(rig.controller->axisSettings().steeringCenter, centre);
    }

    void presets()
    {
        DialogRig rig;
        corvane::ProfileManager *store = rig.controller->profileManager();
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(AxisSettings());
        layOut(dialog);
        auto *combo = dialog.findChild<QComboBox *>();
        // The built-in standard item comes first and "Custom..." comes last; the saved presets sit
        // between them.
        QCOMPARE(combo->itemText(0), QStringLiteral("Traxxas/Tamiya/Arma Standard (172-992-1811)"));
        QCOMPARE(combo->itemText(combo->count() - 1), QStringLiteral("Custom..."));
        QSlider *neutral = rowSlider(dialog, "Neutral");
        QSlider *forward = rowSlider(dialog, "Full Forward");
        QSlider *reverse = rowSlider(dialog, "Full Reverse");
        // In standard mode each slider and its number box is locked, and saving a preset is
        // hidden.
        QVERIFY(!neutral->isEnabled() && !rowSpin(neutral)->isEnabled());
        QVERIFY(button(dialog, "Save as Preset...")->isHidden());
        // Locked, a number box looks it, and a note says how to edit it.
        QLabel *note = byText<QLabel>(
            dialog, "The standard ESC range is fixed. To edit these values, choose \"Custom...\" under ESC Mode.");
        QVERIFY(note && note->isVisible());
        // A picture of the locked box, later compared with the unlocked one to show that locking
        // changes how it looks.
        const QImage locked = rowSpin(neutral)->grab().toImage();

        // Choosing Custom unlocks the rows and keeps the values already shown, so neutral stays
        // 992.
        combo->setCurrentIndex(combo->count() - 1);
        QVERIFY(neutral->isEnabled() && rowSpin(forward)->isEnabled());
        QVERIFY(!note->isVisible());
        QVERIFY(rowSpin(neutral)->grab().toImage() != locked);
        QCOMPARE(neutral->value(), 992);
        // The edits use both a slider and a number box, so both routes have to reach the dialog's
        // values.
        reverse->setValue(180);
        neutral->setValue(990);
        rowSpin(forward)->setValue(1800);
        {
            // The answerer types "Track" into the name prompt. Its record keeps the prompt's title
            // and the name it offered at first.
            ModalAnswerer answer;
            answer.type("Track");
            button(dialog, "Save as Preset...")->click();
            QCOMPARE(answer.records().at(0).title, QStringLiteral("Save ESC Preset"));
            QCOMPARE(answer.records().at(0).preset, QStringLiteral("My ESC Preset"));
        }
        // Waits for queued saves before reading the preset file straight from disk.
        QVERIFY(ostratest::writesDone());
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/profiles/esc_presets.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray saved = QJsonDocument::fromJson(file.readAll()).object().value("presets").toArray();
        QCOMPARE(saved.size(), 1);
        const QString id = saved.at(0).toObject().value("id").toString();
        QCOMPARE(id.size(), 36);
        // An item's text is the name followed by reverse, neutral and forward in parentheses.
        QCOMPARE(combo->currentText(), QStringLiteral("Track (180-990-1800)"));
        QCOMPARE(dialog.axisSettings().escPresetId, id);
        QVERIFY(!button(dialog, "Update Preset")->isHidden());
        QVERIFY(!button(dialog, "Delete Preset")->isHidden());

        // Dragging a row writes the preset at every step.
        for (int v : {1801, 1802, 1805})
            forward->setValue(v);
        QCOMPARE(store->findEscPreset(id)->fullForward, 1805);
        QCOMPARE(combo->currentText(), QStringLiteral("Track (180-990-1805)"));
        // "Update Preset" confirms only what was written.
        for (const QString limit : {"descriptors", ""}) {
            ModalAnswerer answer;
            answer.press("OK");
            // Waits for earlier saves first, so only the Update click's own save is tried while
            // the limit holds.
            QVERIFY(ostratest::writesDone());
            {
                const ostratest::Starved starved(limit);
                button(dialog, "Update Preset")->click();
                QVERIFY(ostratest::writesTried());
            }
            // QTRY, because the confirmation comes only after the save's result is known.
            QTRY_COMPARE(answer.records().size(), limit.isEmpty() ? 1 : 0);
        }

        // Deleted elsewhere (the mobile app): the dialog stays custom with the same values.
        QVERIFY(store->deleteEscPreset(id));
        QCOMPARE(combo->currentText(), QStringLiteral("Custom..."));
        const AxisSettings custom = dialog.axisSettings();
        // Mode 2 is the custom mode here, with no preset id and the last values kept.
        QCOMPARE(custom.escMode, 2);
        QVERIFY(custom.escPresetId.isEmpty());
        QCOMPARE(QList<int>({custom.escFullReverse, custom.escNeutral, custom.escFullForward}),
                 QList<int>({180, 990, 1805}));
        QVERIFY(forward->isEnabled());
        QVERIFY(!button(dialog, "Save as Preset...")->isHidden());
        QVERIFY(button(dialog, "Delete Preset")->isHidden());

        // The standard item sets and locks the standard values; "Custom..." keeps them.
        combo->setCurrentIndex(0);
        QCOMPARE(QList<int>({reverse->value(), neutral->value(), forward->value()}), QList<int>({172, 992, 1811}));
        QVERIFY(!forward->isEnabled());
        combo->setCurrentIndex(combo->count() - 1);
        QCOMPARE(forward->value(), 1811);
        QVERIFY(forward->isEnabled());
        // An index of -1 (no item) leaves the mode custom.
        dialog.onEscModeChanged(-1);
        QCOMPARE(dialog.axisSettings().escMode, 2);
    }

    // A preset the app updates with one value keeps the other two, and choosing it in the dialog
    // takes all three as the ESC end points.
    void presetUpdatedOverTheApi()
    {
        DialogRig rig;
        corvane::WebSocketServer server(rig.controller.get());
        // The preset handler is registered before start, so the client's requests reach it.
        server.registerHandler(new corvane::WsEscPresetHandler(rig.controller.get(), &server));
        // Port 0 lets the system pick a free port, which is then read back from serverPort.
        QVERIFY(server.start(0));
        ostratest::WsTestClient app;
        QVERIFY(app.open(server.serverPort()));
        const QJsonObject created = app.request(
            "action_create_esc_preset", {{"name", "Crawler"}, {"neutral", 1000}, {"fullForward", 1700}, {"fullReverse", 300}});
        const QString id = created.value("data").toObject().value("id").toString();
        QVERIFY(!id.isEmpty());
        // A one-field update changes neutral only, so forward 1700 and reverse 300 are kept.
        QCOMPARE(app.request("action_update_esc_preset", {{"id", id}, {"neutral", 990}}).value("success"), QJsonValue(true));
        // 2048 is one past the allowed 0 to 2047, so the update is refused with this message and
        // forward stays 1700.
        QCOMPARE(app.request("action_update_esc_preset", {{"id", id}, {"fullForward", 2048}}).value("message"),
                 QJsonValue("'fullForward' must be a channel value from 0 to 2047"));

        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(AxisSettings());
        layOut(dialog);
        auto *combo = dialog.findChild<QComboBox *>();
        // Items carry the preset id as their data, so the new preset is found by id, not by name.
        const int item = combo->findData(id);
        QCOMPARE(combo->itemText(item), QStringLiteral("Crawler (300-990-1700)"));
        combo->setCurrentIndex(item);
        const AxisSettings chosen = dialog.axisSettings();
        QCOMPARE(QList<int>({chosen.escFullReverse, chosen.escNeutral, chosen.escFullForward}), QList<int>({300, 990, 1700}));
        QCOMPARE(rowSlider(dialog, "Full Forward")->value(), 1700);
    }

    void deletePresetAsks()
    {
        DialogRig rig;
        corvane::ProfileManager *store = rig.controller->profileManager();
        // The arguments are name, neutral, forward and reverse, matching the settings set below.
        const QString id = store->createEscPreset("Crawler", 1000, 1700, 300);
        AxisSettings settings;
        settings.escMode = 2;
        settings.escPresetId = id;
        settings.escNeutral = 1000;
        settings.escFullForward = 1700;
        settings.escFullReverse = 300;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(settings);
        // Answers are used in order: the first question gets No and the preset stays; the second
        // gets Yes.
        ModalAnswerer answer;
        answer.press("No");
        answer.press("Yes");
        dialog.onDeletePreset();
        QVERIFY(store->findEscPreset(id));
        dialog.onDeletePreset();
        // records() index 1 is the second question, which names the preset in quotes.
        QCOMPARE(answer.records().at(1).text, QStringLiteral("Are you sure you want to delete the preset \"Crawler\"?"));
        QVERIFY(!store->findEscPreset(id));
        // After deletion the dialog falls back to Custom but keeps the deleted preset's values.
        QCOMPARE(dialog.findChild<QComboBox *>()->currentText(), QStringLiteral("Custom..."));
        QCOMPARE(dialog.axisSettings().escNeutral, 1000);
    }

    // Standard mode with other stored values: shown, locked and kept, not rewritten.
    void standardKeepsStoredValues()
    {
        DialogRig rig;
        AxisSettings settings;
        settings.escMode = 0;
        settings.escNeutral = 1000;
        settings.escFullForward = 1900;
        settings.escFullReverse = 100;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(settings);
        layOut(dialog);
        QCOMPARE(dialog.findChild<QComboBox *>()->currentIndex(), 0);
        QSlider *forward = rowSlider(dialog, "Full Forward");
        QCOMPARE(forward->value(), 1900);
        QCOMPARE(rowSpin(forward)->value(), 1900);
        QVERIFY(!forward->isEnabled());
        // The stored 100, 1000 and 1900 come back unchanged, not replaced by the standard 172, 992
        // and 1811.
        const AxisSettings back = dialog.axisSettings();
        QCOMPARE(QList<int>({back.escFullReverse, back.escNeutral, back.escFullForward}), QList<int>({100, 1000, 1900}));
    }

    void carTab()
    {
        DialogRig rig;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(AxisSettings());
        layOut(dialog);
        // With default settings the Car tab shows these values as labels.
        for (const char *text : {"30s", "10%", "20%", "1200"})
            QVERIFY2(hasLabel(dialog, text), text);
        QSpinBox *buttonSpin = nullptr;
        for (QSpinBox *spin : dialog.findChildren<QSpinBox *>()) {
            // The reverse button box is the one with minimum -1; that value shows the none text
            // instead of a number.
            if (spin->minimum() == -1)
                buttonSpin = spin;
        }
        QCOMPARE(buttonSpin->text(), QStringLiteral("None (Shifter only)"));
        QVERIFY(!buttonSpin->isEnabled());
        // By default deceleration smoothing is off, so its rate row is locked, while soft start is
        // on and its ramp row works.
        QVERIFY(!rowSlider(dialog, "Deceleration Rate")->isEnabled());
        QVERIFY(rowSlider(dialog, "Ramp Duration")->isEnabled());

        // Soft start off keeps its values and greys out its sliders.
        QCheckBox *softStart = nullptr;
        for (QCheckBox *check : dialog.findChildren<QCheckBox *>()) {
            // The soft start box is taken to be the first ticked check box found.
            if (check->isChecked() && !softStart)
                softStart = check;
        }
        softStart->setChecked(false);
        QVERIFY(!rowSlider(dialog, "Ramp Duration")->isEnabled());
        // Unticking keeps the 30 second duration and changes only the flag.
        QCOMPARE(dialog.axisSettings().softStartDurationSec, 30);
        QVERIFY(!dialog.axisSettings().softStartEnabled);

        // Reverse mode: a wheel base is needed to detect its button.
        AxisSettings reverse;
        reverse.reverseEnabled = true;
        dialog.setAxisSettings(reverse);
        // Reverse on unlocks both the button box and Detect.
        QVERIFY(buttonSpin->isEnabled());
        QPushButton *detect = button(dialog, "Detect");
        QVERIFY(detect->isEnabled());
        {
            ModalAnswerer answer;
            answer.press("OK");
            // With no wheel base open, Detect only shows this message.
            detect->click();
            QCOMPARE(answer.records().at(0).title, QStringLiteral("Wheel Base Not Connected"));
            QCOMPARE(answer.records().at(0).text, QStringLiteral("Please connect a wheel base to detect buttons."));
        }

        // Button 3 held on the wheel base: found on the first tick that sees it.
        QVERIFY(rig.openWheel());
        // The button is held before Detect starts, and the first tick that sees it ends the run.
        rig.wheel->setButton(3, true);
        detect->click();
        QCOMPARE(detect->text(), QStringLiteral("Press button..."));
        QVERIFY(!detect->isEnabled());
        // Ticks are called directly, not by waiting on the timer; the extra ticks after the find
        // must change nothing.
        for (int i = 0; i < 5; ++i)
            QMetaObject::invokeMethod(&dialog, "onDetectTick");
        QCOMPARE(buttonSpin->value(), 3);
        QCOMPARE(dialog.axisSettings().reverseButtonIndex, 3);
        QCOMPARE(detect->text(), QStringLiteral("Detect"));
        {
            // The time limit of a run that found its button shows nothing.
            ModalAnswerer answer;
            answer.press("OK");
            // A time limit reached after a run already found its button shows no message.
            QMetaObject::invokeMethod(&dialog, "onDetectTimeout");
            QCoreApplication::processEvents();
            QVERIFY(answer.records().isEmpty());
        }

        // Nothing pressed within the time limit.
        rig.wheel->setButton(3, false);
        // Releases the button and lets the rig's input settle, so the next run sees nothing
        // pressed.
        rig.settle();
        detect->click();
        QMetaObject::invokeMethod(&dialog, "onDetectTick");
        {
            ModalAnswerer answer;
            answer.press("OK");
            QMetaObject::invokeMethod(&dialog, "onDetectTimeout");
            QCOMPARE(answer.records().at(0).title, QStringLiteral("No Button Detected"));
            QCOMPARE(answer.records().at(0).text, QStringLiteral("No button press was detected within 5 seconds."));
        }
        QCOMPARE(detect->text(), QStringLiteral("Detect"));
        // A failed run keeps the button found before, 3.
        QCOMPARE(dialog.axisSettings().reverseButtonIndex, 3);

        // Pressed as the time runs out, before a poll has seen it.
        detect->click();
        // Pressed after Detect starts but with no tick in between; the time limit's final look
        // still takes button 5 without a message.
        rig.wheel->setButton(5, true);
        rig.settle();
        {
            ModalAnswerer answer;
            answer.press("OK");
            QMetaObject::invokeMethod(&dialog, "onDetectTimeout");
            QVERIFY(answer.records().isEmpty());
        }
        QCOMPARE(dialog.axisSettings().reverseButtonIndex, 5);
        rig.wheel->setButton(5, false);
        rig.settle();

        // Unticking reverse keeps its values.
        dialog.onReverseEnabledChanged(false);
        // Turning reverse off locks the controls but keeps button 5.
        QVERIFY(!detect->isEnabled() && !buttonSpin->isEnabled());
        QCOMPARE(dialog.axisSettings().reverseButtonIndex, 5);
    }

    // Reset writes the drive defaults and keeps what the dialog does not show.
    void laterTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("loaded");
        // Columns: the tab to turn to, a heading on that tab, and text showing the value loaded
        // earlier.
        QTest::newRow("steering") << 1 << "Steering Trim" << "center 1100  (+76)";
        QTest::newRow("car") << 2 << "Pit Limiter" << "1500";
    }

    // The Steering and Car tabs are filled after the dialog opens, one per pass, or at once when
    // turned to, with what was loaded before; Tab from the tab bar goes into the tab turned to.
    void laterTabs()
    {
        QFETCH(int, tab);
        QFETCH(QString, title);
        QFETCH(QString, loaded);
        DialogRig rig;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        AxisSettings settings;
        settings.steeringCenter = 1100;
        settings.pitLimiterValue = 1500;
        dialog.setAxisSettings(settings);
        // Before showing, neither later tab has been built yet.
        QVERIFY(!hasLabel(dialog, "Steering Trim") && !hasLabel(dialog, "Pit Limiter"));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *tabs = dialog.findChild<QTabWidget *>();
        // Turning to a tab builds it at once, already filled with the loaded values.
        tabs->setCurrentIndex(tab);
        QVERIFY(hasLabel(dialog, title) && hasLabel(dialog, loaded));
        tabs->tabBar()->setFocus();
        // Tab pressed on the tab bar must move focus into the page now shown.
        QTest::keyClick(tabs->tabBar(), Qt::Key_Tab);
        QVERIFY(tabs->currentWidget()->isAncestorOf(QApplication::focusWidget()));
        // The other later tab is built on a later pass, hence QTRY.
        QTRY_VERIFY(hasLabel(dialog, "Steering Trim") && hasLabel(dialog, "Pit Limiter"));
        QCOMPARE(dialog.axisSettings().pitLimiterValue, 1500);
    }

    void carValuesBeforeTheTab_data()
    {
        QTest::addColumn<int>("pitLimit");
        QTest::addColumn<int>("reverseMax");
        QTest::addColumn<int>("keptPitLimit");
        QTest::addColumn<int>("keptReverseMax");
        QTest::newRow("in range") << 1500 << 80 << 1500 << 80;
        // A value past a control's end is written back as the control's end, unless the control
        // stood there already.
        QTest::newRow("past the ends") << 3000 << 150 << 2047 << 150;
        // Values below the ends come back as 0 for both.
        QTest::newRow("below the ends") << -5 << -1 << 0 << 0;
    }

    // The Car tab's controls write back what they hold, built or not yet, and show what the copy
    // holds.
    void carValuesBeforeTheTab()
    {
        QFETCH(int, pitLimit);
        QFETCH(int, reverseMax);
        QFETCH(int, keptPitLimit);
        QFETCH(int, keptReverseMax);
        DialogRig rig;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        AxisSettings settings;
        settings.pitLimiterValue = pitLimit;
        settings.reverseMaxPercent = reverseMax;
        dialog.setAxisSettings(settings);
        QVERIFY(!hasLabel(dialog, "Pit Limiter"));
        // Already clamped before the Car tab exists, so the copy reports what the controls will
        // hold.
        QCOMPARE(dialog.axisSettings().pitLimiterValue, keptPitLimit);
        QCOMPARE(dialog.axisSettings().reverseMaxPercent, keptReverseMax);
        dialog.findChild<QTabWidget *>()->setCurrentIndex(2);
        // The value the copy holds, also where the stored one was past the slider's end.
        QVERIFY(hasLabel(dialog, QString::number(keptPitLimit)));
        QCOMPARE(dialog.axisSettings().pitLimiterValue, keptPitLimit);
        QCOMPARE(dialog.axisSettings().reverseMaxPercent, keptReverseMax);
    }

    void resetToDefaults()
    {
        DialogRig rig;
        AxisSettings loaded;
        loaded.steering.inverted = true;
        loaded.throttle.deadzone = 0.2f;
        loaded.wheelRotationDeg = 540;
        loaded.steeringAngleDeg = 30;
        loaded.gearThrottleLimitEnabled = true;
        loaded.gearThrottleLimitPercent[0] = 40;
        loaded.escMode = 2;
        loaded.escNeutral = 1000;
        loaded.steeringCenter = 1100;
        loaded.softStartEnabled = false;
        loaded.softStartDurationSec = 12;
        loaded.smoothDeceleration = true;
        loaded.decelRate = 70;
        loaded.pitLimiterEnabled = true;
        loaded.pitLimiterValue = 1500;
        loaded.reverseEnabled = true;
        loaded.reverseButtonIndex = 7;
        loaded.reverseMaxPercent = 50;
        loaded.stuckThrottleDetectionEnabled = false;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(loaded);
        // The loaded settings differ from the defaults in every group, so each group shows whether
        // reset touched it.
        button(dialog, "Reset to defaults")->click();
        QJsonObject got = dialog.axisSettings().toJson();
        QJsonObject want = AxisSettings().toJson();
        // The axes, rotation, steering angle and gear limits stay as loaded.
        for (const char *key : {"Steering", "Throttle", "wheelRotationDeg", "steeringAngleDeg",
                                "gearThrottleLimitEnabled", "gearThrottleLimitPercent"}) {
            QVERIFY2(got.value(key) == loaded.toJson().value(key), key);
            got.remove(key);
            want.remove(key);
        }
        QCOMPARE(got, want);
        // Reset also makes the default centre of 1024 live on the controller.
        QCOMPARE(rig.controller->axisSettings().steeringCenter, 1024);
    }

    // The ESC mode list shows its built-in item whole, with the current item as tool tip, and
    // the dialog's scroll area never scrolls sideways.
    void escModeShownWhole()
    {
        DialogRig rig;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(AxisSettings());
        layOut(dialog);
        dialog.findChild<QTabWidget *>()->setCurrentIndex(0);
        QCoreApplication::processEvents();
        auto *combo = dialog.findChild<QComboBox *>();
        QCOMPARE(combo->currentText(), QStringLiteral("Traxxas/Tamiya/Arma Standard (172-992-1811)"));
        QCOMPARE(combo->toolTip(), combo->currentText());
        // At least its size hint wide, so the built-in item's long name is not cut off.
        QVERIFY2(combo->width() >= combo->sizeHint().width(), qPrintable(QString::number(combo->width())));
        QVERIFY(combo->width() >= 240);
        auto *scroll = dialog.findChild<QScrollArea *>();
        // Both hidden now and set never to show, so a later resize cannot bring back sideways
        // scrolling.
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // A number box beside a slider shows the focus on its border, as the theme's inputs do.
    void numberBoxShowsFocus()
    {
        DialogRig rig;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        layOut(dialog);
        // Turns to the Steering tab, then makes the window active so focus can land on a widget in
        // it.
        dialog.findChild<QTabWidget *>()->setCurrentIndex(1);
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSpinBox *box = rowSpin(rowSlider(dialog, "Full Left"));
        box->setFocus(Qt::TabFocusReason);
        QVERIFY(box->hasFocus());
        // The pixel at the top middle of the box, on its border, must be the theme's accent
        // colour.
        QCOMPARE(box->grab().toImage().pixelColor(box->width() / 2, 0), ostra::ThemeColors::accent);
    }

    void render()
    {
        DialogRig rig;
        AxisSettings settings;
        // Custom ESC values, an off-centre trim, smoothing and reverse turned on, so the pictures
        // show unlocked and enabled rows.
        settings.escMode = 2;
        settings.escNeutral = 990;
        settings.escFullForward = 1800;
        settings.escFullReverse = 180;
        settings.steeringLeft = 200;
        settings.steeringCenter = 1030;
        settings.steeringRight = 1850;
        settings.smoothDeceleration = true;
        settings.reverseEnabled = true;
        EscConfigDialog dialog(rig.controller.get(), nullptr);
        dialog.setAxisSettings(settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *tabs = dialog.findChild<QTabWidget *>();
        // One name per tab, in tab order; each picture's file name is taken from it.
        static const char *const names[] = {"throttle", "steering", "car"};
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            QVERIFY(dialog.grab().toImage().save(ostratest::dialogPicture(QStringLiteral("drive-settings-%1").arg(names[i]))));
        }
        // Tall enough to show the whole Car tab without scrolling.
        dialog.resize(dialog.width(), 1300);
        QCoreApplication::processEvents();
        QVERIFY(dialog.grab().toImage().save(ostratest::dialogPicture("drive-settings-car-whole")));
    }

    void darkTheme()
    {
        // The dark run skips this, so only the light run starts the dark rerun of render.
        if (ostra::isDarkTheme())
            QSKIP("this run is the dark one");
        // Runs render again under the dark theme for the "dialogs" group and fails if that run
        // fails.
        QVERIFY(ostratest::runDarkTwin("dialogs", {"render"}));
    }
};

// Starts a widgets application for the test class and runs its slots in order.
OSTRA_TEST_MAIN_WIDGETS(TestEscConfigDialog)
#include "tst_escconfigdialog.moc"
