/*
 * Checks the car dialog against a fleet cut down to two cars, the running one and the stopped one.
 * Most tests set the running station's state, open a dialog through openLoaded, click one control
 * and read the request the station received. openLoaded waits for the tuning to load and clears
 * the record first. A click that should send nothing is proven with answeredSoFar: the station
 * answers in order, so an answer to a later request means any earlier one is already recorded.
 * QtTest runs the slots in the order written, and the last two tests depend on that.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWebSocket>

#include <memory>

#include "ostraui/pill.h"
#include "racecontrol/pages/racecardialog.h"
#include "racecontrol/pages/racedisplay.h"
#include "racecontrol/racestationlink.h"
#include "racefleet.h"
#include "support/timergate.h"
#include "support/widgets/widgetlookup.h"

using corvane::RaceCarDialog;

namespace {

// Returns the named stepper's first label, which holds the value the stepper shows.
QLabel *stepperValue(QWidget *dialog, const QString &stepper)
{
    return dialog->findChild<QWidget *>(stepper)->findChild<QLabel *>();
}

// Only the sign of step counts: it gives one click on the minus or the plus button.
void clickStepper(QWidget *dialog, const QString &stepper, int step)
{
    dialog->findChild<QWidget *>(stepper)->findChild<QPushButton *>(step < 0 ? "minus" : "plus")->click();
}

// Only the first label with this text decides the result. isVisibleTo judges visibility relative
// to the parent, so the check also works on dialogs that were never shown. The result is false
// when no label has the text.
bool labelShown(QWidget *parent, const QString &text)
{
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label->isVisibleTo(parent);
    }
    return false;
}

} // namespace

// The car dialog against a running and a stopped car at fake stations.
class TestRaceCarDialog : public QObject
{
    Q_OBJECT

private:
    // Holds only the Running and Stopped stations; see initTestCase.
    RaceFleet m_fleet;
    // The links' own clocks held (keep-alive, silence, reconnection): a test that a busy machine
    // holds back for seconds does not have its links judged silent, and its requests lost with them.
    ostratest::TimerGate m_linkClocks;
    ostratest::FakeRaceStation *running() { return m_fleet.rig.station(RaceFleet::Running); }
    const QString m_id = RaceFleet::id(RaceFleet::Running);

    // A dialog on the running car, its tuning loaded.
    std::unique_ptr<RaceCarDialog> openLoaded()
    {
        // The dialog gets car index 0, shown as 01. The wait ends when the loading note is hidden
        // and strength has moved off 0%. On timeout the helper returns nullptr, so the caller's
        // QVERIFY fails.
        auto dialog = std::make_unique<RaceCarDialog>(m_fleet.control.get(), m_id, 0);
        if (!QTest::qWaitFor([&] { return !labelShown(dialog.get(), "Loading car settings\u2026")
                                          && stepperValue(dialog.get(), "strength")->text() != "0%"; }, ostratest::Patience))
            return nullptr;
        // Cleared so that the requests made while loading do not count in the test.
        running()->clearRecord();
        return dialog;
    }

    // Whether the station has answered all that was asked of it before: it answers in order.
    bool answeredSoFar(const QString &id)
    {
        // The flag is shared with the callback, so a reply that arrives after a timed-out wait
        // still writes to live memory. Any answer counts, whether it succeeded or failed.
        auto answered = std::make_shared<bool>(false);
        m_fleet.control->request(id, "get_lounge_state", {}, [answered](bool, const QJsonObject &) { *answered = true; });
        return QTest::qWaitFor([&] { return *answered; }, ostratest::Patience);
    }

    void setOwnCap(bool on, int percent)
    {
        running()->setStateValue("speedCap", on);
        running()->setStateValue("speedCapPercent", percent);
        running()->pushState();
        // Race control's percent reads 0 for a car without its own cap, which is what the off case
        // waits for.
        QVERIFY(QTest::qWaitFor([&] { return corvane::speedCapPercentOf(*m_fleet.control->findStation(m_id)) == (on ? percent : 0); },
                                ostratest::Patience));
    }

private slots:
    void initTestCase()
    {
        ostra::installTheme(*qApp);
        // Helicopter is 2, so setUp and settle bring up only the Running and Stopped stations.
        const QString reason = m_fleet.setUp(RaceFleet::Helicopter);
        if (!reason.isEmpty())
            QSKIP(qPrintable("the car dialog is tested against stations inside network namespaces: " + reason));
        QVERIFY(m_fleet.settle(RaceFleet::Helicopter));
        // Each link found to a station has its timers held from here to the end of the run.
        for (const corvane::RaceStationLink *link : m_fleet.control->findChildren<corvane::RaceStationLink *>())
            m_linkClocks.hold(link);
    }

    void fineTuneSteps_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("step");
        QTest::addColumn<QJsonObject>("sent");
        // The rows mark the fine tune's bounds. Stepping down from no cap sends 95, and stepping
        // up from 95 lifts the cap. Stepping up from no cap, or down from 10, sends nothing, and
        // 42 steps up to 45.
        QTest::newRow("- at no cap") << 0 << -1 << QJsonObject{{"enabled", true}, {"percent", 95}};
        QTest::newRow("+ at no cap sends nothing") << 0 << 1 << QJsonObject();
        QTest::newRow("+ at 95 lifts the cap") << 95 << 1 << QJsonObject{{"enabled", false}};
        QTest::newRow("- at 10 sends nothing") << 10 << -1 << QJsonObject();
        QTest::newRow("+ at 42 snaps to 45") << 42 << 1 << QJsonObject{{"enabled", true}, {"percent", 45}};
    }

    void fineTuneSteps()
    {
        QFETCH(int, own);
        QFETCH(int, step);
        QFETCH(QJsonObject, sent);
        // An own cap of 0 stands for no cap.
        setOwnCap(own != 0, own);
        auto dialog = openLoaded();
        QVERIFY(dialog);
        clickStepper(dialog.get(), "fineTune", step);
        // An empty row means that no request is expected at all.
        if (sent.isEmpty()) {
            // A change would have gone out before the station answers what is asked now.
            QVERIFY(answeredSoFar(m_id));
            QCOMPARE(running()->requests("set_lounge_speed_cap").size(), 0);
            return;
        }
        // One click sends exactly one request, with the data given in the row.
        QTRY_COMPARE_WITH_TIMEOUT(running()->requests("set_lounge_speed_cap").size(), 1, ostratest::Patience);
        QCOMPARE(running()->requests("set_lounge_speed_cap").first().value("data").toObject(), sent);
    }

    void capStatusTexts()
    {
        setOwnCap(false, 0);
        auto dialog = openLoaded();
        QVERIFY(dialog);
        // The all-cars cap of the fleet is 50 on this car.
        QVERIFY(labelShown(dialog.get(), "All-cars cap 50%"));
        QCOMPARE(stepperValue(dialog.get(), "fineTune")->text(), QString("Full"));
        setOwnCap(true, 75);
        // The dialog is refreshed by hand after each push. An own cap of 75, above 50, says the
        // all-cars cap applies; an own cap of 30, below it, is shown as the car's maximum.
        dialog->refresh();
        QVERIFY(labelShown(dialog.get(), "75% \u00B7 all-cars 50% applies"));
        setOwnCap(true, 30);
        dialog->refresh();
        QVERIFY(labelShown(dialog.get(), "Max 30% throttle"));
    }

    void tuningSteps_data()
    {
        QTest::addColumn<QString>("stepper");
        QTest::addColumn<int>("step");
        QTest::addColumn<QJsonObject>("axis");
        QTest::addColumn<QJsonObject>("ffb");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("sent");
        const QJsonObject axis{{"steeringCenter", 992}, {"smoothDeceleration", true}, {"decelRate", 5}};
        const QJsonObject ffb{{"enabled", true}, {"strength", 0.33}, {"centering", 1.0}, {"capable", true}};
        // The trim rows start at the ends, 2047 and 0, and still expect a request with the value
        // unchanged. Each row sends only the key it changed, not the whole settings object.
        QTest::newRow("trim + at 2047") << "trim" << 1 << QJsonObject{{"steeringCenter", 2047}} << ffb
                                        << "set_axis_settings" << QJsonObject{{"steeringCenter", 2047}};
        QTest::newRow("trim - at 0") << "trim" << -1 << QJsonObject{{"steeringCenter", 0}} << ffb
                                     << "set_axis_settings" << QJsonObject{{"steeringCenter", 0}};
        // From rate 5, one step down sends 1. Strength 0.33 steps up by 0.05 to 0.38, and
        // centering already at 1.0 still sends 1.0.
        QTest::newRow("rate - at 5") << "rate" << -1 << axis << ffb << "set_axis_settings" << QJsonObject{{"decelRate", 1}};
        QTest::newRow("strength 0.33 +") << "strength" << 1 << axis << ffb << "set_wheel_ffb" << QJsonObject{{"strength", 0.38}};
        QTest::newRow("centering 1.0 +") << "centering" << 1 << axis << ffb << "set_wheel_ffb" << QJsonObject{{"centering", 1.0}};
    }

    void tuningSteps()
    {
        QFETCH(QString, stepper);
        QFETCH(int, step);
        QFETCH(QJsonObject, axis);
        QFETCH(QJsonObject, ffb);
        QFETCH(QString, event);
        QFETCH(QJsonObject, sent);
        // Set before the dialog opens, so these are what it loads.
        running()->setAxisSettings(axis);
        running()->setWheelFfb(ffb);
        auto dialog = openLoaded();
        QVERIFY(dialog);
        clickStepper(dialog.get(), stepper, step);
        QTRY_COMPARE_WITH_TIMEOUT(running()->requests(event).size(), 1, ostratest::Patience);
        QCOMPARE(running()->requests(event).first().value("data").toObject(), sent);
    }

    void undoSendsTheFirstValue()
    {
        running()->setAxisSettings({{"steeringCenter", 1000}, {"smoothDeceleration", false}, {"decelRate", 50}});
        auto dialog = openLoaded();
        QVERIFY(dialog);
        QPushButton *undo = ostratest::withText<QPushButton>(dialog.get(), "Undo");
        // Undo starts disabled because nothing has changed yet.
        QVERIFY(!undo->isEnabled());
        clickStepper(dialog.get(), "trim", 1);
        // A trim step is 1: 1000 shows 1001.
        QCOMPARE(stepperValue(dialog.get(), "trim")->text(), QString("1001"));
        QVERIFY(undo->isEnabled());
        undo->click();
        // Two requests go out: the step's 1001, then undo's value of 1000, which the dialog had
        // loaded first.
        QTRY_COMPARE_WITH_TIMEOUT(running()->requests("set_axis_settings").size(), 2, ostratest::Patience);
        QCOMPARE(running()->requests("set_axis_settings").last().value("data").toObject(), QJsonObject({{"steeringCenter", 1000}}));
    }

    // The big button stops this car alone and, once its station reports it stopped, resumes it.
    void bigButtonStopsAndResumesThisCar()
    {
        auto dialog = openLoaded();
        QVERIFY(dialog);
        ostratest::FakeRaceStation *other = m_fleet.rig.station(RaceFleet::Stopped);
        other->clearRecord();
        // The text carries the car number, 01 for index 0, with two spaces after the square.
        ostratest::withText<QPushButton>(dialog.get(), "\u25A0  Stop car 01")->click();
        QTRY_VERIFY_WITH_TIMEOUT(corvane::isStationStopped(*m_fleet.control->findStation(m_id)), ostratest::Patience);
        dialog->refresh();
        // The stopped note appears only after refresh, once race control holds the stop.
        QVERIFY(labelShown(dialog.get(), "Stopped from race control. The driver has no throttle until you resume it."));
        QPushButton *resume = ostratest::withText<QPushButton>(dialog.get(), "\u25B6  Resume car 01");
        QVERIFY(resume);
        QCOMPARE(resume->property("txState").toString(), QString("go"));
        // Stop must not have sent a release along with it.
        QCOMPARE(running()->events().count("action_lounge_release"), 0);
        resume->click();
        QTRY_VERIFY_WITH_TIMEOUT(!corvane::isStationStopped(*m_fleet.control->findStation(m_id)), ostratest::Patience);
        dialog->refresh();
        QVERIFY(ostratest::withText<QPushButton>(dialog.get(), "\u25A0  Stop car 01"));
        QCOMPARE(running()->events().count("action_lounge_stop"), 1);
        QCOMPARE(running()->events().count("action_lounge_release"), 1);
        // The stopped car's station heard neither event, so the button reaches the running car
        // alone.
        QVERIFY(!other->events().contains("action_lounge_stop"));
        QVERIFY(!other->events().contains("action_lounge_release"));
    }

    void wheelWithoutForceFeedback()
    {
        // With capable false the note shows and the strength stepper is hidden, even though force
        // feedback is enabled and has values.
        running()->setWheelFfb({{"enabled", true}, {"strength", 0.5}, {"centering", 0.5}, {"capable", false}});
        auto dialog = openLoaded();
        QVERIFY(dialog);
        QVERIFY(labelShown(dialog.get(), "No force-feedback wheel connected to this station"));
        QVERIFY(!dialog->findChild<QWidget *>("strength")->isVisibleTo(dialog.get()));
    }

    void nameEditsFollowTheNameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedDriver");
        QTest::newRow("renamed") << "Red Five" << "Ann" << "Red Five" << "Ann";
        // Each row gives what is typed and what is stored. A refused car name leaves Pit 3, and a
        // refused driver's name leaves the empty driver the test starts from.
        QTest::newRow("direction override in the car name") << "abc\u202Eexe.live" << "Ann" << "Pit 3" << "Ann";
        QTest::newRow("tab in the driver") << "Pit 3" << "Ann\tBo" << "Pit 3" << "";
        // Names that show nothing are stored for neither field, yet these rows expect no refusal
        // message.
        QTest::newRow("names that show nothing") << "\u200B\u200B" << "\u2800" << "Pit 3" << "";
    }

    // Car and driver names follow the rule of profile names, and say why a name is refused; the
    // title follows the car's name.
    void nameEditsFollowTheNameRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, driver);
        corvane::RaceControl *control = m_fleet.control.get();
        // Reset before the dialog opens, so a refused entry leaves known values behind.
        control->renameStation(m_id, "Pit 3");
        control->setDriverName(m_id, QString());
        RaceCarDialog dialog(control, m_id, 0);
        // The first line edit holds the car's name and the second the driver's.
        dialog.findChildren<QLineEdit *>().at(0)->setText(name);
        dialog.findChildren<QLineEdit *>().at(1)->setText(driver);
        dialog.commitNameEdits();
        dialog.refresh();
        QTEST(control->findStation(m_id)->name, "storedName");
        QTEST(control->driverName(m_id), "storedDriver");
        // The title joins the shown number to the stored name, so after a refusal it still ends in
        // Pit 3.
        QCOMPARE(dialog.windowTitle(), "01 \u00B7 " + control->findStation(m_id)->name);
        // Picks the refusal expected, if any: the car name's for a direction override, else the
        // driver's for a tab, and none for the other rows.
        const QString refused = name.contains(QChar(0x202E)) ? "A car name" : driver.contains('\t') ? "A driver's name" : "";
        QCOMPARE(labelShown(&dialog, refused + " cannot contain line breaks, tabs, other control characters or text "
                                                "direction overrides."), !refused.isEmpty());
        // The name is reset again for the tests after this one.
        control->renameStation(m_id, "Pit 3");
    }

    void render()
    {
        running()->setAxisSettings({{"steeringCenter", 1000}, {"smoothDeceleration", true}, {"decelRate", 40}});
        running()->setWheelFfb({{"enabled", true}, {"strength", 0.6}, {"centering", 0.3}, {"capable", true}});
        setOwnCap(true, 75);
        // Both cars are drawn. Each dialog takes its own index as its number and has a shown
        // parent of fixed size to be composed against.
        for (int car : {int(RaceFleet::Running), int(RaceFleet::Stopped)}) {
            QWidget parent;
            parent.resize(900, 1000);
            parent.show();
            RaceCarDialog dialog(m_fleet.control.get(), RaceFleet::id(car), car, &parent);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // This request follows the dialog's loading requests, so its answer means theirs came
            // back before the grab.
            QVERIFY(answeredSoFar(RaceFleet::id(car)));
            QVERIFY(ostratest::composeDialog(&parent, &dialog).save(racePicture(car == RaceFleet::Running ? "car-dialog" : "car-dialog-stopped")));
        }
    }

    // A station left silent keeps its unanswered requests first in line for a while, so these run
    // last. Its requests lost with the link, the dialog asks again once the station is linked again.
    void silentStationKeepsLoading()
    {
        // No answer to an earlier request is still on its way to be taken for this dialog's.
        QVERIFY(answeredSoFar(m_id));
        // A silent station still records requests but answers none of them.
        running()->setSilent(true);
        const int asked = running()->requests("get_wheel_ffb").size();
        RaceCarDialog dialog(m_fleet.control.get(), m_id, 0);
        // The new dialog asks for force feedback once more, and counting up from asked shows that
        // its request reached the station.
        QTRY_COMPARE_WITH_TIMEOUT(running()->requests("get_wheel_ffb").size(), asked + 1, ostratest::Patience);
        QVERIFY(labelShown(&dialog, "Loading car settings\u2026"));
        QVERIFY(labelShown(&dialog, "This station doesn't report force feedback"));
        // With no answers, trim shows the em dash that marks an empty value.
        QCOMPARE(stepperValue(&dialog, "trim")->text(), QString("\u2014"));

        corvane::RaceStationLink *link = nullptr;
        for (corvane::RaceStationLink *each : m_fleet.control->findChildren<corvane::RaceStationLink *>())
            link = each->url().host() == RaceFleet::host(RaceFleet::Running) ? each : link;
        QVERIFY(link);
        link->findChild<QWebSocket *>()->abort();
        // Aborting the socket drops the link at once, so the status reads NoSignal without any
        // wait.
        QCOMPARE(m_fleet.control->findStation(m_id)->status, corvane::NoSignal);
        running()->setSilent(false);
        // The reconnection's clock is held: opened again at once.
        QVERIFY(QMetaObject::invokeMethod(link, "open"));
        // Loading ends in the same dialog, with no new one made: it asked again once the link was
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(!labelShown(&dialog, "Loading car settings\u2026") && stepperValue(&dialog, "strength")->text() != "0%",
                                 ostratest::Patience);
    }

    void repliesAfterCloseAreDropped()
    {
        // The silence before may have outlasted the link's keep-alive: linked again first.
        QTRY_COMPARE_WITH_TIMEOUT(m_fleet.control->findStation(m_id)->status, corvane::Linked, ostratest::Patience);
        // A QPointer clears itself when its dialog is deleted, which the last check reads.
        QPointer<RaceCarDialog> dialog = new RaceCarDialog(m_fleet.control.get(), m_id, 0);
        const int before = running()->requests("get_axis_settings").size();
        // The dialog is deleted right after it is made, before any reply to its requests can
        // arrive.
        delete dialog;
        // The replies still arrive and find the dialog gone.
        QTRY_COMPARE_WITH_TIMEOUT(running()->requests("get_wheel_ffb").size(), before + 1, ostratest::Patience);
        // Once this later request is answered, every reply meant for the deleted dialog has
        // already arrived.
        QVERIFY(answeredSoFar(m_id));
        QVERIFY(dialog.isNull());
    }

    // Runs render again in the dark theme.
    void renderDarkTheme() { QVERIFY(renderDarkToo({"render"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestRaceCarDialog)
#include "tst_racecardialog.moc"
