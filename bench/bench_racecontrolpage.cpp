// Cost of the race control page's 100 ms refresh with what it lays out and paints, at 1280 x 800,
// on the thread that reads the stations' reports: a report that arrives meanwhile waits for it.
//
//     idle     nothing changed since the last refresh
//     live     every car's gas, brake, steering and gear move
//     flip     one car held stopped here is released and stopped again between refreshes, as a
//              phone that keeps releasing it makes it, while every car's live values move
//
// The argument is the number of chosen cars. Time is the process's CPU time (steadier on a busy
// machine than the wall clock).

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/benchmarkmain.h"
#include "ostraui/theme.h"
#include "racecontrol/pages/racecontrolpage.h"
#include "racecontrol/racecontrol.h"
#include "support/racestationrig.h"

namespace {

enum class Change { Idle, Live, Flip };

QString idOf(int car)
{
    return QStringLiteral("s%1").arg(car + 3);
}

QJsonObject stateOf(int car, bool stopped, int step)
{
    const double t = 0.1 * step + car;
    return QJsonObject{{"supported", true},
                       {"stopped", stopped},
                       {"deviceId", QStringLiteral("tx%1").arg(car)},
                       {"live", QJsonObject{{"throttle", 0.5 + 0.5 * std::sin(t)},
                                            {"brake", 0.5 + 0.5 * std::cos(t)},
                                            {"steering", std::sin(0.7 * t)},
                                            {"gear", 1 + step % 4}}}};
}

void BM_RaceControlPageRefresh(benchmark::State &state, Change change)
{
    static const bool themed = (ostra::installTheme(*qApp), true);
    Q_UNUSED(themed);
    const int cars = int(state.range(0));
    QStringList hosts;
    for (int car = 0; car < cars; ++car)
        hosts.append(QStringLiteral("10.77.0.%1").arg(car + 3));
    ostratest::storeRaceStations(hosts);
    // No links are opened: the records take the reports as they would from a station.
    corvane::RaceControl control;
    for (int car = 0; car < cars; ++car)
        control.applyStationPush(idOf(car), stateOf(car, false, 0));
    // Race control holds that car stopped, as STOP ALL makes it.
    if (change == Change::Flip)
        control.command(idOf(0), QStringLiteral("action_lounge_stop"), QJsonObject());
    corvane::RaceControlPage page(&control);
    page.resize(1280, 800);
    page.show();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++step;
        if (change != Change::Idle) {
            for (int car = 0; car < cars; ++car)
                control.applyStationPush(idOf(car), stateOf(car, change == Change::Flip && car == 0 && step % 2, step));
        }
        state.ResumeTiming();
        page.refresh();
        QCoreApplication::sendPostedEvents();
    }
}

void carCounts(benchmark::internal::Benchmark *b)
{
    b->ArgName("cars")->Arg(1)->Arg(8)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_RaceControlPageRefresh, idle, Change::Idle)->Apply(carCounts);
BENCHMARK_CAPTURE(BM_RaceControlPageRefresh, live, Change::Live)->Apply(carCounts);
BENCHMARK_CAPTURE(BM_RaceControlPageRefresh, flip, Change::Flip)->Apply(carCounts);

} // namespace

int main(int argc, char **argv)
{
    silenceLogs();
    return runBenchmarks<QApplication>(argc, argv);
}
