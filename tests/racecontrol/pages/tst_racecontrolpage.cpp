#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>

#include "ostraui/pill.h"
#include "ostraui/toast.h"
#include "platform/storage/settingsfile.h"
#include "racecontrol/pages/racecarcard.h"
#include "racecontrol/pages/racecardialog.h"
#include "racecontrol/pages/racecontrolpage.h"
#include "racecontrol/pages/racedisplay.h"
#include "racecontrol/pages/racestationsdialog.h"
#include "racefleet.h"
#include "support/racelinkclocks.h"
#include "support/widgets/widgetlookup.h"

using corvane::RaceControl;
using corvane::RaceControlPage;

namespace {

QPushButton *button(QWidget *parent, const QString &text) { return ostratest::withText<QPushButton>(parent, text); }

QStringList labelTexts(QWidget *parent)
{
    QStringList texts;
    for (QLabel *label : parent->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

bool emptyStateShown(QWidget *page)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text() == "No stations chosen")
            return label->isVisible();
    }
    return false;
}

// The count labels in their order on the page: running, stopped, not ready.
QStringList counts(QWidget *page)
{
    QStringList result;
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->font().pixelSize() == 28 || qFuzzyCompare(label->font().pointSizeF(), 21.0))
            result.append(label->text());
    }
    return result;
}

QString toastText(QWidget *page)
{
    auto *toast = page->window()->findChild<ostra::Toast *>();
    return toast ? toast->text() : QString();
}

// The texts of the page's buttons whose shown part the bubble of its toast covers, once it is in.
QStringList coveredByToast(QWidget *page)
{
    auto *toast = page->findChild<ostra::Toast *>();
    if (!toast || !QTest::qWaitFor([toast] { return toast->opacity() == 1.0; }))
        return {"no toast"};
    const QRect bubble = toast->geometry().adjusted(12, 6, -12, -18);
    QStringList covered;
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->visibleRegion().boundingRect().translated(button->mapTo(page, QPoint())).intersects(bubble))
            covered.append(button->text());
    }
    return covered;
}

// The layouts that run outside the card, and the largest share of the card one of its paints
// covers.
struct LayoutAndPaintSpy : QObject
{
    explicit LayoutAndPaintSpy(QWidget *card)
        : m_card(card)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        if (event->type() == QEvent::LayoutRequest && widget != m_card && !m_card->isAncestorOf(widget))
            layoutsOutside.append(widget->metaObject()->className());
        if (event->type() == QEvent::Paint && widget == m_card) {
            qint64 area = 0;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += qint64(rect.width()) * rect.height();
            largestCardShare = std::max(largestCardShare, double(area) / (m_card->width() * m_card->height()));
        }
        return false;
    }
    QStringList layoutsOutside;
    double largestCardShare = 0;

private:
    QWidget *m_card;
};

// The page shown, once STOP ALL clicked there has the fleet's running car stopped.
bool shownHoldingItsCar(RaceFleet &fleet, RaceControlPage &page)
{
    page.resize(1280, 800);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return false;
    page.stopAll();
    return QTest::qWaitFor([&fleet] {
        const corvane::RaceStation *car = fleet.control->findStation(RaceFleet::id(RaceFleet::Running));
        return car && corvane::isStationStopped(*car);
    });
}

} // namespace

// The race control page: counts, the all-cars cap, the fleet buttons, cards per chosen station.
class TestRaceControlPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ostra::installTheme(*qApp); }
    void init() { corvane::SettingsFile().remove("raceControl"); }

    void noStationIsAllLocked()
    {
        RaceControl control;
        RaceControlPage page(&control);
        page.resize(1280, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(counts(&page), QStringList({"0", "0", "0"}));
        QVERIFY(emptyStateShown(&page));
        QPushButton *stopAll = button(&page, "\u25A0  STOP ALL");
        QVERIFY(stopAll);
        QVERIFY(!stopAll->isEnabled());
        QCOMPARE(stopAll->property("txState").toString(), QString("locked"));
        QVERIFY(!button(&page, "Resume all")->isEnabled());
        for (const char *cap : {"Off", "75%", "50%", "30%"}) {
            QVERIFY(!button(&page, cap)->isEnabled());
            QVERIFY(!button(&page, cap)->isChecked());
        }
        QCOMPARE(page.findChild<ostra::Pill *>()->text(), QString("Safety link off"));
        QVERIFY(renderPage(&page, "page-empty"));

        // A station let go unconfirmed is told in the open stations dialog, else in a toast.
        page.openStationsDialog();
        emit control.errorOccurred("In the dialog");
        QCOMPARE(toastText(&page), QString());
        page.findChild<corvane::RaceStationsDialog *>()->close();
        emit control.errorOccurred("On the page");
        QCOMPARE(toastText(&page), QString("On the page"));
        // Above STOP ALL, not over it.
        page.stopAll();
        QCOMPARE(toastText(&page), QString("No cars online to stop"));
        QCOMPARE(coveredByToast(&page), QStringList());
        QVERIFY(renderPage(&page, "page-toast"));
    }

    void fleetCountsCapsAndResume()
    {
        RaceFleet fleet;
        const QString reason = fleet.setUp();
        if (!reason.isEmpty())
            QSKIP(qPrintable("the page is tested against stations inside network namespaces: " + reason));
        QVERIFY(fleet.settle());
        RaceControlPage page(fleet.control.get());
        page.resize(1280, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Running and stopped take race control; the other five are not ready.
        QCOMPARE(counts(&page), QStringList({"1", "1", "5"}));
        QVERIFY(!emptyStateShown(&page));
        // All-cars caps 50 and 75: mixed.
        QVERIFY(labelTexts(&page).contains("Mixed"));
        for (const char *cap : {"Off", "75%", "50%", "30%"}) {
            QVERIFY(button(&page, cap)->isEnabled());
            QVERIFY(!button(&page, cap)->isChecked());
        }
        QVERIFY(renderPage(&page, "page"));

        // A card opens its car's dialog with the card's own number.
        corvane::RaceCarCard *second = nullptr;
        for (corvane::RaceCarCard *card : page.findChildren<corvane::RaceCarCard *>())
            second = card->stationId() == RaceFleet::id(RaceFleet::Stopped) ? card : second;
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 20, 20));
        auto *dialog = page.findChild<corvane::RaceCarDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("02 \u00B7 Pit 4"));
        dialog->close();

        // One click on Resume all arms it and sends nothing; a second within 3 s releases every
        // eligible car once.
        ostratest::FakeRaceStation *stopped = fleet.rig.station(RaceFleet::Stopped);
        ostratest::FakeRaceStation *running = fleet.rig.station(RaceFleet::Running);
        stopped->clearRecord();
        running->clearRecord();
        QPushButton *resume = button(&page, "Resume all");
        resume->click();
        QCOMPARE(resume->text(), QString("Click again to resume"));
        QCOMPARE(resume->property("txState").toString(), QString("go"));
        QTest::qWait(200);
        QCOMPARE(stopped->events().count("action_lounge_release"), 0);
        // A STOP ALL in between asks for both clicks again.
        button(&page, "\u25A0  STOP ALL")->click();
        QCOMPARE(resume->text(), QString("Resume all"));
        resume->click();
        resume->click();
        QTRY_COMPARE(stopped->events().count("action_lounge_release"), 1);
        QTRY_COMPARE(running->events().count("action_lounge_release"), 1);
        QTRY_COMPARE(counts(&page), QStringList({"2", "0", "5"}));
        QCOMPARE(button(&page, "Resume all")->isEnabled(), false);

        // The all-cars cap goes to every eligible car; equal caps select their button.
        page.setAllCarsCap(30);
        QTRY_VERIFY(button(&page, "30%")->isChecked());
        QVERIFY(labelTexts(&page).contains("Max 30% throttle"));
        QCOMPARE(stopped->requests("set_lounge_pit_limiter").last().value("data").toObject(),
                 QJsonObject({{"enabled", true}, {"percent", 30}}));
        page.setAllCarsCap(0);
        QTRY_VERIFY(button(&page, "Off")->isChecked());
        QVERIFY(labelTexts(&page).contains("No limit"));
        QCOMPARE(running->requests("set_lounge_pit_limiter").last().value("data").toObject(),
                 QJsonObject({{"enabled", false}}));

        // Where a toast would rest, a laptop's page has the first row's Stop buttons: it hides
        // none of them.
        page.resize(1280, 640);
        emit fleet.control->errorOccurred("Couldn't reach Pit 9");
        QCOMPARE(coveredByToast(&page), QStringList());
        QVERIFY(renderPage(&page, "page-cards-toast"));
    }

    void carStateShown_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("counted");
        QTest::addColumn<QString>("safety");
        const QStringList running{"1", "0", "0"};
        QTest::newRow("running") << "" << "Running" << running << "Safety link on";
        QTest::newRow("transmitter not connected") << "no transmitter" << "No transmitter" << QStringList{"0", "0", "1"}
                                                   << "Safety link on";
        QTest::newRow("watchdog switched off elsewhere") << "watchdog 0" << "Not covered" << running
                                                         << "Safety link: 1 car not covered";
        QTest::newRow("slower watchdog set elsewhere") << "watchdog 5000" << "Not covered" << running
                                                       << "Safety link: 1 car not covered";
        QTest::newRow("stricter watchdog set elsewhere") << "watchdog 1000" << "Running" << running << "Safety link on";
        // It drives until its stop lands: counted as running, never as stopped.
        QTest::newRow("back unstopped after STOP ALL") << "back unstopped" << "Stopping" << QStringList{"1", "0", "0"}
                                                       << "Safety link on";
    }

    // With the safety link on: a car whose transmitter is not connected is not running, and one
    // whose watchdog is not armed as set (re-arming refused here) is shown without cover.
    void carStateShown()
    {
        QFETCH(QString, change);
        QFETCH(QString, state);
        QFETCH(QStringList, counted);
        QFETCH(QString, safety);
        RaceFleet fleet;
        const QString reason = fleet.setUp(RaceFleet::Stopped);
        if (!reason.isEmpty())
            QSKIP(qPrintable("the page is tested against stations inside network namespaces: " + reason));
        // The links' own clocks held (keep-alive, silence, reconnection): a car the safety link
        // arms is not taken for lost when a busy machine holds the test back for seconds.
        ostratest::TimerGate linkClocks;
        ostratest::holdRaceLinks(fleet.control.get(), &linkClocks);
        QVERIFY(fleet.settle(RaceFleet::Stopped));
        ostratest::FakeRaceStation *station = fleet.rig.station(RaceFleet::Running);
        fleet.control->setWatchdog(true, 2000);
        QTRY_VERIFY(station->loungeState().value("watchdog").toBool());
        RaceControlPage page(fleet.control.get());
        page.resize(1280, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.findChild<ostra::Pill *>()->text(), QString("Safety link on"));
        if (change == "back unstopped") {
            // It refuses the stop here, so that the card shows the stop on its way.
            page.stopAll();
            QTRY_VERIFY(station->loungeState().value("stopped").toBool());
            station->stop();
            QTRY_COMPARE(fleet.control->findStation(RaceFleet::id(RaceFleet::Running))->status, corvane::NoSignal);
            station->refuse("action_lounge_stop", "Station busy");
            station->setStateValue("stopped", false);
            fleet.rig.net()->inStations([station] { QVERIFY(station->listen(QHostAddress(RaceFleet::host(RaceFleet::Running)), 12345)); });
            ostratest::reopenRaceLinks(fleet.control.get());
        } else if (change == "no transmitter") {
            station->pushLive({{"throttle", 0.0}, {"transmitterConnected", false}});
        } else if (change.startsWith("watchdog")) {
            const int timeout = change.section(' ', 1).toInt();
            station->refuse("set_lounge_watchdog", "Station busy");
            station->setStateValue("watchdog", timeout > 0);
            station->setStateValue("watchdogTimeoutMs", timeout ? timeout : 2000);
            station->pushState();
        }
        corvane::RaceCarCard *card = page.findChild<corvane::RaceCarCard *>();
        QTRY_COMPARE(card->findChild<ostra::Pill *>()->text(), state);
        QCOMPARE(counts(&page), counted);
        // A hold stays Resume all's to end, stopped or not.
        QCOMPARE(button(&page, "Resume all")->isEnabled(), change == "back unstopped");
        QCOMPARE(page.findChild<ostra::Pill *>()->text(), safety);
        QVERIFY(renderPage(&page, "page-" + QString(QTest::currentDataTag()).replace(' ', '-')));
    }

    void stopAllReports_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("stopsSent");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("state");
        QTest::newRow("every car stops") << "" << "" << 2 << "" << "Stopped";
        QTest::newRow("one car refuses") << "refuse" << "Stopped 1 of 2 cars \u2014 check the others: Pit 3" << 2 << "" << "Stopping";
        QTest::newRow("the cars went offline") << "offline" << "No cars online to stop" << 0 << "" << "No signal";
        // Every chosen car counts: one out of reach is named, though the one linked confirms.
        QTest::newRow("a chosen car out of reach") << "one offline" << "Stopped 1 of 2 cars \u2014 check the others: Pit 4" << 1
                                                   << "" << "Stopped";
        // Down at STOP ALL, or restarted before the stop was on its disk: the car comes back not
        // stopped and gets the stop again.
        QTest::newRow("a car down at STOP ALL comes up") << "offline" << "No cars online to stop" << 0 << "restarts" << "Stopped";
        QTest::newRow("a car restarts unstopped") << "" << "" << 2 << "restarts" << "Stopped";
        QTest::newRow("a car down at STOP ALL comes up refusing it") << "offline" << "No cars online to stop" << 0
                                                                     << "restarts refusing" << "Stopping";
        QTest::newRow("race control and a car restart") << "" << "" << 2 << "both restart" << "Stopped";
        QTest::newRow("a car resumed on its card") << "" << "" << 2 << "resumed" << "Running";
        QTest::newRow("Resume all, held elsewhere") << "" << "" << 2 << "resumed all, held elsewhere" << "Stopped";
        QTest::newRow("Resume all, held for two reasons") << "" << "" << 2 << "resumed all, held for two reasons" << "Stopped";
    }

    // STOP ALL can be clicked whatever the chosen stations' state, also when none is online.
    void stopAllReports()
    {
        QFETCH(QString, fault);
        QFETCH(QString, toast);
        QFETCH(int, stopsSent);
        QFETCH(QString, then);
        QFETCH(QString, state);
        RaceFleet fleet;
        const QString reason = fleet.setUp(RaceFleet::Helicopter);
        if (!reason.isEmpty())
            QSKIP(qPrintable("the page is tested against stations inside network namespaces: " + reason));
        QVERIFY(fleet.settle(RaceFleet::Helicopter));
        auto page = std::make_unique<RaceControlPage>(fleet.control.get());
        QPushButton *stopAll = button(page.get(), "\u25A0  STOP ALL");
        QVERIFY(stopAll->isEnabled());
        QList<ostratest::FakeRaceStation *> stations{fleet.rig.station(RaceFleet::Running),
                                                     fleet.rig.station(RaceFleet::Stopped)};
        // The stopped car's refusal counts for nothing: it reports its car stopped.
        if (fault == "refuse") {
            for (ostratest::FakeRaceStation *station : stations)
                station->refuse("action_lounge_stop", "Station busy");
        }
        for (ostratest::FakeRaceStation *station : stations) {
            if (fault == "offline" || (fault == "one offline" && station == stations.at(1)))
                station->stop();
            station->clearRecord();
        }
        for (int car : {int(RaceFleet::Running), int(RaceFleet::Stopped)}) {
            if (fault == "offline" || (fault == "one offline" && car == RaceFleet::Stopped))
                QTRY_COMPARE(fleet.control->findStation(RaceFleet::id(car))->status, int(corvane::NoSignal));
        }
        QSignalSpy changed(fleet.control.get(), &RaceControl::stationChanged);
        page->refresh();
        QVERIFY(stopAll->isEnabled());
        stopAll->click();
        if (toast.isEmpty()) {
            // Each car's stop shows twice, pushed by its station and then in the reply.
            for (int car : {int(RaceFleet::Running), int(RaceFleet::Stopped)})
                QTRY_VERIFY(std::count_if(changed.cbegin(), changed.cend(), [car](const QList<QVariant> &args) {
                                return args.at(0).toString() == RaceFleet::id(car);
                            }) >= 2);
        }
        QTRY_COMPARE(toastText(page.get()), toast);
        const int stops = stations.at(0)->events().count("action_lounge_stop") + stations.at(1)->events().count("action_lounge_stop");
        // A car that refuses its stop keeps reporting itself running, and gets it again.
        if (fault == "refuse")
            QVERIFY(stops >= stopsSent);
        else
            QCOMPARE(stops, stopsSent);

        ostratest::FakeRaceStation *car = stations.at(0);
        car->clearRecord();
        if (then == "resumed")
            corvane::toggleStationStop(fleet.control.get(), RaceFleet::id(RaceFleet::Running), page.get());
        if (then.startsWith("resumed all")) {
            // Each car not resumed says why, those held back alike named together.
            const QString held = "Another race control or client holds this car stopped: only its Resume releases it";
            const QString busy = then.endsWith("two reasons") ? "Station busy" : held;
            stations.at(0)->refuse("action_lounge_release", held);
            stations.at(1)->refuse("action_lounge_release", busy);
            QPushButton *resumeAll = button(page.get(), "Resume all");
            // As wide as the page is beside the sidebar on a laptop screen.
            page->resize(1100, 700);
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page.get()));
            resumeAll->click();
            resumeAll->click();
            QTRY_COMPARE(toastText(page.get()), "Resumed 0 of 2 cars \u2014 "
                                                    + (busy == held ? "Pit 3, Pit 4: " + held : "Pit 3: " + held + "; Pit 4: " + busy));
            // All of it shows.
            QVERIFY(page->rect().contains(page->findChild<ostra::Toast *>()->geometry()));
            QVERIFY(renderPage(page.get(), "page-" + QString(QTest::currentDataTag()).toLower().replace(' ', '-').remove(',')));
        }
        if (then == "both restart") {
            page.reset();
            fleet.control.reset();
        }
        if (then.contains("restarts") || then == "both restart") {
            car->stop();
            if (fleet.control)
                QTRY_COMPARE(fleet.control->findStation(RaceFleet::id(RaceFleet::Running))->status, int(corvane::NoSignal));
            car->setStateValue("stopped", false);
            if (then.endsWith("refusing"))
                car->refuse("action_lounge_stop", "Station busy");
            fleet.rig.net()->inStations([car] { QVERIFY(car->listen(QHostAddress(RaceFleet::host(RaceFleet::Running)), 12345)); });
        }
        if (!fleet.control) {
            fleet.control = std::make_unique<RaceControl>();
            fleet.control->openIncludedStations();
            page = std::make_unique<RaceControlPage>(fleet.control.get());
        }
        // The running car's card is the first.
        auto cardState = [&page] {
            page->refresh();
            return page->findChild<corvane::RaceCarCard *>()->findChild<ostra::Pill *>()->text();
        };
        QTRY_COMPARE_WITH_TIMEOUT(cardState(), state, 8000);
        // One that keeps reporting its car not stopped gets the stop again each link period.
        if (then.endsWith("refusing") || fault == "refuse")
            QTRY_VERIFY(car->events().count("action_lounge_stop") >= 3);
        else
            QCOMPARE(car->events().count("action_lounge_stop"), int(then.contains("restart")));
        // A held car hears its stop before it is asked for its state, which then holds the stop.
        if (then.contains("restart"))
            QVERIFY(car->events().indexOf("action_lounge_stop") < car->events().indexOf("get_lounge_state"));
    }

    // A phone that keeps releasing a car held stopped here makes it flip between "Stopping" and
    // "Stopped" from one refresh to the next: that repaints what changed on its card, under its
    // frame that stays, and lays out nothing beyond the card.
    void heldCarFlipsCheaply()
    {
        RaceFleet fleet;
        const QString reason = fleet.setUp(RaceFleet::Stopped);
        if (!reason.isEmpty())
            QSKIP(qPrintable("the page is tested against stations inside network namespaces: " + reason));
        QVERIFY(fleet.settle(RaceFleet::Stopped));
        RaceControlPage page(fleet.control.get());
        QVERIFY(shownHoldingItsCar(fleet, page));
        ostratest::FakeRaceStation *station = fleet.rig.station(RaceFleet::Running);
        // The test is the phone and the station: it says what the car does, race control's stops
        // go unanswered.
        station->setSilent(true);
        // The card shows the stop, and what the window's activation repaints is done, before the
        // flips begin.
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.refresh();
        QCoreApplication::sendPostedEvents();
        auto *card = page.findChild<corvane::RaceCarCard *>();
        LayoutAndPaintSpy spy(card);
        for (int flip = 0; flip < 6; ++flip) {
            const bool stopped = flip % 2;
            station->setStateValue("stopped", stopped);
            station->pushState();
            station->pushLive({{"throttle", 0.3 * flip / 5}, {"gear", flip % 3 - 1}});
            QTRY_COMPARE(corvane::isStationStopped(*fleet.control->findStation(RaceFleet::id(RaceFleet::Running))), stopped);
            QTRY_COMPARE(fleet.control->findStation(RaceFleet::id(RaceFleet::Running))->live.value("gear").toInt(), flip % 3 - 1);
            page.refresh();
            QCoreApplication::sendPostedEvents();
            QCOMPARE(card->findChild<ostra::Pill *>()->text(), QString(stopped ? "Stopped" : "Stopping"));
            QVERIFY(card->hasAlertFrame());
        }
        QCOMPARE(spy.layoutsOutside, QStringList());
        QVERIFY2(spy.largestCardShare < 0.5, qPrintable(QString::number(spy.largestCardShare)));
    }

    // A station's report that reached this machine while the thread was busy is answered before
    // the page's window repaints, not after: the event loop would come to the socket only then.
    void reportAnsweredBeforeRepaint()
    {
        RaceFleet fleet;
        const QString reason = fleet.setUp(RaceFleet::Stopped);
        if (!reason.isEmpty())
            QSKIP(qPrintable("the page is tested against stations inside network namespaces: " + reason));
        QVERIFY(fleet.settle(RaceFleet::Stopped));
        RaceControlPage page(fleet.control.get());
        QVERIFY(shownHoldingItsCar(fleet, page));
        ostratest::FakeRaceStation *station = fleet.rig.station(RaceFleet::Running);
        const QString id = RaceFleet::id(RaceFleet::Running);
        QTRY_VERIFY(station->loungeState().value("stopped").toBool());
        station->clearRecord();
        // Released elsewhere; what the station says is on its way while this thread does nothing
        // but repaint the page.
        station->setStateValue("stopped", false);
        station->pushState();
        station->flush();
        QDeadlineTimer deadline(5000);
        while (corvane::isStationStopped(*fleet.control->findStation(id)) && !deadline.hasExpired()) {
            page.update();
            QCoreApplication::sendPostedEvents(&page, QEvent::UpdateRequest);
        }
        QVERIFY(!corvane::isStationStopped(*fleet.control->findStation(id)));
        // And the stop went out at once.
        QTRY_VERIFY(station->events().contains("action_lounge_stop"));
        QTRY_VERIFY(corvane::isStationStopped(*fleet.control->findStation(id)));
    }

    void renderDarkTheme() { QVERIFY(renderDarkToo({"noStationIsAllLocked", "fleetCountsCapsAndResume", "carStateShown"})); }

private:
    bool renderPage(QWidget *page, const QString &name)
    {
        QTest::qWait(50);
        return page->grab().toImage().save(racePicture(name));
    }
};

OSTRA_TEST_MAIN_WIDGETS(TestRaceControlPage)
#include "tst_racecontrolpage.moc"
