/*
 * Checks the car card drawn for each car of a RaceFleet. initTestCase builds the fleet once,
 * skipping every test where the network namespaces cannot be made, and waits for the stations to
 * settle. Each test then builds its own RaceCarCard on the shared race control and one station's
 * id, calls refresh to fill it, and reads back its labels, buttons, meters and frame. Button tests
 * clear a fake station's record before a click and count what reached that station afterwards.
 * Tests that change the running car leave it resumed, with its own cap back at 75 as the fleet set
 * it up.
 */
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ostraui/meter.h"
#include "ostraui/pill.h"
#include "ostraui/toast.h"
#include "racecontrol/pages/racecarcard.h"
#include "racecontrol/pages/racedisplay.h"
#include "racefleet.h"
#include "support/widgets/contrast.h"
#include "support/widgets/widgetlookup.h"

using corvane::RaceCarCard;

namespace {

// Searches every descendant, not only direct children, and returns the first button in
// findChildren order whose text begins with start, or null when none does. Matching on a prefix
// finds buttons whose texts carry more, such as the cap's percent and arrow.
QPushButton *buttonStartingWith(QWidget *parent, const QString &start)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        if (button->text().startsWith(start))
            return button;
    }
    return nullptr;
}

} // namespace

// Car cards drawn from fake stations in every state; their buttons send to the station.
class TestRaceCarCard : public QObject
{
    Q_OBJECT

private:
    // One fleet serves the whole run, so whatever a test pushes to a station is still there for
    // the tests after it.
    RaceFleet m_fleet;

private slots:
    void initTestCase()
    {
        ostra::installTheme(*qApp);
        // A non-empty reason skips every test of the class, because without the stations the cards
        // have nothing to draw from.
        const QString reason = m_fleet.setUp();
        if (!reason.isEmpty())
            QSKIP(qPrintable("car cards are tested against stations inside network namespaces: " + reason));
        QVERIFY(m_fleet.settle());
    }

    void cappedCarShowsTheThrottleItGets()
    {
        RaceCarCard card(m_fleet.control.get(), RaceFleet::id(RaceFleet::Running));
        // The argument to refresh is the car's index, shown one higher: 0 reads 01 here, and 9
        // reads 10 in the stopped car's test.
        card.refresh(0);
        QPushButton *cap = buttonStartingWith(&card, "Cap");
        QVERIFY(cap);
        // The station's own cap is 75 and its pit limiter is 50. The button shows the tighter 50,
        // and the meter holds the 0.9 throttle pushed in settle down to 0.5.
        QCOMPARE(cap->text(), QString("Cap 50% \u25BE"));
        // The colour is checked only in the light theme; the dark run passes this line whatever
        // its colour is.
        QVERIFY(cap->styleSheet().contains("#B06F00") || ostra::isDarkTheme());
        const QList<ostra::Meter *> meters = card.findChildren<ostra::Meter *>();
        QCOMPARE(meters.first()->value(), 0.5);
        QStringList texts;
        for (QLabel *label : card.findChildren<QLabel *>())
            texts.append(label->text());
        // Gas reads 50%, the capped throttle. Brake 0.2 reads 20%, steering -0.237 reads L24
        // (left, whole percent) and gear 2 reads as it is. On failure the joined texts are
        // printed.
        QVERIFY2(texts.contains("50%") && texts.contains("20%") && texts.contains("L24") && texts.contains("2"),
                 qPrintable(texts.join(',')));
        QVERIFY(texts.contains("01"));
        QCOMPARE(card.findChild<ostra::Pill *>()->text(), QString("Running"));
        QVERIFY(!card.hasAlertFrame());
        QVERIFY(buttonStartingWith(&card, "Stop"));
    }

    void stoppedCarShowsNoGas()
    {
        RaceCarCard card(m_fleet.control.get(), RaceFleet::id(RaceFleet::Stopped));
        // Index 9 shows as number 10.
        card.refresh(9);
        QPushButton *resume = buttonStartingWith(&card, "\u25B6 Resume");
        QVERIFY(resume);
        QCOMPARE(resume->property("txState").toString(), QString("go"));
        // The station pushed a throttle of 0.6, yet a stopped car's meter and gas read zero, and
        // gear -1 reads R.
        QCOMPARE(card.findChildren<ostra::Meter *>().first()->value(), 0.0);
        QStringList texts;
        for (QLabel *label : card.findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains("0%") && texts.contains("R") && texts.contains("10"));
        // A stopped car draws the alert frame, unlike the running car above.
        QVERIFY(card.hasAlertFrame());
    }

    // A car without live values shows the one empty-value mark in every value.
    void unreachableCarShowsNoValues()
    {
        RaceCarCard card(m_fleet.control.get(), RaceFleet::id(RaceFleet::Unreachable));
        card.refresh(6);
        int empty = 0;
        for (QLabel *label : card.findChildren<QLabel *>()) {
            // No value may fall back to the shorter en dash; only the em dash marks an empty
            // value.
            QVERIFY2(label->text() != QStringLiteral("\u2013"), qPrintable(label->objectName()));
            empty += label->text() == QStringLiteral("\u2014") ? 1 : 0;
        }
        // Gear, gas, brake and steering.
        QCOMPARE(empty, 4);
        // Beyond the labels, shortDashes must find no short dash anywhere on the card.
        QCOMPARE(ostratest::shortDashes(&card), QStringList());
    }

    // One click stops this car alone; once its station reports it stopped, one click resumes it.
    void stopButtonStopsAndResumesThisCar()
    {
        const QString id = RaceFleet::id(RaceFleet::Running);
        ostratest::FakeRaceStation *station = m_fleet.rig.station(RaceFleet::Running);
        ostratest::FakeRaceStation *other = m_fleet.rig.station(RaceFleet::Stopped);
        RaceCarCard card(m_fleet.control.get(), id);
        card.refresh(0);
        // Both records are cleared first, so the counts below cover only this test's clicks and
        // not the fleet's set-up.
        station->clearRecord();
        other->clearRecord();
        buttonStartingWith(&card, "Stop")->click();
        // The card is refreshed by hand, and only after race control has heard the station report
        // the stop. The Resume button appears then, not at the click.
        QTRY_VERIFY(corvane::isStationStopped(*m_fleet.control->findStation(id)));
        card.refresh(0);
        QPushButton *resume = buttonStartingWith(&card, "\u25B6 Resume");
        QVERIFY(resume);
        QVERIFY(card.hasAlertFrame());
        // Stop must not have sent a release along with it.
        QCOMPARE(station->events().count("action_lounge_release"), 0);
        resume->click();
        QTRY_VERIFY(!corvane::isStationStopped(*m_fleet.control->findStation(id)));
        card.refresh(0);
        QVERIFY(buttonStartingWith(&card, "Stop"));
        QCOMPARE(station->events().count("action_lounge_stop"), 1);
        QCOMPARE(station->events().count("action_lounge_release"), 1);
        // The other car's station heard neither event, so each button reaches its own car alone.
        QVERIFY(!other->events().contains("action_lounge_stop"));
        QVERIFY(!other->events().contains("action_lounge_release"));
    }

    // A station that refuses the car's own Resume (another race control holds the car) is heard.
    void refusedResumeSaysWhy()
    {
        const QString id = RaceFleet::id(RaceFleet::Stopped);
        ostratest::FakeRaceStation *station = m_fleet.rig.station(RaceFleet::Stopped);
        const QString words = "Another race control or client holds this car stopped: only its Resume releases it";
        // From here on, the Stopped station answers every release with a refusal carrying these
        // words.
        station->refuse("action_lounge_release", words);
        RaceCarCard card(m_fleet.control.get(), id);
        card.resize(280, 280);
        card.show();
        card.refresh(1);
        buttonStartingWith(&card, "\u25B6 Resume")->click();
        auto toastText = [&card] {
            auto *toast = card.findChild<ostra::Toast *>();
            return toast ? toast->text() : QString();
        };
        // The toast repeats the station's words unchanged, and the car stays stopped.
        QTRY_COMPARE(toastText(), words);
        QVERIFY(corvane::isStationStopped(*m_fleet.control->findStation(id)));
    }

    void capButtonCyclesTheOwnCap_data()
    {
        QTest::addColumn<int>("cap");
        QTest::addColumn<QJsonObject>("sent");
        // Each row gives the own cap the station reports and what one click sends. 15 goes to off,
        // 75 steps down to 50, and 40, which the button would not set itself, goes to 75.
        QTest::newRow("15 to off") << 15 << QJsonObject{{"enabled", false}};
        QTest::newRow("40, set elsewhere, to 75") << 40 << QJsonObject{{"enabled", true}, {"percent", 75}};
        QTest::newRow("75 to 50") << 75 << QJsonObject{{"enabled", true}, {"percent", 50}};
    }

    void capButtonCyclesTheOwnCap()
    {
        QFETCH(int, cap);
        QFETCH(QJsonObject, sent);
        ostratest::FakeRaceStation *station = m_fleet.rig.station(RaceFleet::Running);
        // The pit limiter stays at 50 in every row, so the button's text still starts with Cap.
        station->setStateValue("speedCapPercent", cap);
        station->pushState();
        const QString id = RaceFleet::id(RaceFleet::Running);
        // The card is built from race control, so the test waits for the pushed cap to reach race
        // control before building it.
        QTRY_COMPARE(m_fleet.control->findStation(id)->state.value("speedCapPercent").toInt(), cap);
        RaceCarCard card(m_fleet.control.get(), id);
        card.refresh(0);
        station->clearRecord();
        buttonStartingWith(&card, "Cap")->click();
        // One click sends exactly one request, with the data given in the row.
        QTRY_COMPARE(station->requests("set_lounge_speed_cap").size(), 1);
        QCOMPARE(station->requests("set_lounge_speed_cap").first().value("data").toObject(), sent);
        // The cap goes back to 75, the fleet's own value, for the next row and the tests after.
        station->setStateValue("speedCapPercent", 75);
        station->pushState();
        QTRY_COMPARE(m_fleet.control->findStation(id)->state.value("speedCapPercent").toInt(), 75);
    }

    void renderEveryState()
    {
        QWidget host;
        host.setObjectName("host");
        host.setStyleSheet(QString("#host { background: %1; }").arg(ostra::colorHex(ostra::ThemeColors::windowBg)));
        auto *grid = new QGridLayout(&host);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(16);
        QList<RaceCarCard *> cards;
        // Seven cars in four columns: car 5, for example, sits at row 5/4 = 1, column 5%4 = 1.
        for (int car = 0; car < RaceFleet::CarCount; ++car) {
            auto *card = new RaceCarCard(m_fleet.control.get(), RaceFleet::id(car), &host);
            card->setFixedWidth(280);
            grid->addWidget(card, car / 4, car % 4);
            cards.append(card);
        }
        // Each card is refreshed with its own index, so the cards read 01 to 07.
        for (int i = 0; i < cards.size(); ++i)
            cards.at(i)->refresh(i);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(host.grab().toImage().save(racePicture("cards")));
        // Every car's number reads on its card, in either theme.
        for (int i = 0; i < cards.size(); ++i) {
            // Each number's ink must reach a contrast ratio of at least 3 against the card
            // surface. On failure the number and its colour are printed.
            const QLabel *number = ostratest::withText<QLabel>(cards.at(i), corvane::carNumberText(i));
            QVERIFY(number);
            const QColor ink = number->palette().color(number->foregroundRole());
            QVERIFY2(ostratest::contrastRatio(ink, ostra::ThemeColors::surface) >= 3.0, qPrintable(number->text() + ' ' + ink.name()));
        }
        // Tab shows the theme's ring on a card, over a stopped car's red frame too.
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        for (RaceCarCard *card : {cards.at(RaceFleet::Running), cards.at(RaceFleet::Stopped)}) {
            int tabs = 0;
            // Tab is sent at least once, to whatever has focus or else to the host. It stops when
            // the card holds focus or after 60 presses, and past that the pixel check fails.
            do
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &host, Qt::Key_Tab);
            while (!card->hasFocus() && ++tabs < 60);
            // The second column from the left, halfway down, must take the ring's colour, on the
            // stopped card as well as the running one.
            QCOMPARE(card->grab().toImage().pixelColor(1, card->height() / 2), ostra::ThemeColors::infoText);
        }
        QVERIFY(host.grab().toImage().save(racePicture("cards-stopped-focused")));
    }

    // Runs renderEveryState again in the dark theme, so its pictures go to the dark theme's place.
    void renderDarkTheme() { QVERIFY(renderDarkToo({"renderEveryState"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestRaceCarCard)
#include "tst_racecarcard.moc"
