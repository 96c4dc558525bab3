// Phones that ask for the game controllers while a car is driven and leave before the answer, one
// after another, and what they leave of the server's memory:
//
//     listingflood [connections, default 100000] [event, default get_input_devices]
//
// The car runs on the virtual game controllers, so each get_input_devices is answered once a
// listing made off the tick's thread has ended; each phone opens its connection, finishes the
// handshake, sends the request and closes at once. The resident memory (RSS) of the process is
// printed after the first 2 % of the connections (the warm-up) and at every tenth of the run: it
// stays flat when nothing is kept for a phone that has gone. Another event of the device handler
// (get_app_mode, answered at once) shows what the connections cost by themselves.

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "api/websocketserver.h"
#include "api/wsdevicehandler.h"
#include "support/testenvironment.h"
#include "support/transmitrig.h"

namespace {

// The process's resident memory in MB, from the kernel's own count.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0.0;
}

// One phone: connects, finishes the handshake, asks for the game controllers and closes before the
// answer. False when the server did not take it (a place still held by the one before).
bool askAndLeave(quint16 port, const std::string &event)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval patience {2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    bool taken = ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    const char handshake[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    taken = taken && ::send(fd, handshake, sizeof handshake - 1, MSG_NOSIGNAL) == ssize_t(sizeof handshake - 1);
    std::string answer;
    while (taken && answer.find("\r\n\r\n") == std::string::npos) {
        char bytes[512];
        const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
        if (got <= 0)
            break;
        answer.append(bytes, size_t(got));
    }
    taken = taken && answer.rfind("HTTP/1.1 101", 0) == 0;
    if (taken) {
        // A client's frame is masked; a mask of zeros leaves the text as it is.
        const std::string text = R"({"event":")" + event + R"("})";
        std::string frame {char(0x81), char(0x80 | text.size()), 0, 0, 0, 0};
        frame += text;
        taken = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }
    ::close(fd);
    return taken;
}

} // namespace

int main(int argc, char *argv[])
{
    const int connections = std::clamp(argc > 1 ? std::atoi(argv[1]) : 100000, 100, 10000000);
    // Short enough for a frame without an extended length.
    const std::string event = std::string(argc > 2 ? argv[2] : "get_input_devices").substr(0, 64);
    ostratest::TestEnvironment environment;
    QCoreApplication app(argc, argv);
    ostratest::TestEnvironment::applyIdentity();
    // A phone gone before its answer is logged; that is not what is measured.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    ostratest::TransmitRig rig;
    corvane::WebSocketServer server(rig.controller.get());
    server.registerHandler(new corvane::WsDeviceHandler(rig.controller.get(), &server));
    if (!server.start(0) || !rig.startCar()) {
        std::fprintf(stderr, "listingflood: the server or the car did not start\n");
        return 1;
    }
    const quint16 port = server.serverPort();

    std::atomic<int> done {0};
    std::atomic<int> refused {0};
    std::thread phones([&] {
        for (int i = 0; i < connections; ++i) {
            while (!askAndLeave(port, event)) {
                ++refused;
                ::usleep(1000);
            }
            ++done;
        }
    });

    const int warmUp = connections / 50;
    int nextReport = warmUp;
    double warmRss = 0.0;
    std::printf("connections  RSS MB\n");
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        while (done.load() >= nextReport && nextReport <= connections) {
            const double rss = residentMb();
            if (nextReport == warmUp)
                warmRss = rss;
            std::printf("%11d  %6.1f\n", nextReport, rss);
            std::fflush(stdout);
            nextReport = nextReport == warmUp ? connections / 10 : nextReport + connections / 10;
        }
        if (done.load() >= connections)
            app.quit();
    });
    watch.start();
    app.exec();
    phones.join();
    // The last listings end and the last phones are let go.
    QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    app.exec();
    const double rss = residentMb();
    std::printf("after the last  %6.1f MB (%+.1f MB since the warm-up); retried %d\n", rss, rss - warmRss, refused.load());
    return 0;
}
