/*
 * Checks that SerialPortLister::availablePorts puts USB ports ahead of the rest while keeping each
 * group's own order, and that moved entries keep every field. Each test fixes the port list with
 * setFixedPorts, reads it back through availablePorts, and cleanup restores the system's ports so
 * no test sees another's list.
 */
#include <QTest>

#include "platform/serial/serialportlister.h"
#include "support/testenvironment.h"

using corvane::SerialPortEntry;
using corvane::SerialPortLister;

namespace {

// "name" or "name@vid" (hex) per entry.
QList<SerialPortEntry> entries(const QStringList &specs)
{
    QList<SerialPortEntry> list;
    for (const QString &spec : specs) {
        SerialPortEntry entry;
        entry.portName = spec.section(QLatin1Char('@'), 0, 0);
        // A spec without "@" yields an empty second section, which parses to vendor id 0;
        // "ttyAMA0@0483" parses as hex to 0x0483.
        entry.vendorId = quint16(spec.section(QLatin1Char('@'), 1).toUInt(nullptr, 16));
        list << entry;
    }
    return list;
}

QStringList names(const QList<SerialPortEntry> &list)
{
    QStringList out;
    for (const SerialPortEntry &entry : list)
        out << entry.portName;
    return out;
}

} // namespace

class TestSerialPortLister : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so a fixed list never outlives the test that set it.
    void cleanup() { SerialPortLister::useSystemPorts(); }

    void usbPortsFirst_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("expected");
        const auto l = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
        QTest::newRow("on-board UARTs after USB") << l("ttyS0 ttyS1 ttyUSB0 ttyACM0") << l("ttyUSB0 ttyACM0 ttyS0 ttyS1");
        QTest::newRow("USB ports keep their own order") << l("ttyACM1 ttyS0 ttyUSB0 ttyACM0") << l("ttyACM1 ttyUSB0 ttyACM0 ttyS0");
        QTest::newRow("a USB vendor id counts") << l("ttyS0 ttyAMA0@0483 ttyS1") << l("ttyAMA0@0483 ttyS0 ttyS1");
        QTest::newRow("device paths") << l("/dev/ttyS0 /dev/ttyUSB3") << l("/dev/ttyUSB3 /dev/ttyS0");
        QTest::newRow("no USB port: unchanged") << l("ttyS1 ttyS0 /dev/pts/4") << l("ttyS1 ttyS0 /dev/pts/4");
        QTest::newRow("only USB ports: unchanged") << l("ttyUSB1 ttyUSB0") << l("ttyUSB1 ttyUSB0");
        QTest::newRow("USB-like text elsewhere in the name") << l("ttyS0 xttyUSB0") << l("ttyS0 xttyUSB0");
        QTest::newRow("nothing listed") << QStringList() << QStringList();
    }

    void usbPortsFirst()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, expected);
        SerialPortLister::setFixedPorts(entries(listed));
        // Only names are compared, and the expected specs go through entries() too, so their
        // "@vid" suffixes are dropped before comparing.
        QCOMPARE(names(SerialPortLister::availablePorts()), names(entries(expected)));
    }

    void entriesStayWhole()
    {
        const SerialPortEntry board { QStringLiteral("ttyACM0"), QStringLiteral("STM32 STLink"), QStringLiteral("STMicroelectronics"), 0x0483, 0x374B };
        // ttyS0 is given first with vendor id 0 and the board with 0x0483, so the board is
        // expected to move to the front; that is why listed.first() must carry the board's
        // description, manufacturer and product id.
        SerialPortLister::setFixedPorts({ { QStringLiteral("ttyS0"), QString(), QString(), 0, 0 }, board });
        const QList<SerialPortEntry> listed = SerialPortLister::availablePorts();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.first().description, board.description);
        QCOMPARE(listed.first().manufacturer, board.manufacturer);
        QCOMPARE(listed.first().productId, board.productId);
    }
};

OSTRA_TEST_MAIN_CORE(TestSerialPortLister)
#include "tst_serialportlister.moc"
