#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace ostratest {

// Gives the test process a fresh home, data, config and cache location before any Qt
// object reads them, so no test touches the user's files or another test's settings.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString homePath() const { return m_home.path(); }
    static void applyIdentity();

private:
    QTemporaryDir m_home;
};

// How long a test waits for what it needs: a busy machine may hold the program back for
// seconds; only what never comes fails.
constexpr int Patience = 30000;

// A wait of the QTRY_* macros. One that gives up costs its whole time, so the waits that give
// up share an allowance for the whole program: past it each holds out a second at most, and a
// fault that fails every row still lets the program run them all and report inside ctest's
// time-out. A wait that succeeds costs nothing of it, so a right test on a busy machine keeps
// its full patience. Once its row has failed, a wait gives up at once, as Qt's do.
class TryWait
{
public:
    static constexpr int GiveUpAllowance = 60000;
    static constexpr int PatienceBeyondAllowance = 1000;

    explicit TryWait(int timeoutMs);
    // Lets events run for a step; false once the wait is over.
    bool more();

private:
    QElapsedTimer m_clock;
    qint64 m_timeoutMs;
    int m_stepMs;
};

// Directory for artefacts a test leaves for a person to look at (renders), under the build folder.
QString artefactDir(const QString &sub);

} // namespace ostratest

// Qt's own waits give up after 5 s, which a busy machine can take from a test that is right, and
// one that gives up waits twice as long again only to say how late its condition came.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE_WITH_TIMEOUT
#define OSTRA_TRY_WAIT(expr, timeout) \
    for (ostratest::TryWait ostra_try_wait(timeout); !(expr) && ostra_try_wait.more();) { \
    }
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    do {                                        \
        OSTRA_TRY_WAIT(expr, timeout)           \
        QVERIFY(expr);                          \
    } while (false)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout) \
    do {                                                            \
        OSTRA_TRY_WAIT(expr, timeout)                               \
        QVERIFY2(expr, messageExpression);                          \
    } while (false)
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout) \
    do {                                                   \
        OSTRA_TRY_WAIT((expr) == (expected), timeout)      \
        QCOMPARE(expr, expected);                          \
    } while (false)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ostratest::Patience)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ostratest::Patience)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ostratest::Patience)

#define OSTRA_TEST_MAIN_IMPL(AppClass, TestObject)                                   \
    int main(int argc, char *argv[])                                                 \
    {                                                                                \
        ostratest::TestEnvironment environment;                                      \
        AppClass app(argc, argv);                                                    \
        ostratest::TestEnvironment::applyIdentity();                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                     \
        TestObject tc;                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                   \
        return QTest::qExec(&tc, argc, argv);                                        \
    }

// A test without a GUI (bridge, profiles, api cores).
#define OSTRA_TEST_MAIN_CORE(TestObject) OSTRA_TEST_MAIN_IMPL(QCoreApplication, TestObject)
// A test that paints (QGuiApplication must be included by the test).
#define OSTRA_TEST_MAIN_GUI(TestObject) OSTRA_TEST_MAIN_IMPL(QGuiApplication, TestObject)
// A test of widgets (QApplication must be included by the test).
#define OSTRA_TEST_MAIN_WIDGETS(TestObject) OSTRA_TEST_MAIN_IMPL(QApplication, TestObject)
