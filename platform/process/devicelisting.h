#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace corvane {

// A list of attached devices as last listed: the lists users pick from, and what a pick opens.
// A listing asks the system (opens device nodes, reads sysfs) longer than the 7 ms tick may
// wait: while `busy` says the tick runs, the list held serves and the new one is made on a
// thread of its own; otherwise at once.
class DeviceListing : public QObject
{
    Q_OBJECT
public:
    ~DeviceListing() override;

    // Lists anew; `done` runs (unless `context` is gone) once a listing begun after this call has
    // ended, at once where the listing was made at once.
    void refresh(const QObject *context = nullptr, std::function<void()> done = {});

signals:
    // A listing has ended; `changed` when the list held now differs from the one before.
    void listed(bool changed);

protected:
    // Takes a listing's result in as the list held, on this object's thread: whether it changed.
    using Handover = std::function<bool()>;
    // One listing, made on this object's thread to run on the thread listsOffThread names.
    using Listing = std::function<Handover()>;

    DeviceListing(std::function<bool()> busy, QObject *parent);

    virtual Listing makeListing() = 0;
    // Whether a listing may run on a thread of its own now; if not, the list held serves until a
    // later pass of this object's thread lists.
    virtual bool listsOffThread() const { return true; }

private:
    void listInBackground();
    void take(quint64 listing, const Handover &handover);

    struct Waiter
    {
        quint64 listing; // the first listing that serves it
        bool bound;
        QPointer<const QObject> context;
        std::function<void()> done;
    };

    std::function<bool()> m_busy;
    quint64 m_begun = 0; // listings begun, the number of the last
    quint64 m_held = 0;  // the listing the list held comes from
    bool m_inBackground = false;
    bool m_again = false; // asked for while one ran in the background
    std::vector<Waiter> m_waiters;
};

// The entries of one kind of device as last listed.
template<typename Entry>
class DeviceList : public DeviceListing
{
public:
    QList<Entry> entries() const { return m_entries; }

protected:
    using DeviceListing::DeviceListing;

    // What lists them, made on this object's thread to run on the thread listsOffThread names.
    virtual std::function<QList<Entry>()> lister() const = 0;

private:
    Listing makeListing() final
    {
        return [this, list = lister()] {
            QList<Entry> entries = list();
            return Handover([this, entries = std::move(entries)] {
                const bool changed = entries != m_entries;
                m_entries = entries;
                return changed;
            });
        };
    }

    QList<Entry> m_entries;
};

} // namespace corvane
