// What a phone releasing a held car again and again leaves of its stop, side by side in one run:
//
//     holdflood [--interval MS] [--seconds S] [--rounds N] [--safety-link] [--window]
//
// A real station (controller, API server, lounge handler) runs in a process of its own in the
// stations network namespace, with a phone beside it that sends action_lounge_release every
// interval (50 ms by default). Here, in the control namespace, three holders take turns keeping
// the car stopped, S seconds each (4), N rounds (3), under whatever load the machine has:
//
//     light    a light client, a process of its own with no window, that stops the car as soon as
//              the station reports it not stopped: the least lag this machine allows
//     alone    race control (STOP ALL held) with its Race control page hidden
//     page     the same race control with its page shown at 1280 x 800
//
// With --window race control runs inside the program's main window, on its start page for
// "alone" and on the Race control page for "page" (run it under Xvfb and a window manager for a
// real desktop's paints). The station prints, for each holder, the share of its time the car was
// not stopped and the stretches of it (each ends when a stop lands: the holder's answer to the
// report that the car drives); then what the page costs over race control alone, and how much
// longer race control's longest answer took than the light client's. Race control prints its CPU
// time per second with and without the page, for each of its stretches of 20 ms or more (the
// longest 10 alone and with the page) the deliveries of 2 ms or more that held its GUI thread
// meanwhile with their CPU time, and the deliveries of 5 ms or more while the page was shown.
// Needs root.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
const QStringList kHolders{QStringLiteral("light"), QStringLiteral("alone"), QStringLiteral("page")};
// How long a new holder has before its phase counts: the hand-over's own stretch is not its.
constexpr int kSettleMs = 400;
// Race control's stretches this long are listed with what held its GUI thread meanwhile.
constexpr double kLateMs = 20.0;
constexpr size_t kLateListed = 10;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Seconds on the monotonic clock, which every process here shares.
double monoSeconds(Clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// Calls `line` with each line that arrives on standard input.
void readLines(QObject *context, std::function<void(const QByteArray &)> line)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, context);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, buffer, line] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        buffer->append(chunk, int(n));
        for (qsizetype end = buffer->indexOf('\n'); end >= 0; end = buffer->indexOf('\n')) {
            line(buffer->left(end));
            buffer->remove(0, end + 1);
        }
    });
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
           + usage.ru_stime.tv_usec / 1e3;
}

// One holder's figures over all its phases.
struct Tally
{
    double spanMs = 0;
    double freeMs = 0;
    std::vector<double> stretches;
    std::vector<Clock::time_point> starts;

    double freeShare() const { return spanMs > 0 ? freeMs / spanMs : 0.0; }
    double longest() const { return stretches.empty() ? 0.0 : *std::max_element(stretches.cbegin(), stretches.cend()); }
    double at(double share) const
    {
        if (stretches.empty())
            return 0.0;
        std::vector<double> sorted = stretches;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(std::min(sorted.size() - 1, size_t(share * double(sorted.size()))));
    }
};

// The station and its phone. The phone starts with the first phase; each line from race control
// ends the phase under way, "phase <holder>" starts one, "end" prints the figures and quits.
int runStation(int intervalMs)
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

    std::map<QString, Tally> tallies;
    QString phase;
    Clock::time_point phaseStart;
    bool stopped = controller.loungeSettings().stopped;
    // A car free from the start is free until a holder stops it, and that counts too.
    Clock::time_point freed = stopped ? Clock::time_point() : Clock::now();
    // A stretch still open as a phase ends counts up to there, and the rest to the next phase.
    const auto closeStretch = [&](Clock::time_point end) {
        if (!phase.isEmpty() && freed != Clock::time_point()) {
            const Clock::time_point start = std::max(freed, phaseStart);
            const double ms = msBetween(start, end);
            tallies[phase].freeMs += ms;
            tallies[phase].stretches.push_back(ms);
            tallies[phase].starts.push_back(start);
        }
    };
    QObject::connect(&controller, &corvane::CorvaneController::loungeStateChanged, &controller, [&] {
        const bool now = controller.loungeSettings().stopped;
        if (stopped && !now) {
            freed = Clock::now();
        } else if (!stopped && now) {
            closeStretch(Clock::now());
            freed = Clock::time_point();
        }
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

    readLines(&controller, [&](const QByteArray &line) {
        const Clock::time_point now = Clock::now();
        if (!phase.isEmpty()) {
            if (!stopped)
                closeStretch(now);
            tallies[phase].spanMs += msBetween(phaseStart, now);
        }
        phase.clear();
        if (line.startsWith("phase ")) {
            phase = QString::fromUtf8(line.mid(int(qstrlen("phase "))));
            phaseStart = now;
            if (!releases.isActive())
                releases.start();
        }
        if (line != "end")
            return;
        releases.stop();
        std::printf("releases sent %d, refused %d\n", sent, refused);
        for (const QString &holder : kHolders) {
            const Tally &t = tallies[holder];
            std::printf("%-5s not stopped %5.2f %% of %5.1f s in %4zu stretches: longest %6.1f ms, median %5.1f ms, "
                        "p90 %5.1f ms, p99 %6.1f ms\n",
                        qPrintable(holder), 100.0 * t.freeShare(), t.spanMs / 1000.0, t.stretches.size(), t.longest(),
                        t.at(0.5), t.at(0.9), t.at(0.99));
        }
        const Tally &light = tallies[kHolders.at(0)];
        const Tally &alone = tallies[kHolders.at(1)];
        const Tally &page = tallies[kHolders.at(2)];
        std::printf("time not stopped, page over alone: %.2f\n", alone.freeShare() > 0 ? page.freeShare() / alone.freeShare() : 0.0);
        std::printf("longest answer past the light client's: alone %+.1f ms, page %+.1f ms\n", alone.longest() - light.longest(),
                    page.longest() - light.longest());
        std::printf("p99 answer past the light client's: alone %+.1f ms, page %+.1f ms\n", alone.at(0.99) - light.at(0.99),
                    page.at(0.99) - light.at(0.99));
        // For race control to tell what its thread ran meanwhile.
        for (const QString &holder : {kHolders.at(1), kHolders.at(2)}) {
            const Tally &t = tallies[holder];
            std::vector<size_t> late;
            for (size_t i = 0; i < t.stretches.size(); ++i) {
                if (t.stretches[i] >= kLateMs)
                    late.push_back(i);
            }
            std::sort(late.begin(), late.end(), [&t](size_t a, size_t b) { return t.stretches[a] > t.stretches[b]; });
            late.resize(std::min(late.size(), kLateListed));
            for (size_t i : late)
                std::printf("late %s %.6f %.1f\n", qPrintable(holder), monoSeconds(t.starts[i]), t.stretches[i]);
        }
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// A client of the station with nothing else to do: while "on", it stops the car whenever the
// station reports it not stopped. It says "linked" once it hears the station's reports.
int runLightClient()
{
    corvane::RaceStationLink link(corvane::RaceStationLink::urlFor(kStationHost, 12345));
    bool on = false;
    QObject::connect(&link, &corvane::RaceStationLink::opened, &link, [&link] {
        link.send(QStringLiteral("action_subscribe"),
                  QJsonObject{{QStringLiteral("events"), QJsonArray{QStringLiteral("event_lounge_state")}}},
                  [](bool ok, const QJsonObject &, const QString &) {
                      if (!ok)
                          return;
                      std::printf("linked\n");
                      std::fflush(stdout);
                  });
    });
    const auto stopIfDriving = [&](const QJsonObject &state) {
        if (on && !state.value(QStringLiteral("stopped")).toBool())
            link.send(QStringLiteral("action_lounge_stop"));
    };
    QObject::connect(&link, &corvane::RaceStationLink::pushed, &link,
                     [&](const QString &event, const QJsonObject &data) {
                         if (event == QLatin1String("event_lounge_state"))
                             stopIfDriving(data);
                     });
    readLines(&link, [&](const QByteArray &line) {
        on = line == "on";
        if (on)
            link.send(QStringLiteral("get_lounge_state"), QJsonObject(),
                      [&](bool ok, const QJsonObject &state, const QString &) {
                          if (ok)
                              stopIfDriving(state);
                      });
        if (line == "end")
            QCoreApplication::quit();
    });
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
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("seconds each holder holds per round"),
                                           QStringLiteral("s"), QStringLiteral("4"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("rounds of the three holders"),
                                          QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption safetyOption(QStringLiteral("safety-link"), QStringLiteral("race control's safety link on"));
    const QCommandLineOption windowOption(QStringLiteral("window"), QStringLiteral("race control in the main window"));
    const QCommandLineOption stationOption(QStringLiteral("station"), QStringLiteral("internal: be the station"));
    const QCommandLineOption lightOption(QStringLiteral("light"), QStringLiteral("internal: be the light client"));
    parser.addOptions({intervalOption, secondsOption, roundsOption, safetyOption, windowOption, stationOption, lightOption});
    parser.process(app);
    const int intervalMs = std::max(1, parser.value(intervalOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    if (parser.isSet(stationOption))
        return runStation(intervalMs);
    if (parser.isSet(lightOption))
        return runLightClient();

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
                                         QStringLiteral("--interval"), QString::number(intervalMs)});
    if (!station.waitForReadyRead(10000) || !station.readLine().startsWith("listening")) {
        std::fprintf(stderr, "holdflood: the station did not start\n");
        return 1;
    }
    // Started from this thread, so in the control namespace, beside race control.
    QProcess light;
    light.setProcessEnvironment(env);
    light.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    light.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--light")});
    // The first round starts with the light client: it has to hear the station by then.
    bool lightLinked = false;
    QObject::connect(&light, &QProcess::readyReadStandardOutput, &app, [&] {
        while (light.canReadLine())
            lightLinked = lightLinked || light.readLine().startsWith("linked");
    });

    corvane::MdnsResponder::setServedInterfaceNames({QStringLiteral("lo")});
    ostratest::storeRaceStations({kStationHost}, parser.isSet(safetyOption));
    ostra::installTheme(app);
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<corvane::RaceControl> ownControl;
    std::unique_ptr<corvane::RaceControlPage> page;
    corvane::RaceControl *control = nullptr;
    if (parser.isSet(windowOption)) {
        corvane::SettingsFile().setValue(QStringLiteral("disclaimer/accepted"), true);
        window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        control = window->findChild<corvane::RaceControl *>();
    } else {
        ownControl = std::make_unique<corvane::RaceControl>();
        control = ownControl.get();
        page = std::make_unique<corvane::RaceControlPage>(control);
        page->resize(1280, 800);
    }
    control->openIncludedStations();
    const auto showPage = [&](bool shown) {
        if (window)
            window->showPage(shown ? MainWindow::RaceControlPage : MainWindow::StartPage);
        else
            page->setVisible(shown);
    };

    // Each step hands the car to the next holder, and its phase starts once the hand-over settled.
    std::map<QString, double> cpu;
    std::map<QString, double> span;
    double cpuAt = 0;
    Clock::time_point spanAt;
    QString current;
    int step = 0;
    QTimer steps;
    steps.setSingleShot(true);
    steps.setTimerType(Qt::PreciseTimer);
    // The deliveries noted while the page showed, by their place in app.blocks().
    std::vector<std::pair<size_t, size_t>> pageBlocks;
    size_t blocksAt = 0;
    const auto account = [&] {
        if (current.isEmpty())
            return;
        cpu[current] += cpuMs() - cpuAt;
        span[current] += msBetween(spanAt, Clock::now());
        if (current == QLatin1String("page"))
            pageBlocks.emplace_back(blocksAt, app.blocks().size());
        app.setWatching(false);
    };
    const auto startPhase = [&](const QString &holder) {
        current = holder;
        cpuAt = cpuMs();
        spanAt = Clock::now();
        blocksAt = app.blocks().size();
        station.write("phase " + holder.toUtf8() + '\n');
        app.setWatching(holder != QLatin1String("light"));
        steps.start(seconds * 1000);
    };
    QObject::connect(&steps, &QTimer::timeout, &app, [&] {
        account();
        current.clear();
        station.write("pause\n");
        // At the station before the hand-over below (showing the page takes a while): what the
        // car does meanwhile is no holder's.
        station.waitForBytesWritten(1000);
        if (step == rounds * int(kHolders.size())) {
            station.write("end\n");
            light.write("end\n");
            return;
        }
        const QString holder = kHolders.at(step++ % kHolders.size());
        if (holder == QLatin1String("light")) {
            showPage(false);
            light.write("on\n");
            control->commandAll(QStringLiteral("action_lounge_release"), QJsonObject());
        } else if (holder == QLatin1String("alone")) {
            light.write("off\n");
            control->commandAll(QStringLiteral("action_lounge_stop"), QJsonObject());
        } else {
            showPage(true);
        }
        QTimer::singleShot(kSettleMs, Qt::PreciseTimer, &app, [&startPhase, holder] { startPhase(holder); });
    });
    // Race control and the light client have linked: the first round starts.
    QTimer linking;
    linking.setInterval(20);
    QObject::connect(&linking, &QTimer::timeout, &linking, [&] {
        const corvane::RaceStation *record = control->findStation(QStringLiteral("s3"));
        if (!lightLinked || !record || !corvane::isRaceControlSupported(*record))
            return;
        linking.stop();
        steps.start(0);
    });
    linking.start();
    using Block = benchdialogs::BlockWatchApplication::Block;
    const auto describe = [](const Block &block) {
        QByteArray text = QByteArray::number(block.ms, 'f', 1) + " ms";
        if (block.cpuMs >= 0)
            text += " (CPU " + QByteArray::number(block.cpuMs, 'f', 1) + " ms)";
        return text + " by " + block.what;
    };
    QObject::connect(&station, &QProcess::finished, &app, [&] {
        std::vector<QByteArray> late;
        for (const QByteArray &line : station.readAllStandardOutput().split('\n')) {
            if (line.startsWith("late "))
                late.push_back(line);
            else if (!line.isEmpty())
                std::printf("%s\n", line.constData());
        }
        for (const char *holder : {"alone", "page"}) {
            const double s = span[QString::fromLatin1(holder)] / 1000.0;
            std::printf("race control's CPU with %s: %.1f ms per second\n", holder, s > 0 ? cpu[QString::fromLatin1(holder)] / s : 0.0);
        }
        // A delivery far longer than its CPU time waited for the CPU; a stretch with none waited
        // for the CPU or for the report itself.
        for (const QByteArray &line : late) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 4)
                continue;
            const auto from = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(fields.at(2).toDouble())));
            const double ms = fields.at(3).toDouble();
            const auto to = from + std::chrono::microseconds(qint64(ms * 1000));
            std::printf("%-5s not stopped %.1f ms:", fields.at(1).constData(), ms);
            bool any = false;
            for (const Block &block : app.blocks()) {
                if (block.start >= to || block.start + std::chrono::microseconds(qint64(block.ms * 1000)) <= from)
                    continue;
                std::printf("%s held %s from %+.0f ms", any ? ";" : "", describe(block).constData(), msBetween(from, block.start));
                any = true;
            }
            std::printf("%s\n", any ? "" : " no delivery of 2 ms or more");
        }
        std::vector<Block> blocks;
        for (const auto &[begin, end] : pageBlocks)
            blocks.insert(blocks.end(), app.blocks().begin() + qsizetype(begin), app.blocks().begin() + qsizetype(end));
        std::sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.ms > b.ms; });
        int shown = 0;
        for (const auto &block : blocks) {
            if (block.ms < 5.0 || ++shown > 20)
                break;
            std::printf("race control's GUI thread held %s\n", describe(block).constData());
        }
        std::printf("deliveries of 5 ms or more with the page shown: %zu\n",
                    size_t(std::count_if(blocks.cbegin(), blocks.cend(), [](const auto &b) { return b.ms >= 5.0; })));
        light.waitForFinished(3000);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
