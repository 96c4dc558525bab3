#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <limits>

#include "platform/storage/filewriter.h"

namespace ostratest {

// Runs the event loop until the program's writer has done, and reported, everything handed over
// to it: for a test that reads the files a change wrote, or that ends a starved disk only after.
// A busy disk may take long over hundreds of files: this waits as long as the writer gets on,
// and gives up only once no job at all has ended for `stallMs`.
inline bool writesDone(int stallMs = 60000)
{
    corvane::FileWriter &writer = corvane::FileWriter::shared();
    QElapsedTimer sinceLastJob;
    sinceLastJob.start();
    QObject progress;
    QObject::connect(&writer, &corvane::FileWriter::written, &progress, [&sinceLastJob] { sinceLastJob.restart(); });
    return QTest::qWaitFor([&] { return writer.isIdle() || sinceLastJob.hasExpired(stallMs); }, std::numeric_limits<int>::max())
           && writer.isIdle();
}

// Returns once the writer's thread has tried everything handed over, however long the disk
// takes, without running the event loop: for a stretch in which the process is starved (the
// window system wants descriptors too). The writer reports on the next run of the event loop.
inline bool writesTried()
{
    return corvane::FileWriter::shared().flush(corvane::FileWriter::WaitForAll);
}

// Empties the data folder for a fresh installation, once what a store before wrote at its end is
// on disk: a write still on its way would bring its file back.
inline void freshDataFolder()
{
    corvane::FileWriter::shared().flush(corvane::FileWriter::WaitForAll);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

} // namespace ostratest
