// What a phone releasing a car again and again leaves of a stop that race control holds:
//
//     holdflood [--interval MS] [--seconds S] [--safety-link] [--page | --window]
//
// A real station (controller, API server, lounge handler) runs in a process of its own in the
// stations network namespace, with a phone beside it that sends action_lounge_release every
// interval (50 ms by default) for the given seconds (10). Race control runs here, in the control
// namespace: alone, with its Race control page shown (--page), or inside the program's main window
// shown on that page (--window; run it under Xvfb and a window manager for a real desktop's
// paints). It holds the car stopped (STOP ALL) before the phone starts. The station prints the
// share of the time its car was not stopped, how many stretches there were, their longest, median,
// 90th and 99th percentile, and how many releases it refused; with the page or window shown, race
// control prints the event deliveries that held its GUI thread 20 ms or more. Needs root.

#include <QCommandLineParser>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "api/mdnsresponder.h"
#include "api/websocketserver.h"
#include "api/wsloungehandler.h"
#include "app/mainwindow.h"
#include "bench/eventblocks.h"
#include "bridge/corvanecontroller.h"
#include "ostraui/theme.h"
#include "platform/storage/settingsfile.h"
#include "racecontrol/pages/racecontrolpage.h"
#include "racecontrol/racecontrol.h"
#include "racecontrol/racestationlink.h"
#include "support/netnamespaces.h"
#include "support/racestationrig.h"
#include "support/testenvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

const QString kStationHost = QStringLiteral("10.77.0.3");

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The station and its phone; prints the figures and ends once the phone is done.
int runStation(int intervalMs, int seconds)
{
    corvane::MdnsResponder::setServedInterfaceNames({QStringLiteral("lo")});
    corvane::CorvaneController controller;
    corvane::WebSocketServer server(&controller);
    server.registerHandler(new corvane::WsLoungeHandler(&controller, &server));
    if (!server.start(12345)) {
        std::fprintf(stderr, "holdflood: the station cannot listen\n");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    bool stopped = controller.loungeSettings().stopped;
    Clock::time_point freed;
    std::vector<double> windows;
    QObject::connect(&controller, &corvane::CorvaneController::loungeStateChanged, &controller, [&] {
        const bool now = controller.loungeSettings().stopped;
        if (stopped && !now)
            freed = Clock::now();
        else if (!stopped && now && freed != Clock::time_point())
            windows.push_back(msBetween(freed, Clock::now()));
        stopped = now;
    });

    corvane::RaceStationLink phone(corvane::RaceStationLink::urlFor(kStationHost, 12345));
    int sent = 0;
    int refused = 0;
    QTimer releases;
    releases.setTimerType(Qt::PreciseTimer);
    releases.setInterval(intervalMs);
    QObject::connect(&releases, &QTimer::timeout, &phone, [&] {
        ++sent;
        phone.send(QStringLiteral("action_lounge_release"), QJsonObject(),
                   [&refused](bool ok, const QJsonObject &, const QString &) { refused += ok ? 0 : 1; });
    });
    Clock::time_point began;
    QTimer waiting;
    waiting.setInterval(20);
    QObject::connect(&waiting, &QTimer::timeout, &phone, [&] {
        // Race control has linked and held the car stopped: the phone starts.
        if (!phone.isConnected() || !stopped)
            return;
        waiting.stop();
        began = Clock::now();
        releases.start();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &phone, [&] {
            releases.stop();
            const Clock::time_point end = Clock::now();
            if (!stopped)
                windows.push_back(msBetween(freed, end));
            const double span = msBetween(began, end);
            double free = 0;
            for (double w : windows)
                free += w;
            std::sort(windows.begin(), windows.end());
            const auto at = [&windows](double share) {
                return windows.empty() ? 0.0 : windows.at(std::min(windows.size() - 1, size_t(share * double(windows.size()))));
            };
            std::printf("releases sent %d, refused %d\n", sent, refused);
            std::printf("not stopped %.2f %% of %.1f s in %zu stretches: longest %.1f ms, median %.1f ms, p90 %.1f ms, "
                        "p99 %.1f ms\n",
                        100.0 * free / span, span / 1000.0, windows.size(), windows.empty() ? 0.0 : windows.back(),
                        at(0.5), at(0.9), at(0.99));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    waiting.start();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    ostratest::TestEnvironment environment;
    benchdialogs::BlockWatchApplication app(argc, argv);
    ostratest::TestEnvironment::applyIdentity();
    QCommandLineParser parser;
    const QCommandLineOption intervalOption(QStringLiteral("interval"), QStringLiteral("ms between releases"),
                                            QStringLiteral("ms"), QStringLiteral("50"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("seconds of releases"),
                                           QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption safetyOption(QStringLiteral("safety-link"), QStringLiteral("race control's safety link on"));
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("race control's page shown"));
    const QCommandLineOption windowOption(QStringLiteral("window"), QStringLiteral("the main window shown on that page"));
    const QCommandLineOption stationOption(QStringLiteral("station"), QStringLiteral("internal: be the station"));
    parser.addOptions({intervalOption, secondsOption, safetyOption, pageOption, windowOption, stationOption});
    parser.process(app);
    const int intervalMs = std::max(1, parser.value(intervalOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    if (parser.isSet(stationOption))
        return runStation(intervalMs, seconds);

    const QString reason = ostratest::NetNamespaces::unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "holdflood: %s\n", qPrintable(reason));
        return 1;
    }
    ostratest::NetNamespaces net;
    if (!net.setUp({kStationHost})) {
        std::fprintf(stderr, "holdflood: %s\n", qPrintable(net.error()));
        return 1;
    }
    // The station's test environment gives it a home, and so settings, of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess station;
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), net.stationsName(),
                                         QCoreApplication::applicationFilePath(), QStringLiteral("--station"),
                                         QStringLiteral("--interval"), QString::number(intervalMs),
                                         QStringLiteral("--seconds"), QString::number(seconds)});
    if (!station.waitForReadyRead(10000) || !station.readLine().startsWith("listening")) {
        std::fprintf(stderr, "holdflood: the station did not start\n");
        return 1;
    }

    corvane::MdnsResponder::setServedInterfaceNames({QStringLiteral("lo")});
    ostratest::storeRaceStations({kStationHost}, parser.isSet(safetyOption));
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<corvane::RaceControl> ownControl;
    std::unique_ptr<corvane::RaceControlPage> page;
    corvane::RaceControl *control = nullptr;
    if (parser.isSet(windowOption)) {
        corvane::SettingsFile().setValue(QStringLiteral("disclaimer/accepted"), true);
        ostra::installTheme(app);
        window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        window->showPage(MainWindow::RaceControlPage);
        control = window->findChild<corvane::RaceControl *>();
    } else {
        ownControl = std::make_unique<corvane::RaceControl>();
        control = ownControl.get();
        if (parser.isSet(pageOption)) {
            ostra::installTheme(app);
            page = std::make_unique<corvane::RaceControlPage>(control);
            page->resize(1280, 800);
            page->show();
        }
        control->openIncludedStations();
    }
    QTimer linking;
    linking.setInterval(20);
    QObject::connect(&linking, &QTimer::timeout, &linking, [&] {
        const corvane::RaceStation *record = control->findStation(QStringLiteral("s3"));
        if (!record || !corvane::isRaceControlSupported(*record))
            return;
        linking.stop();
        control->commandAll(QStringLiteral("action_lounge_stop"), QJsonObject());
        app.setWatching(page || window);
    });
    linking.start();
    QObject::connect(&station, &QProcess::finished, &app, [&] {
        app.setWatching(false);
        std::printf("%s", station.readAllStandardOutput().constData());
        std::vector<benchdialogs::BlockWatchApplication::Block> blocks = app.blocks();
        std::sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.ms > b.ms; });
        int shown = 0;
        for (const auto &block : blocks) {
            if (block.ms < 5.0 || ++shown > 20)
                break;
            std::printf("race control's GUI thread held %.1f ms by %s\n", block.ms, block.what.constData());
        }
        std::printf("deliveries of 5 ms or more: %zu\n", size_t(std::count_if(blocks.cbegin(), blocks.cend(), [](const auto &b) { return b.ms >= 5.0; })));
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
