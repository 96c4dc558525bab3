/*
 * Qt Test cases that build MainWindow and check it the way a user sees it: which page, title, back
 * label and sidebar item show after each navigation call, which header pills show, how cards react
 * to clicks and keys, and what the disclaimer, profile menu, web pill, auto-connect timer and
 * race-control banner do. The cases share state beyond each window: the settings file, the
 * VirtualInputBackend singleton, the network interface lister, the stored profiles and the
 * reduced-motion switch. init() and cleanup() reset the backend, the disclaimer key and the
 * lister, so each case starts with no virtual devices, the terms not agreed and the system
 * interfaces in use. The helpers in the anonymous namespace read the header, stack, sidebar and
 * overlays through object names and child lookups, not through window internals. Several cases
 * show the window, wait until it is exposed and finish the page transition before they measure
 * pixels, text extents or geometry.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <memory>

#include "api/websocketserver.h"
#include "app/mainwindow.h"
#include "bridge/corvanecontroller.h"
#include "bridge/inputdevice.h"
#include "ostraui/card.h"
#include "motion/pages/ffbmotionpreviewdialog.h"
#include "motion/pages/previewgball.h"
#include "ostraui/devicerow.h"
#include "ostraui/listrow.h"
#include "ostraui/responsivegrid.h"
#include "ostraui/pageheader.h"
#include "ostraui/pagestack.h"
#include "ostraui/pill.h"
#include "ostraui/sidebar.h"
#include "ostraui/theme.h"
#include "ostraui/toast.h"
#include "ostraui/titlebar.h"
#include "ostraui/toggle.h"
#include "platform/input/virtualinputbackend.h"
#include "profiles/profilemanager.h"
#include "platform/storage/settingsfile.h"
#include "support/fixednetwork.h"
#include "support/simulatedtransmitter.h"
#include "support/starved.h"
#include "support/testenvironment.h"
#include "support/widgets/modalanswerer.h"
#include "support/widgets/textrecorder.h"
#include "support/widgets/widgetlookup.h"
#include "support/writesdone.h"

using ostra::Pill;

namespace {

// Settings key for the terms of use. init() removes it before every case, so a case that needs the
// car or helicopter page without a dialog sets it first.
const QString Accepted = QStringLiteral("disclaimer/accepted");

// What the header and the stack show, read the way a user reads them.
struct View
{
    // Held by reference only: a View must not outlive the window it reads.
    MainWindow &window;

    // Takes the first PageHeader found under the window; every getter below goes through it, so
    // the window must have exactly one header.
    ostra::PageHeader *header() const { return window.findChild<ostra::PageHeader *>(); }
    // The title is the header's first QLabel child, so the order in which the header creates its
    // labels matters here.
    QString title() const { return header()->findChild<QLabel *>()->text(); }
    QString backText() const
    {
        auto *back = header()->findChild<QPushButton *>();
        // A hidden back button reads as an empty string. Otherwise the text after the first double
        // space is returned: "X  Corvane" gives "Corvane", and a text without a double space gives
        // an empty string.
        return back->isHidden() ? QString() : back->text().section(QStringLiteral("  "), 1);
    }
    // The stack is looked up by its object name; in these cases its index equals the page number
    // passed to showPage.
    int stackIndex() const { return window.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->currentIndex(); }
    // -1 means no sidebar item is selected, as the Info page expects in navigation_data.
    int sidebarItem() const { return window.findChild<ostra::Sidebar *>()->currentIndex(); }
    // Returns null for an unknown name; pills() dereferences the result without a check, so all
    // four names must exist.
    Pill *pill(const char *name) const { return window.findChild<Pill *>(QLatin1String(name)); }
    // Shown header pills, in the order transmitter, web, profile, controller.
    QList<bool> pills() const
    {
        // Fixed order, so each data row can compare against a four-element list such as {true,
        // true, false, false} for the vehicles page.
        QList<bool> shown;
        for (const char *name : {"transmitterPill", "webPill", "profilePill", "controllerPill"})
            shown << !pill(name)->isHidden();
        return shown;
    }
    // Returns null until the window has created the named overlay; raceControlBanner relies on
    // that before the first stop.
    QLabel *overlay(const char *name) const { return window.findChild<QLabel *>(QLatin1String(name)); }
};

void setDisclaimerAccepted(bool accepted)
{
    // A fresh SettingsFile on each call, so the change is visible to the next window built in the
    // same case.
    corvane::SettingsFile settings;
    // Declining removes the key rather than storing false, so declinedDisclaimer can check that
    // the key is absent.
    if (accepted)
        settings.setValue(Accepted, true);
    else
        settings.remove(Accepted);
}

// A wheel base saved in the active profile, then taken away: the next window finds it missing.
corvane::VirtualInputDevice *savedWheelBaseUnplugged()
{
    // The singleton is reset so the wheel added next is the only device and gets index 0, which
    // connectWheelBase(0) expects.
    corvane::VirtualInputBackend *input = corvane::VirtualInputBackend::instance();
    input->reset();
    corvane::VirtualInputDevice *wheel = input->addDevice(corvane::VirtualDeviceSpec(QStringLiteral("MOZA R9 Base")));
    {
        // The first window connects the wheel base, which saves it in the active profile. The
        // window is destroyed at the closing brace, before the device is unplugged.
        MainWindow first;
        // Null tells the caller that the setup failed; callers check the result with QVERIFY.
        if (!first.controller()->connectWheelBase(0))
            return nullptr;
    }
    // Unplugged after the first window is gone, so the next window starts with a saved device it
    // cannot find and starts its retry timer.
    wheel->unplug();
    return wheel;
}

// Another program on this machine may hold the API port; the window then runs offline.
bool apiPortFree()
{
    // The probe is destroyed when the function returns, which frees the port again before the
    // window tries to listen on it.
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 12345);
}

QTimer *autoConnectTimer(const MainWindow &window)
{
    // Deferred deletions run first, so a timer already handed to deleteLater is gone, not still
    // found as a child, when the function reports whether retries go on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChild<QTimer *>(QStringLiteral("autoConnectTimer"));
}

} // namespace

// Every slot below is a separate case; Qt Test calls init() before and cleanup() after each one.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installed once on the application, so every window and every pixel or colour check sees
        // the themed palette and fonts.
        ostra::installTheme(*qApp);
    }

    void init()
    {
        // No virtual devices survive from the previous case, so a saved wheel base is found only
        // where a case adds it.
        corvane::VirtualInputBackend::instance()->reset();
        // Each case starts with the terms not agreed, so selecting a car or helicopter asks first
        // unless the case agrees beforehand.
        setDisclaimerAccepted(false);
    }
    // Cases that fix the interface list leave it fixed; this puts the system lister back for the
    // next case.
    void cleanup() { corvane::NetworkInterfaceLister::useSystemInterfaces(); }

    void navigation_data()
    {
        // Each row starts on a page, makes one call with an argument, then gives the expected
        // page, title, back text and sidebar item.
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("argument");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("back");
        QTest::addColumn<int>("sidebar");
        // The sidebar items map to pages: 0 to 0, 1 to 5, 2 to 3 and 3 to 7, as the first four
        // rows show.
        QTest::newRow("dashboard") << 3 << "navigate" << 0 << 0 << "Dashboard" << "" << 0;
        QTest::newRow("motion system") << 0 << "navigate" << 1 << 5 << "QOR Motion System" << "" << 1;
        QTest::newRow("corvane") << 0 << "navigate" << 2 << 3 << "Corvane" << "" << 2;
        QTest::newRow("race control") << 0 << "navigate" << 3 << 7 << "Race control" << "" << 3;
        // Sidebar item 7 does not exist: starting on page 3, the window stays on page 3 with
        // Corvane shown and item 2 selected.
        QTest::newRow("unknown item ignored") << 3 << "navigate" << 7 << 3 << "Corvane" << "" << 2;
        // Info is not a sidebar item, so the sidebar reports -1.
        QTest::newRow("info") << 0 << "info" << 0 << 2 << "Info" << "" << -1;
        // Back from the motion page (6) leads to the platforms page (5), and back from the car (1)
        // or helicopter (4) page leads to the vehicles page (3).
        QTest::newRow("back from motion page") << 6 << "back" << 0 << 5 << "QOR Motion System" << "" << 1;
        QTest::newRow("back from car page") << 1 << "back" << 0 << 3 << "Corvane" << "" << 2;
        QTest::newRow("back from helicopter page") << 4 << "back" << 0 << 3 << "Corvane" << "" << 2;
    }

    void navigation()
    {
        QFETCH(int, start);
        QFETCH(QString, call);
        QFETCH(int, argument);
        MainWindow window;
        View view{window};
        // The start page is set directly; showPage does not go through the disclaimer, so the car
        // page can be the start without agreeing first.
        window.showPage(start);
        // The call column selects the slot; any other value clicks the header's back button, the
        // only QPushButton the header exposes.
        if (call == QLatin1String("navigate"))
            window.onNavigate(argument);
        else if (call == QLatin1String("info"))
            window.onInfoButtonClicked();
        else
            view.header()->findChild<QPushButton *>()->click();
        // The expected page is checked both through currentPage() and through the stack index, so
        // the two cannot drift apart.
        QTEST(window.currentPage(), "page");
        QTEST(view.stackIndex(), "page");
        QTEST(view.title(), "title");
        // Every row expects an empty back text, so the header shows no back label after these
        // calls.
        QTEST(view.backText(), "back");
        QTEST(view.sidebarItem(), "sidebar");
    }

    void pillRule_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<bool>>("shown");
        QTest::addColumn<QString>("title");
        // The order is transmitter, web, profile, controller, matching View::pills().
        const QList<bool> none{false, false, false, false};
        QTest::newRow("0 start") << 0 << none << "Dashboard";
        // The car and helicopter pages show transmitter, web and profile; the vehicles page shows
        // transmitter and web; the motion pages show only the controller.
        QTest::newRow("1 car") << 1 << QList<bool>{true, true, true, false} << "RC Car";
        QTest::newRow("2 info") << 2 << none << "Info";
        QTest::newRow("3 vehicles") << 3 << QList<bool>{true, true, false, false} << "Corvane";
        QTest::newRow("4 helicopter") << 4 << QList<bool>{true, true, true, false} << "RC Helicopter";
        QTest::newRow("5 platforms") << 5 << QList<bool>{false, false, false, true} << "QOR Motion System";
        QTest::newRow("6 motion") << 6 << QList<bool>{false, false, false, true} << "5DOF QOR Motion System";
        QTest::newRow("7 race control") << 7 << none << "Race control";
        // Pages outside 0 to 7, above or below, show no title and no pills.
        QTest::newRow("outside") << 8 << none << "";
        QTest::newRow("negative") << -1 << none << "";
    }

    void pillRule()
    {
        QFETCH(int, page);
        MainWindow window;
        View view{window};
        // The car page is shown first so its three pills start visible; the target page must then
        // hide the ones its row excludes. From a fresh window a row expecting no pills could pass
        // without the rule running.
        window.showPage(1);
        window.showPage(page);
        QTEST(view.pills(), "shown");
        QTEST(view.title(), "title");
        // Out-of-range pages also clear the back text and leave the sidebar on item 0.
        if (page < 0 || page > 7) {
            QCOMPARE(view.backText(), QString());
            QCOMPARE(view.sidebarItem(), 0);
        }
    }

    void cards()
    {
        MainWindow window;
        // These five cards must exist, take clicks and be drawn at full strength.
        for (const char *name : {"vehicleCard_rc_car", "vehicleCard_rc_helicopter", "motionCard_motion_2dof",
                                 "motionCard_motion_3dof", "motionCard_motion_5dof"}) {
            auto *card = window.findChild<ostra::Card *>(QLatin1String(name));
            QVERIFY2(card, name);
            QVERIFY(card->isClickable() && !card->isDimmed());
        }
        auto *airplane = window.findChild<ostra::Card *>(QStringLiteral("vehicleCard_rc_airplane"));
        // The airplane card is the dimmed one, and it does not take clicks.
        QVERIFY(airplane && airplane->isDimmed() && !airplane->isClickable());
        QStringList chips;
        for (Pill *pill : airplane->findChildren<Pill *>())
            chips << pill->text();
        // The dimmed card carries exactly one chip, and no other pill.
        QCOMPARE(chips, QStringList{QStringLiteral("Coming soon")});
        // A click on it does nothing at all.
        window.showPage(3);
        // The window must be shown and exposed for a synthetic mouse click to reach the card.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        // (20, 20) lies inside the card near its top left corner.
        QTest::mouseClick(airplane, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(window.currentPage(), 3);
        // No toast either, unlike selectVehicle("rc_airplane"), which shows one in the selection
        // case.
        QVERIFY(!window.findChild<ostra::Toast *>());
    }

    void cardsActOnKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("page");
        // Each tuple holds the start page, the card's object name and the page the card opens;
        // each card becomes two rows, one for Space and one for Return.
        const QList<std::tuple<int, const char *, int>> cards = {
            {0, "productCard_corvane", 3},           {0, "productCard_motion", 5},
            {3, "vehicleCard_rc_car", 1},            {3, "vehicleCard_rc_helicopter", 4},
            {5, "motionCard_motion_2dof", 6},        {5, "motionCard_motion_5dof", 6},
        };
        for (const auto &[start, card, page] : cards) {
            // Row names such as "vehicleCard_rc_car space", which starts on page 3 and expects
            // page 1.
            QTest::addRow("%s space", card) << start << card << int(Qt::Key_Space) << page;
            QTest::addRow("%s return", card) << start << card << int(Qt::Key_Return) << page;
        }
    }

    // A card that acts on a click is reached with Tab, shows the focus ring and acts on Space
    // and Return as on a click.
    void cardsActOnKeys()
    {
        QFETCH(int, start);
        QFETCH(QString, card);
        QFETCH(int, key);
        // Agreed beforehand, so the car and helicopter cards open their pages without a Terms
        // dialog in the way.
        setDisclaimerAccepted(true);
        MainWindow window;
        window.showPage(start);
        // Ends the page fade at once, so the target card is on the current page before Tab moves
        // through it.
        window.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->finishTransition();
        window.show();
        window.activateWindow();
        // Keyboard focus and Tab handling need the window to be active, not only exposed.
        QVERIFY(QTest::qWaitForWindowActive(&window, ostratest::Patience));
        auto *target = window.findChild<ostra::Card *>(card);
        QVERIFY(target);
        // Grabbed before focus, so the ring can be shown to appear only with focus.
        const QImage unfocused = target->grab().toImage();
        // At most 60 Tab presses, sent to whatever has focus or else to the window; the bound ends
        // the loop if the card never takes focus.
        for (int i = 0; i < 60 && !target->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        QVERIFY(target->hasFocus());
        const QImage focused = target->grab().toImage();
        // At x = 1, halfway down the card, the focused grab is drawn in the info text colour and
        // the unfocused one is not, which is what shows the ring.
        QCOMPARE(focused.pixelColor(1, target->height() / 2), ostra::ThemeColors::infoText);
        QVERIFY(unfocused.pixelColor(1, target->height() / 2) != ostra::ThemeColors::infoText);
        QTest::keyClick(target, Qt::Key(key));
        QFETCH(int, page);
        // Polled, because the page may change after keyClick returns.
        QTRY_COMPARE(window.currentPage(), page);
        // The dimmed card acts on nothing, so Tab passes it by.
        QCOMPARE(window.findChild<ostra::Card *>(QStringLiteral("vehicleCard_rc_airplane"))->focusPolicy(),
                 Qt::NoFocus);
    }

    void selection()
    {
        MainWindow window;
        View view{window};
        corvane::ProfileManager *profiles = window.controller()->profileManager();
        window.showPage(3);
        // With the terms not agreed, the airplane still only gives a toast and leaves the page
        // alone.
        window.selectVehicle(QStringLiteral("rc_airplane"));
        QCOMPARE(window.findChild<ostra::Toast *>()->text(), QStringLiteral("RC Airplane support is coming soon"));
        QCOMPARE(window.currentPage(), 3);

        // The motion platforms open their page without any disclaimer, even before agreeing.
        window.selectVehicle(QStringLiteral("motion_3dof"));
        QCOMPARE(window.currentPage(), 6);
        QCOMPARE(view.title(), QStringLiteral("3DOF QOR Motion System"));
        // On the motion page the header offers a way back to Motion System, unlike the pages
        // reached through navigation.
        QCOMPARE(view.backText(), QStringLiteral("Motion System"));
        QCOMPARE(view.sidebarItem(), 1);
        QCOMPARE(view.pills(), (QList<bool>{false, false, false, true}));
        // Not a platform: nothing changes.
        window.selectMotionPlatform(QStringLiteral("motion_4dof"));
        QCOMPARE(view.title(), QStringLiteral("3DOF QOR Motion System"));

        // Agreed now, so the helicopter entry opens no dialog and goes straight to page 4.
        setDisclaimerAccepted(true);
        window.selectVehicle(QStringLiteral("rc_helicopter"));
        QTRY_COMPARE(window.currentPage(), 4);
        QCOMPARE(view.stackIndex(), 4);
        QCOMPARE(view.title(), QStringLiteral("RC Helicopter"));
        QCOMPARE(view.backText(), QStringLiteral("Corvane"));
        QCOMPARE(view.pills(), (QList<bool>{true, true, true, false}));
        // Entering the helicopter page also switches the active profile to that vehicle type and
        // its profile, and the header's profile pill follows.
        QCOMPARE(profiles->activeVehicleType(), QStringLiteral("rc_helicopter"));
        QCOMPARE(profiles->activeProfileName(), QStringLiteral("RC Helicopter"));
        QCOMPARE(view.pill("profilePill")->value(), QStringLiteral("RC Helicopter"));
    }

    void declinedDisclaimer_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typeBefore");
        QTest::addColumn<QString>("typeAfter");
        // Declining on the helicopter leaves the earlier car type in place.
        QTest::newRow("helicopter: nothing changes") << "rc_helicopter" << "rc_car" << "rc_car";
        // The car's type is switched before the disclaimer is asked; page and header stay.
        QTest::newRow("car: page stays") << "rc_car" << "rc_helicopter" << "rc_car";
    }

    void declinedDisclaimer()
    {
        QFETCH(QString, key);
        QFETCH(QString, typeBefore);
        MainWindow window;
        View view{window};
        corvane::ProfileManager *profiles = window.controller()->profileManager();
        // Sets the type the row names before anything is selected, so the after value shows what
        // the decline changed.
        profiles->switchVehicleType(typeBefore, QStringLiteral("Before"));
        window.showPage(3);
        ostratest::ModalAnswerer answer;
        // The answerer will press the Decline button on the next dialog that opens.
        answer.press(QStringLiteral("Decline"));
        window.selectVehicle(key);
        // Polled, because the Terms dialog may open after selectVehicle returns.
        QTRY_COMPARE(answer.records().size(), 1);
        QCOMPARE(answer.records().at(0).title, QStringLiteral("QOR Corvane \u2014 Terms of Use"));
        QCOMPARE(window.currentPage(), 3);
        QCOMPARE(view.title(), QStringLiteral("Corvane"));
        // Still the vehicles page pills: transmitter and web only.
        QCOMPARE(view.pills(), (QList<bool>{true, true, false, false}));
        QTEST(profiles->activeVehicleType(), "typeAfter");
        // A decline stores nothing: the key stays absent, not false.
        QVERIFY(!corvane::SettingsFile().contains(Accepted));
    }

    // A helicopter profile the store cannot write: the page and the active profile stay, and the
    // store's message is shown.
    void vehicleSwitchNotWritten()
    {
        // Agreed first, so the only writes under test are the profile writes for the helicopter.
        setDisclaimerAccepted(true);
        MainWindow window;
        window.showPage(3);
        // Pending writes finish before the limit is set, so only the writes made by selectVehicle
        // run under it.
        QVERIFY(ostratest::writesDone());
        {
            // The guard lasts until the closing brace; writes started inside it run short of file
            // descriptors.
            const ostratest::Starved starved(QStringLiteral("descriptors"));
            window.selectVehicle(QStringLiteral("rc_helicopter"));
            // Confirms that a write was actually tried while the limit held, so the checks below
            // test a failed write, not a skipped one.
            QVERIFY(ostratest::writesTried());
        }
        // After the limit is lifted every pending write has to finish before page and profile are
        // checked.
        QVERIFY(ostratest::writesDone());
        QCOMPARE(window.currentPage(), 3);
        QCOMPARE(window.controller()->profileManager()->activeVehicleType(), QStringLiteral("rc_car"));
        // A new helicopter profile cannot be written; switching to one an earlier case left writes
        // only which profile is active, and that cannot be written either.
        QTRY_VERIFY(window.findChild<QMessageBox *>(QStringLiteral("corvaneErrorBox")));
        const QString told = window.findChild<QMessageBox *>(QStringLiteral("corvaneErrorBox"))->text();
        // Either message counts, because whether a helicopter profile already exists depends on
        // earlier cases.
        QVERIFY2(told.startsWith(QStringLiteral("Failed to save profile: "))
                     || told.startsWith(QStringLiteral("Failed to save which profile is active")),
                 qPrintable(told));
    }

    void carPageAfterAgreeing()
    {
        MainWindow window;
        ostratest::ModalAnswerer answer;
        // Two answers queued: I Agree for the Terms, then cancel for the dialog that follows.
        answer.press(QStringLiteral("I Agree"));
        answer.cancel();
        window.selectVehicle(QStringLiteral("rc_car"));
        // The agreement leads straight to the car page, with its title in the header.
        QCOMPARE(window.currentPage(), 1);
        QCOMPARE(View{window}.title(), QStringLiteral("RC Car"));
        // The first agreement opens the setup guide over the car page.
        QTRY_COMPARE(answer.records().size(), 2);
        QCOMPARE(answer.records().at(1).title, QStringLiteral("Corvane setup guide"));
        // Agreed once: the next entry asks nothing.
        window.showPage(3);
        window.openCarPage();
        // Lets any dialog that would be posted open, so a count still at 2 means none was opened.
        QCoreApplication::processEvents();
        QCOMPARE(answer.records().size(), 2);
        QCOMPARE(window.currentPage(), 1);
    }

    // An agreement the disk refuses is told once, in front of the Terms: no toast under them.
    void agreementNotSaved()
    {
        MainWindow window;
        window.show();
        QVERIFY(ostratest::writesDone());
        ostratest::ModalAnswerer answer;
        // Three answers in order: I Agree for the Terms, the Return key for the error shown in
        // front of them, and cancel for whatever comes third.
        answer.press(QStringLiteral("I Agree"));
        answer.returnKey();
        answer.cancel();
        {
            // Only the call inside the braces sees a full disk; the agreement write fails there.
            const ostratest::Starved full(QStringLiteral("no room"));
            window.openCarPage();
        }
        // The car page still opens, though the agreement was not stored.
        QCOMPARE(window.currentPage(), 1);
        QTRY_COMPARE(answer.records().size(), 3);
        // The second dialog is the save error, shown while the Terms are still up.
        QCOMPARE(answer.records().at(1).title, QStringLiteral("Agreement not saved"));
        auto *toast = window.findChild<ostra::Toast *>();
        // Any toast present must not repeat the save error.
        QVERIFY(!toast || !toast->text().startsWith(QStringLiteral("Settings not saved")));
    }

    void noAutoConnectWithNothingSaved()
    {
        MainWindow window;
        // With no saved devices, all saved devices count as connected, so no retry timer is made.
        QVERIFY(window.allSavedDevicesConnected());
        QVERIFY(!autoConnectTimer(window));
    }

    void autoConnectGivesUpAfterFifteenTries()
    {
        // Leaves a wheel base saved but missing, so the window starts retrying.
        QVERIFY(savedWheelBaseUnplugged());
        MainWindow window;
        QVERIFY(!window.allSavedDevicesConnected());
        QTimer *timer = autoConnectTimer(window);
        QVERIFY(timer && timer->isActive());
        // One try per second; the slot is called directly below instead of waiting on the timer.
        QCOMPARE(timer->interval(), 1000);
        // Ticks 1 to 14 keep the timer alive; the 15th call below removes it.
        for (int tick = 1; tick < 15; ++tick) {
            QVERIFY(QMetaObject::invokeMethod(&window, "onAutoConnectRetry"));
            QVERIFY2(autoConnectTimer(window), qPrintable(QString::number(tick)));
        }
        QVERIFY(QMetaObject::invokeMethod(&window, "onAutoConnectRetry"));
        QVERIFY(!autoConnectTimer(window));
        // Giving up does not connect the wheel base.
        QVERIFY(!window.controller()->isWheelBaseConnected());
    }

    void autoConnectEndsWhenTheDeviceArrives()
    {
        corvane::VirtualInputDevice *wheel = savedWheelBaseUnplugged();
        QVERIFY(wheel);
        MainWindow window;
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(QMetaObject::invokeMethod(&window, "onAutoConnectRetry"));
        QVERIFY(autoConnectTimer(window));
        wheel->replug();
        // The next try finds the replugged wheel, connects it and removes the timer.
        QVERIFY(QMetaObject::invokeMethod(&window, "onAutoConnectRetry"));
        QVERIFY(window.controller()->isWheelBaseConnected());
        QVERIFY(!autoConnectTimer(window));
    }

    void raceControlBanner_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        // Only the exact reason "connection_lost" gets its own text; an empty reason and the same
        // word in a different case fall back to the general text.
        QTest::newRow("connection lost") << "connection_lost" << "Stopped: race control connection lost";
        QTest::newRow("by race control") << "race_control" << "Stopped by race control";
        QTest::newRow("no reason") << "" << "Stopped by race control";
        QTest::newRow("other case") << "Connection_Lost" << "Stopped by race control";
    }

    void raceControlBanner()
    {
        QFETCH(QString, reason);
        QFETCH(QString, text);
        MainWindow window;
        View view{window};
        corvane::CorvaneController *controller = window.controller();
        QVERIFY(!view.overlay("raceControlStopOverlay"));
        // The limiter shows the green overlay before any stop, so the stop can be shown to hide
        // it.
        controller->setLoungePitLimiter(true, 30);
        QLabel *green = view.overlay("pitLimiterOverlay");
        QVERIFY(!green->isHidden());
        QCOMPARE(green->text(), QStringLiteral("Pit limiter on"));

        // The red overlay is created on the first stop; the check before showed it absent until
        // now.
        controller->raceControlStop(reason);
        QLabel *red = view.overlay("raceControlStopOverlay");
        QVERIFY(red && !red->isHidden());
        // Away from the car page (a start opens on the Dashboard), it says where the way out is.
        QCOMPARE(red->text(), text + QStringLiteral(" \u00B7 see the RC Car page"));
        // On the car page the pointer to the car page is dropped and the bare text remains.
        window.showPage(MainWindow::CarPage);
        QTEST(red->text(), "text");
        // While stopped the green overlay stays hidden, though the limiter is still on.
        QVERIFY(green->isHidden());
        const int advance = red->fontMetrics().horizontalAdvance(red->text());
        // The banner is 64 px wider than its text, 48 px high, at y 72 and centred in the window's
        // 1440 px width. For a text 300 px wide: width 364, x = (1440 - 364) / 2 = 538.
        QCOMPARE(red->geometry(), QRect((1440 - (advance + 64)) / 2, 72, advance + 64, 48));

        controller->raceControlRelease();
        // Release hides the red banner and brings the green one back, because the limiter is still
        // on.
        QVERIFY(red->isHidden());
        QVERIFY(!green->isHidden());
        controller->setLoungePitLimiter(false, 30);
        QVERIFY(green->isHidden());
    }

    void bannerNarrowerThanItsText()
    {
        QWidget window;
        // 200 px is narrower than the banner text plus its padding, so the width comes from the
        // window instead.
        window.resize(200, 300);
        QLabel label(QStringLiteral("Stopped: race control connection lost"), &window);
        placeOverlayLabel(&window, &label);
        // The label keeps 24 px from each side: 200 - 2 * 24 = 152 wide, at the same y 72 and
        // height 48 as the wide case.
        QCOMPARE(label.geometry(), QRect(24, 72, 152, 48));
    }

    void webPill()
    {
        // The window listens on port 12345; with the port taken it runs offline and the counts
        // below could not be checked.
        if (!apiPortFree())
            QSKIP("another program holds port 12345");
        // One reachable Wi-Fi address, so the idle state is Ready and not No network.
        corvane::NetworkInterfaceLister::setFixedInterfaces({ostratest::networkInterface("wlan0", "192.168.1.20")});
        MainWindow window;
        Pill *pill = View{window}.pill("webPill");
        QCOMPARE(pill->key(), QStringLiteral("Web"));
        QCOMPARE(pill->value(), QStringLiteral("Ready"));
        QCOMPARE(pill->level(), int(ostra::LevelInfo));
        QWebSocket first;
        QWebSocket second;
        first.open(QUrl(QStringLiteral("ws://127.0.0.1:12345")));
        // The count uses the singular for one client, and the level turns to success once a client
        // is connected.
        QTRY_COMPARE(pill->value(), QStringLiteral("1 client"));
        QCOMPARE(pill->level(), int(ostra::LevelSuccess));
        second.open(QUrl(QStringLiteral("ws://127.0.0.1:12345")));
        QTRY_COMPARE(pill->value(), QStringLiteral("2 clients"));
        first.close();
        // Closing one client drops the count back, polled because the close arrives
        // asynchronously.
        QTRY_COMPARE(pill->value(), QStringLiteral("1 client"));
        window.server()->stop();
        // Called directly after stopping, so the Offline state is read at once.
        window.updateWebStatus();
        QCOMPARE(pill->value(), QStringLiteral("Offline"));
        // Offline uses the neutral level, Ready the info level and No network the warning level.
        QCOMPARE(pill->level(), int(ostra::LevelNeutral));

        // A click shows how the app connects.
        ostratest::ModalAnswerer answer;
        // Cancels the dialog the click opens, so the case does not block.
        answer.cancel();
        emit pill->clicked();
        // Checked right after the emit, so the dialog opens during the click itself.
        QCOMPARE(answer.records().size(), 1);
        QCOMPARE(answer.records().at(0).title, QStringLiteral("Connect from Mobile Device"));
    }

    // Listening, but on no network a phone can reach, the pill says so, and follows the network
    // when the window next looks the interfaces up: on a worker, the result handed back later, so
    // that the lookup never holds up the 7 ms tick.
    void webPillFollowsNetwork_data()
    {
        using Network = QList<corvane::NetworkInterfaceEntry>;
        QTest::addColumn<Network>("first");
        QTest::addColumn<Network>("then");
        QTest::addColumn<QString>("after");
        // Loopback alone does not count as a network a phone can reach.
        const auto lo = ostratest::networkInterface("lo", "127.0.0.1");
        const auto wifi = ostratest::networkInterface("wlan0", "192.168.1.20");
        QTest::newRow("network appears") << Network{lo} << Network{lo, wifi} << "Ready";
        QTest::newRow("network gone") << Network{lo, wifi} << Network{lo} << "No network";
        // A tunnel address with loopback also counts as no network.
        QTest::newRow("VPN only left") << Network{wifi} << Network{lo, ostratest::networkInterface("tun0", "10.8.0.2")}
                                       << "No network";
    }

    void webPillFollowsNetwork()
    {
        if (!apiPortFree())
            QSKIP("another program holds port 12345");
        QFETCH(QList<corvane::NetworkInterfaceEntry>, first);
        QFETCH(QList<corvane::NetworkInterfaceEntry>, then);
        QFETCH(QString, after);
        corvane::NetworkInterfaceLister::setFixedInterfaces(first);
        MainWindow window;
        Pill *pill = View{window}.pill("webPill");
        // The pill starts in the opposite state: the row "network appears" expects Ready
        // afterwards, so before is "No network".
        const QString before = after == "Ready" ? "No network" : "Ready";
        auto *check = window.findChild<QTimer *>(QStringLiteral("phoneNetworkTimer"));
        // Changed only after the window was built, so the window still shows the old state until
        // it looks again.
        corvane::NetworkInterfaceLister::setFixedInterfaces(then);
        QCOMPARE(pill->value(), before);
        // Fires the check timer's signal by hand instead of waiting for its interval.
        QVERIFY(QMetaObject::invokeMethod(check, "timeout"));
        // Still unchanged right after the timeout: the lookup result arrives later.
        QCOMPARE(pill->value(), before);
        QTRY_COMPARE(pill->value(), after);
        // Ready reads as info; No network reads as a warning.
        QCOMPARE(pill->level(), int(after == "Ready" ? ostra::LevelInfo : ostra::LevelWarning));
    }

    // The start page's product cards follow the devices, as the header does.
    void productCardPills()
    {
        MainWindow window;
        View view{window};
        // With no transmitter, the card pill is neutral while the header pill warns.
        QCOMPARE(view.pill("carCardPill")->text(), QStringLiteral("Transmitter not connected"));
        QCOMPARE(view.pill("carCardPill")->level(), int(ostra::LevelNeutral));
        QCOMPARE(view.pill("transmitterPill")->value(), QStringLiteral("Not connected"));
        QCOMPARE(view.pill("transmitterPill")->level(), int(ostra::LevelWarning));
        QCOMPARE(view.pill("motionCardPill")->text(), QStringLiteral("Controller offline"));
        QCOMPARE(view.pill("controllerPill")->value(), QStringLiteral("Offline"));

        ostratest::SimulatedTransmitter tx;
        // Opens the simulated serial port at 115200 baud.
        QVERIFY(window.controller()->connectTransmitter(tx.portName(), 115200));
        // Open is not yet connected: the transmitter has to answer first.
        QCOMPARE(view.pill("carCardPill")->text(), QStringLiteral("Waiting for the transmitter\u2026"));
        QCOMPARE(view.pill("transmitterPill")->value(), QStringLiteral("Waiting\u2026"));
        QCOMPARE(view.pill("transmitterPill")->level(), int(ostra::LevelWarning));
        // Waits until the simulated transmitter has answered; until then the pills say Waiting.
        QVERIFY(tx.waitFor([&window] { return window.controller()->isTransmitterAnswered(); }));
        QCOMPARE(view.pill("carCardPill")->text(), QStringLiteral("Transmitter connected"));
        QCOMPARE(view.pill("carCardPill")->level(), int(ostra::LevelInfo));
        QCOMPARE(view.pill("transmitterPill")->value(), QStringLiteral("Connected"));
        QCOMPARE(view.pill("transmitterPill")->level(), int(ostra::LevelInfo));
        window.controller()->disconnectTransmitter();
        // Disconnecting returns the card pill to its first text.
        QCOMPARE(view.pill("carCardPill")->text(), QStringLiteral("Transmitter not connected"));
    }

    // A long profile name (one from a file edited by hand, say: the store takes no such name
    // itself) ends in an ellipsis in the header's pill and in the profile menu; the pill's tool
    // tip carries it whole.
    void longProfileNameElided()
    {
        MainWindow window;
        corvane::ProfileManager *profiles = window.controller()->profileManager();
        // 300 characters, far longer than anything the pill or the menu can show.
        const QString name(300, QLatin1Char('n'));
        const QString id = profiles->createProfile(QStringLiteral("Long"));
        // Renamed through the mutable profile to get round the store's own name rules, as the
        // comment above says.
        profiles->mutableProfile(id)->name = name;
        profiles->setActiveProfile(id);
        QCOMPARE(profiles->activeProfileName(), name);
        ostra::Pill *pill = View{window}.pill("profilePill");
        QVERIFY(pill->value().endsWith(QChar(0x2026)));
        // The elided pill's width hint stays within 320 px.
        QVERIFY2(pill->sizeHint().width() <= 320, qPrintable(QString::number(pill->sizeHint().width())));
        QCOMPARE(pill->toolTip(), name);
        ostratest::ModalAnswerer answer;
        answer.cancel();
        // The menu is shown as a modal and cancelled; its entries are recorded.
        window.rebuildProfileMenu();
        // value(0) yields an empty record when no menu was recorded, so the next check fails
        // instead of crashing.
        const QStringList entries = answer.records().value(0).entries;
        QVERIFY(!entries.isEmpty());
        for (const QString &entry : entries)
            QVERIFY(entry.size() < 100);
        // A short name is shown whole, and the tip says what a click does.
        QVERIFY(profiles->renameProfile(profiles->activeProfileId(), QStringLiteral("Rally")));
        QCOMPARE(pill->value(), QStringLiteral("Rally"));
        QCOMPARE(pill->toolTip(), QStringLiteral("Change profile"));
        // The cases after this one find the profiles as they were.
        QVERIFY(profiles->deleteProfile(profiles->activeProfileId()));
    }

    void profileMenu()
    {
        MainWindow window;
        corvane::ProfileManager *profiles = window.controller()->profileManager();
        // The default car profile is made active and its name kept, whatever earlier cases called
        // it.
        profiles->switchVehicleType(QStringLiteral("rc_car"), QStringLiteral("Default"));
        const QString first = profiles->activeProfileName();
        profiles->createProfile(QStringLiteral("beta"));
        profiles->createProfile(QStringLiteral("Alpha"));
        // Leaving for the helicopter type and coming back must return to the same car profile.
        profiles->switchVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        profiles->switchVehicleType(QStringLiteral("rc_car"), QStringLiteral("Default"));
        QCOMPARE(profiles->activeProfileName(), first);

        ostratest::ModalAnswerer answer;
        // The answerer will pick Alpha from the menu.
        answer.press(QStringLiteral("Alpha"));
        window.rebuildProfileMenu();
        QCOMPARE(answer.records().size(), 1);
        ostratest::ModalRecord menu = answer.records().at(0);
        QStringList expected{QStringLiteral("Alpha"), QStringLiteral("beta"), first};
        // The expected order is computed: Alpha, beta and the default name sorted
        // case-insensitively, so "beta" comes after "Alpha" although it is lower case.
        std::sort(expected.begin(), expected.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        // The manage entry comes last, after the sorted profile names.
        QCOMPARE(menu.entries, expected << QStringLiteral("Manage profiles\u2026"));
        // The menu shows the profile that was active when it opened as checked.
        QCOMPARE(menu.checked, QStringList{first});
        // Picking Alpha makes it active, and the pill follows.
        QCOMPARE(profiles->activeProfileName(), QStringLiteral("Alpha"));
        QCOMPARE(View{window}.pill("profilePill")->value(), QStringLiteral("Alpha"));

        // The second menu opens the manage dialog, which is then closed with its Close button.
        answer.press(QStringLiteral("Manage profiles\u2026"));
        answer.press(QStringLiteral("Close"));
        window.rebuildProfileMenu();
        // Three records in all: the first menu, the second menu and the dialog.
        QCOMPARE(answer.records().size(), 3);
        // The second menu now marks Alpha as the active profile.
        QCOMPARE(answer.records().at(1).checked, QStringList{QStringLiteral("Alpha")});
        QCOMPARE(answer.records().at(2).kind, QStringLiteral("dialog"));
        QCOMPARE(answer.records().at(2).title, QStringLiteral("Manage Profiles"));
    }

    // The small builders the car page's cards use.
    void builders()
    {
        QComboBox combo;
        corvane::InputDeviceInfo wheel;
        wheel.index = 3;
        wheel.name = QStringLiteral("MOZA R9 Base");
        wheel.numAxes = 8;
        wheel.numButtons = 32;
        wheel.supportsFfb = true;
        // Copies the wheel and then changes every field that differs.
        corvane::InputDeviceInfo pedals = wheel;
        pedals.index = 4;
        pedals.name = QStringLiteral("MOZA SRP Pedals");
        pedals.numAxes = 1;
        pedals.numButtons = 0;
        pedals.supportsFfb = false;
        // A stale item is added first; the fill must clear it.
        combo.addItem(QStringLiteral("stale"));
        // The placeholder goes first with data -1; each device follows with its index as data.
        fillInputDeviceCombo({wheel, pedals}, &combo, QStringLiteral("Choose a wheel base"));
        QStringList items;
        // Each item is flattened to "text = data" so one comparison covers text and data.
        for (int i = 0; i < combo.count(); ++i)
            items << QStringLiteral("%1 = %2").arg(combo.itemText(i)).arg(combo.itemData(i).toInt());
        // The name set apart from the counts after it.
        QCOMPARE(items, (QStringList{"Choose a wheel base = -1", "\u2068MOZA R9 Base\u2069 (8 axes, 32 btn) [FFB] = 3",
                                     "\u2068MOZA SRP Pedals\u2069 (1 axis, 0 btn) = 4"}));
    }

    // The vehicle cards' titles line up, though the descriptions take different numbers of lines.
    void vehicleTitlesLineUp()
    {
        MainWindow window;
        // A fixed size, so the columns and the line breaks of the descriptions do not depend on
        // the screen.
        window.resize(1440, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        window.showPage(MainWindow::VehiclePage);
        // Ends the fade, so positions are read from the laid-out page and not mid-transition.
        window.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->finishTransition();
        QCoreApplication::processEvents();
        QList<int> tops;
        for (const char *key : {"rc_car", "rc_helicopter", "rc_airplane"}) {
            auto *card = window.findChild<ostra::Card *>(QStringLiteral("vehicleCard_") + QLatin1String(key));
            QVERIFY(card);
            for (QLabel *label : card->findChildren<QLabel *>()) {
                // Card titles are found by the "RC " prefix their texts share.
                if (label->text().startsWith(QLatin1String("RC ")))
                    tops << label->mapTo(&window, QPoint(0, 0)).y();
            }
        }
        // One title per card, so the top positions below compare all three cards.
        QCOMPARE(tops.size(), 3);
        QCOMPARE(tops.at(1), tops.at(0));
        QCOMPARE(tops.at(2), tops.at(0));
    }

    // The product cards' titles and kickers show whole in the narrow columns of a laptop screen.
    void productCardTextsWhole()
    {
        MainWindow window;
        // A laptop-sized window, where the columns are narrow.
        window.resize(1366, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        window.showPage(MainWindow::StartPage);
        window.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->finishTransition();
        QCoreApplication::processEvents();
        int checked = 0;
        for (const char *name : {"productCard_corvane", "productCard_motion"}) {
            auto *card = window.findChild<ostra::Card *>(QLatin1String(name));
            QVERIFY(card);
            for (QLabel *label : card->findChildren<QLabel *>()) {
                // Only the two titles and the one kicker are checked; other labels are skipped.
                if (label->text() != QLatin1String("Qorvant Corvane") && label->text() != QLatin1String("QOR Motion System")
                    && label->text() != QLatin1String("Sim racing to RC transmitter"))
                    continue;
                // Measured with word wrap inside the label's content area; the text fits when the
                // needed box is no larger than that area.
                const QRect needed = label->fontMetrics().boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
                QVERIFY2(needed.width() <= label->contentsRect().width() && needed.height() <= label->contentsRect().height(),
                         qPrintable(label->text()));
                ++checked;
            }
        }
        // All three texts have to be found, so a renamed label fails the case instead of passing
        // unchecked.
        QCOMPARE(checked, 3);
    }

    // On a laptop's 1366 x 768 screen these texts show whole: nothing cut, nothing elided.
    void textsWholeOnALaptop_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::newRow("transmitter list") << int(MainWindow::CarPage) << "transmitterCombo" << "Choose QOR Transmitter";
        // The trailing space is kept: the text is 40 characters long, as the row name says.
        QTest::newRow("wheel base list, 40 characters")
            << int(MainWindow::CarPage) << "wheelBaseCombo" << "Fanatec ClubSport Wheel Base V2.5 (USB) ";
        QTest::newRow("Extras row") << int(MainWindow::CarPage) << "FFB and motion preview"
                                    << "See the wheel and rig move from the car's data";
        QTest::newRow("helicopter firmware row")
            << int(MainWindow::HelicopterPage) << "Receiver" << "Pick the receiver's port in the updater";
        QTest::newRow("preview caption") << int(MainWindow::CarPage) << "preview" << "Push you feel";
    }

    void textsWholeOnALaptop()
    {
        QFETCH(int, page);
        QFETCH(QString, where);
        QFETCH(QString, text);
        // Stored before the window is built, so the car page opens with its configure section open
        // on tab 1, where these rows are.
        corvane::SettingsFile().setValue(QStringLiteral("ui/carConfigureOpen"), true);
        corvane::SettingsFile().setValue(QStringLiteral("ui/carConfigureTab"), 1);
        MainWindow window;
        window.resize(1366, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        window.showPage(page);
        window.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->finishTransition();
        QCoreApplication::processEvents();

        // Each row's location picks a branch: a combo box by object name, a list row by its text,
        // the preview dialog, or else a label in a row with the given title.
        if (auto *combo = window.findChild<QComboBox *>(where)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // Only the edit field counts, not the drop-down arrow; the text must fit in it.
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            QVERIFY2(combo->fontMetrics().horizontalAdvance(text) <= field.width(), qPrintable(QString::number(field.width())));
        } else if (auto *row = ostratest::withText<ostra::ListRow>(&window, where)) {
            QVERIFY(row->isVisible());
            // The texts the row actually painted, joined and with whitespace collapsed, so a
            // wrapped sentence still matches.
            const QString painted = ostratest::TextRecorder::paintedBy(row).join(' ').simplified();
            QVERIFY2(painted.contains(text), qPrintable(painted));
        } else if (where == QLatin1String("preview")) {
            // The preview opens as its own window and must be exposed before its painting is
            // recorded.
            window.openFfbMotionPreview();
            auto *preview = window.findChild<corvane::FfbMotionPreviewDialog *>();
            QVERIFY(preview);
            QVERIFY(QTest::qWaitForWindowExposed(preview, ostratest::Patience));
            const QString painted = ostratest::TextRecorder::paintedBy(preview->findChild<corvane::PreviewGBall *>())
                                        .join(' ')
                                        .simplified();
            // Closed before the check, so a failure does not leave the dialog open.
            preview->close();
            QVERIFY2(painted.contains(text), qPrintable(painted));
        } else {
            // A label in a row titled `where`.
            QLabel *title = ostratest::withText<QLabel>(window.findChild<ostra::PageStack *>()->currentWidget(), where);
            QVERIFY(title);
            QLabel *label = ostratest::withText<QLabel>(title->parentWidget(), text);
            QVERIFY(label && label->isVisible());
            // The measurement wraps only where the label itself wraps, so an unwrapped label must
            // fit on one line.
            const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
            const QRect needed = label->fontMetrics().boundingRect(label->contentsRect(), flags, text);
            QVERIFY2(needed.width() <= label->contentsRect().width() && needed.height() <= label->contentsRect().height(),
                     qPrintable(QStringLiteral("%1 x %2").arg(label->width()).arg(label->height())));
        }
    }

    // Snapshot mode grabs a page that was only just switched to as the user sees it: not blank
    // under its title while it still fades in (the page switch fades where animations run, in
    // the _animated run of this test).
    void snapshotOfAFreshPage()
    {
        MainWindow window;
        // Large enough that the Info page's headings lie within the saved image.
        window.resize(2560, 1440);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        QTemporaryDir dir;
        // The page is switched and snapshotted at once, with no wait for the fade in between.
        window.showPage(MainWindow::InfoPage);
        window.savePageSnapshot(dir.path(), 7, QStringLiteral("info"));
        // Index 7 and name "info" give the file name 07-info.png, the index as two digits.
        const QImage saved(dir.path() + QStringLiteral("/07-info.png"));
        QVERIFY(!saved.isNull());
        QCoreApplication::processEvents();
        // Stack index 2 is the Info page, as navigation_data shows.
        QWidget *page = window.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->widget(2);
        for (const char *text : {"System information", "Changelog", "Hardware compatibility"}) {
            QLabel *label = nullptr;
            // If several labels have the same text, the last one found is used.
            for (QLabel *candidate : page->findChildren<QLabel *>()) {
                if (candidate->text() == QLatin1String(text))
                    label = candidate;
            }
            QVERIFY(label);
            // The label's area in window coordinates, which match the saved image's pixels.
            const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
            int ink = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    ink += qGray(saved.pixel(x, y)) < 110;
            }
            // More than 20 dark pixels per heading means the text was drawn, not a blank or faded
            // page.
            QVERIFY2(ink > 20, text);
        }
    }

    void infoPage()
    {
        // Held in a unique_ptr so it can be destroyed partway through, before the second window is
        // built.
        auto window = std::make_unique<MainWindow>();
        QWidget *page = window->findChild<ostra::PageStack *>(QStringLiteral("contentStack"))->widget(2);
        int versions = 0;
        for (QLabel *label : page->findChildren<QLabel *>())
            versions += label->text() == QLatin1String("v1.3.5");
        // The version appears in exactly two labels on the page.
        QCOMPARE(versions, 2);

        QStringList headings;
        QTextDocument *notes = page->findChild<QTextBrowser *>(QStringLiteral("changelogBrowser"))->document();
        for (QTextBlock block = notes->begin(); block.isValid(); block = block.next()) {
            // Level three headings are the release titles in the changelog.
            if (block.blockFormat().headingLevel() == 3)
                headings << block.text();
        }
        // Every release, newest first; each one becomes a "v"-prefixed heading.
        const QStringList releases = QStringLiteral(
            "1.3.5 1.3.4 1.3.3 1.3.2 1.3.1 1.3.0 1.2.7 1.2.6 1.2.5 1.2.4 1.2.3 1.2.2 1.2.1 1.2.0 1.1.2 1.1.1 1.1 "
            "1.0.21 1.0.20 1.0.19 1.0.18 1.0.17 1.0.16 1.0.15 1.0.14 1.0.13 1.0.12 1.0.11 1.0.10 1.0.9 1.0.8 1.0.7 "
            "1.0.6 1.0.5 1.0.4 1.0.3 1.0.2 1.0.1 1.0.0").split(QLatin1Char(' '));
        QStringList expected;
        for (const QString &release : releases)
            expected << QStringLiteral("v") + release;
        // The count is checked first, so a mismatch reports the size before the full list
        // comparison.
        QCOMPARE(headings.size(), 39);
        QCOMPARE(headings, expected);
        // Every change of the list starts with a space after its bullet.
        int items = 0;
        for (QTextBlock block = notes->begin(); block.isValid(); block = block.next()) {
            if (block.textList()) {
                ++items;
                // Each list item starts with a no-break space, U+00A0.
                QVERIFY2(block.text().startsWith(QChar(0x00A0)), qPrintable(block.text()));
            }
        }
        // More list items than releases, so a release can list more than one change.
        QVERIFY(items > 39);
        // The build date reads as an ISO date and time, with single spaces.
        QStringList dates;
        for (QLabel *label : page->findChildren<QLabel *>()) {
            // Exactly one label matches the full pattern, such as 2024-05-01 12:30:00 with single
            // spaces.
            if (label->text().contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))))
                dates << label->text();
        }
        QCOMPARE(dates.size(), 1);
        // The first ten characters, the date part, must also form a valid calendar date.
        QVERIFY(QDate::fromString(dates.first().left(10), Qt::ISODate).isValid());

        auto *toggle = page->findChild<ostra::Toggle *>(QStringLiteral("reduceMotionToggle"));
        QVERIFY(!toggle->isChecked());
        toggle->click();
        // One click turns reduced motion on for the whole application and stores it in the
        // settings.
        QVERIFY(ostra::Motion::instance()->reduced());
        QCOMPARE(corvane::SettingsFile().value(QStringLiteral("ui/reduceMotion")).toBool(), true);
        // Built with reduced motion on, the switch starts on; off again is remembered.
        window.reset();
        {
            MainWindow second;
            auto *again = second.findChild<ostra::PageStack *>(QStringLiteral("contentStack"))
                              ->widget(2)->findChild<ostra::Toggle *>(QStringLiteral("reduceMotionToggle"));
            // Built with the setting on, the second window's toggle starts checked.
            QVERIFY(again->isChecked());
            again->click();
        }
        // Clicking it off applies and stores the change, and the second window is gone by now.
        QVERIFY(!ostra::Motion::instance()->reduced());
        QCOMPARE(corvane::SettingsFile().value(QStringLiteral("ui/reduceMotion")).toBool(), false);
    }
};

OSTRA_TEST_MAIN_WIDGETS(TestMainWindow)
#include "tst_mainwindow.moc"
