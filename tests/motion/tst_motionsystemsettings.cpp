/*
 * Checks how motion settings are clamped to their limits, read back from the persistent store, and
 * written when applied through the controller. Each row starts from default settings with only the
 * named fields changed, so every expectation is relative to the defaults. Each test begins with an
 * empty store once pending asynchronous writes have finished. A test then compares the output of
 * clampMotionSettings, seeds raw values before constructing a controller, or applies settings and
 * inspects both the store and a fresh controller.
 */
#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemsettings.h"

#include "platform/storage/settingsfile.h"
#include "support/testenvironment.h"

#include <QSettings>
#include <QSignalSpy>

using corvane::MotionSystemController;
using corvane::MotionSystemSettings;

namespace {

// Opens the same organization and application scope the controller loads from, as the load rows
// show by seeding it before constructing a controller.
QSettings store()
{
    return QSettings(QStringLiteral("Qorvant"), QStringLiteral("MotionSystem"));
}

// Starts from default-constructed settings and runs change on them, so a row names only the fields
// it alters and the rest compare against defaults.
MotionSystemSettings with(const std::function<void(MotionSystemSettings &)> &change)
{
    MotionSystemSettings s;
    change(s);
    return s;
}

} // namespace

class TestMotionSystemSettings : public QObject
{
    Q_OBJECT

private slots:
    // The file is the test's between the controllers' writes.
    void init()
    {
        // Clearing while a write is still pending could let that write land after the clear and
        // leave keys for the next test.
        QVERIFY(corvane::SettingsFile::waitForWrites(ostratest::Patience));
        store().clear();
    }

    void clamp_data()
    {
        QTest::addColumn<MotionSystemSettings>("input");
        QTest::addColumn<MotionSystemSettings>("expected");
        // Stroke rises to its minimum of 50, then travel is capped ten below the stroke (40) and
        // park five below it (45), so a stroke change drags both along.
        QTest::newRow("short stroke limits travel")
            << with([](auto &s) { s.strokeMm = 40; s.travelMm = 140; })
            << with([](auto &s) { s.strokeMm = 50; s.travelMm = 40; s.parkMm = 45; });
        QTest::newRow("low limits") << with([](auto &s) { s.intensity = 0; s.travelMm = 3; s.speedPct = 5; s.accelPct = -1; s.parkMm = 0; s.sleepSeconds = 0; })
                                    << with([](auto &s) { s.intensity = 10; s.travelMm = 20; s.speedPct = 10; s.accelPct = 10; s.parkMm = 5; s.sleepSeconds = 1; });
        QTest::newRow("high limits") << with([](auto &s) { s.strokeMm = 999; s.intensity = 101; s.travelMm = 999; s.speedPct = 200; s.accelPct = 101; s.parkMm = 999; s.sleepSeconds = 5000; })
                                     << with([](auto &s) { s.strokeMm = 300; s.intensity = 100; s.travelMm = 290; s.speedPct = 100; s.accelPct = 100; s.parkMm = 295; s.sleepSeconds = 3600; });
        // The map must hold six distinct slots from 0 to 5; a duplicate or out-of-range slot
        // replaces the whole map with the default rather than fixing one entry.
        QTest::newRow("repeated slot resets the map") << with([](auto &s) { s.actuatorSlots = { 0, 1, 2, 3, 4, 4 }; })
                                                      << MotionSystemSettings();
        QTest::newRow("slot out of range resets the map") << with([](auto &s) { s.actuatorSlots = { 0, 1, 2, 3, 4, 6 }; })
                                                          << MotionSystemSettings();
    }

    void clamp()
    {
        QFETCH(MotionSystemSettings, input);
        QFETCH(MotionSystemSettings, expected);
        QCOMPARE(corvane::clampMotionSettings(input), expected);
    }

    void load_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<MotionSystemSettings>("expected");
        // Stored maps are comma-separated text, and fewer than six parts keep the default map.
        QTest::newRow("five-part map leaves the slots") << QVariantMap { { "actuatorSlots", "5,4,3,2,1" } } << MotionSystemSettings();
        // The empty part between two commas is skipped, leaving six values.
        QTest::newRow("six-part map taken") << QVariantMap { { "actuatorSlots", "1,0,,3,2,5,4" } }
                                            << with([](auto &s) { s.actuatorSlots = { 1, 0, 3, 2, 5, 4 }; });
        // The x reads as 0, which duplicates the 0 that follows, so the clamp resets the map.
        QTest::newRow("unparsable part reads 0 and the map resets") << QVariantMap { { "actuatorSlots", "x,0,2,3,4,5" } }
                                                                    << MotionSystemSettings();
        QTest::newRow("text reads 0, then clamped") << QVariantMap { { "intensity", "loud" }, { "sleepSeconds", 5000 } }
                                                    << with([](auto &s) { s.intensity = 10; s.sleepSeconds = 3600; });
    }

    void load()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(MotionSystemSettings, expected);
        {
            QSettings settings = store();
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        MotionSystemController controller;
        QCOMPARE(controller.settings(), expected);
    }

    // The keys set are stored, and those the limits changed (park follows the stroke); no other.
    void applyStoresTheKeysSet()
    {
        MotionSystemController controller;
        QSignalSpy applied(&controller, &MotionSystemController::settingsApplied);
        // Only the listed keys count as set; the clamp then lifts stroke to 50, caps travel at 40,
        // moves park to 45 and raises sleepSeconds from 0 to 1.
        controller.applySettings(with([](auto &s) { s.strokeMm = 40; s.travelMm = 140; s.actuatorSlots = { 5, 4, 3, 2, 1, 0 }; s.sleepEnabled = true; s.sleepSeconds = 0; }),
                                 {"strokeMm", "travelMm", "actuatorSlots", "sleepEnabled", "sleepSeconds"});
        const MotionSystemSettings clamped = with([](auto &s) { s.strokeMm = 50; s.travelMm = 40; s.parkMm = 45; s.actuatorSlots = { 5, 4, 3, 2, 1, 0 }; s.sleepEnabled = true; s.sleepSeconds = 1; });
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().first().value<MotionSystemSettings>(), clamped);
        QCOMPARE(controller.settings(), clamped);
        // Writes happen asynchronously, so the store is read only after they finish.
        QVERIFY(corvane::SettingsFile::waitForWrites(ostratest::Patience));
        QSettings settings = store();
        // The five listed keys plus parkMm, which the clamp moved when stroke rose.
        QCOMPARE(settings.allKeys().size(), 6);
        QCOMPARE(settings.value("parkMm").toInt(), 45);
        QCOMPARE(settings.value("actuatorSlots").toString(), QString("5,4,3,2,1,0"));
        QCOMPARE(settings.value("strokeMm").toInt(), 50);
        QCOMPARE(settings.value("sleepEnabled").toBool(), true);
        // A controller started later reads back what was applied.
        QCOMPARE(MotionSystemController().settings(), clamped);
    }
};

OSTRA_TEST_MAIN_CORE(TestMotionSystemSettings)
#include "tst_motionsystemsettings.moc"
