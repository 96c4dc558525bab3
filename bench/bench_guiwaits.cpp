// What the GUI thread, which runs the 7 ms tick, spends inside calls that could wait for a device
// or a thread while the channel stream runs: the close of a serial line whose device has not read
// its last bytes, the V4 updater's dialog destroyed while its flasher writes pages to a board that
// has gone silent, and the open of a game controller the last listing does not place (with
// --benchmark_filter=Connect under umockdev-wrapper, beside 32 faked input nodes); and a listing of
// the serial ports and of the volumes. Real time per call; a call over 7 ms drops a channel frame.

// glib's headers name members "signals": they come before Qt's, which make that a keyword.
#include "bench/fakeinputnodes.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/benchmarkmain.h"
#include "bridge/corvanecontroller.h"
#include "bridge/corvaneserialport.h"
#include "bridge/inputdevice.h"
#include "firmware/dialogs/receiverv4updatedialog.h"
#include "firmware/firmwareupdateprocedure.h"
#include "platform/process/backgroundthreads.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/settingsfile.h"
#include "support/httpserver.h"
#include "support/ptydevice.h"
#include "support/simulatedv4receiver.h"
#include "support/transmitrig.h"
#include "support/v4firmwareimage.h"
#include "support/widgets/widgetlookup.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop until `done` holds or 20 s pass.
template<typename Done>
bool spinUntil(Done done)
{
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void BM_SerialCloseWithBytesLeft(benchmark::State &state)
{
    const QByteArray last = QByteArray(256 * 1024, 'x') + "STOP\n";
    for (auto _ : state) {
        ostratest::PtyDevice pty;
        corvane::CorvaneSerialPort port;
        port.open(pty.slavePath(), 420000);
        port.write(last);
        const Clock::time_point start = Clock::now();
        port.close();
        state.SetIterationTime(secondsSince(start));
        // Read what the line still sends, so the next iteration starts from a quiet port.
        pty.readUntil([&](const QByteArray &read) { return read.endsWith("STOP\n"); }, 5000);
    }
}
BENCHMARK(BM_SerialCloseWithBytesLeft)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same dialog's end with nothing running: what its widgets take to go.
void BM_V4UpdaterDestroyedIdle(benchmark::State &state)
{
    corvane::CorvaneController controller;
    for (auto _ : state) {
        auto *dialog = new corvane::ReceiverV4UpdateDialog(&controller);
        QCoreApplication::processEvents();
        const Clock::time_point start = Clock::now();
        delete dialog;
        state.SetIterationTime(secondsSince(start));
        corvane::waitForBackgroundThreads();
    }
}
BENCHMARK(BM_V4UpdaterDestroyedIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_V4UpdaterDestroyedMidRun(benchmark::State &state)
{
    const QString release = QStringLiteral("/qor-receiver-firmware-updater/main/v4/");
    const QByteArray bin = ostratest::v4FirmwareBytes(120 * 2048);
    ostratest::HttpServer http;
    const QHash<QString, QByteArray> files{
        {release + "VERSION.md", ostratest::HttpServer::ok("1.3.0")},
        {release + "firmware.bin", ostratest::HttpServer::ok(bin)},
        {release + "firmware.json", ostratest::HttpServer::ok(QJsonDocument(ostratest::v4DescriptionOf(bin)).toJson())}};
    http.handler = [files](const QString &path) {
        return files.value(path.section('?', 0, 0), ostratest::HttpServer::ok("not found", 404));
    };
    corvane::SettingsFile().setValue(QLatin1String(corvane::FirmwareUpdateProcedure::BaseUrlSetting), http.baseUrl());
    corvane::CorvaneController controller;
    for (auto _ : state) {
        ostratest::SimulatedV4Receiver receiver;
        corvane::SerialPortLister::setFixedPorts(
            {{receiver.portName(), "CP2102 USB to UART Bridge Controller", "Silicon Labs", 0x10C4, 0xEA60}});
        auto *dialog = new corvane::ReceiverV4UpdateDialog(&controller);
        const auto status = [dialog] { return dialog->findChild<QLabel *>("statusLabel")->text(); };
        spinUntil([dialog] { return ostratest::withText<QLabel>(dialog, "1.3.0") != nullptr; });
        ostratest::withText<QPushButton>(dialog, "Update")->click();
        if (!spinUntil([&] { return status().startsWith("Writing the firmware… page 2 "); })) {
            state.SkipWithError("the run did not reach its pages");
            delete dialog;
            break;
        }
        receiver.board().mode = ostratest::V4BoardModel::Off;
        const Clock::time_point start = Clock::now();
        delete dialog;
        state.SetIterationTime(secondsSince(start));
        corvane::waitForBackgroundThreads();
    }
    corvane::SerialPortLister::useSystemPorts();
}
BENCHMARK(BM_V4UpdaterDestroyedMidRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A listing of the serial ports asked for, as a port list's Refresh, a dialog's opening or the
// API asks: with nothing transmitting made there and then; while the car transmits the call
// returns at once and the listing comes from a worker, which the iteration waits for untimed.
void BM_SerialPortListing(benchmark::State &state)
{
    const bool transmitting = state.range(0) != 0;
    ostratest::TransmitRig rig;
    corvane::CorvaneController *controller = rig.controller.get();
    if (transmitting && !rig.startCar()) {
        state.SkipWithError("the car did not start");
        return;
    }
    for (auto _ : state) {
        bool listed = false;
        const Clock::time_point start = Clock::now();
        controller->listSerialPorts(controller, [&listed] { listed = true; });
        benchmark::DoNotOptimize(controller->availableSerialPorts());
        state.SetIterationTime(secondsSince(start));
        if (!spinUntil([&listed] { return listed; })) {
            state.SkipWithError("the listing did not end");
            break;
        }
    }
}
BENCHMARK(BM_SerialPortListing)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The look for a UF2 boot drive among the mounted volumes that each 500 ms poll of a firmware
// update makes on a worker: what it would hold the tick for.
void BM_BootDriveLookup(benchmark::State &state)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(corvane::FirmwareUpdateProcedure::findBootloaderDrive());
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_BootDriveLookup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A game controller the last listing did not place: the open finds it nowhere.
void BM_ConnectUnlistedDevice(benchmark::State &state)
{
    static const bool faked = benchinput::fakeInputNodes(32);
    if (!faked) {
        state.SkipWithError("needs umockdev-wrapper and OSTRA_INPUT_BACKEND=evdev");
        return;
    }
    corvane::InputDeviceInfo info;
    info.instanceGuid = QUuid::createUuid().toString();
    for (auto _ : state) {
        corvane::InputDevice device;
        device.initDirectInput();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(device.open(info));
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_ConnectUnlistedDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    silenceLogs();
    return runBenchmarks<QApplication>(argc, argv);
}
