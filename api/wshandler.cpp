/*
 * Implements the shared machinery of the request handlers. The Asking guard sets m_asker for a
 * scope and puts the outer value back, so a device list handed out in that scope is filed under
 * the client it names. replyWhenListed counts each client's pending listings in m_listingFor and,
 * when the controller has listed the game controllers, answers under that client's Asking.
 * handedInputDevice resolves an index against the list handed to the current asker. The default
 * reply helpers give get_ requests the error form and other requests the "success"/"message" form.
 */
#include "api/wshandler.h"

#include "api/wsjson.h"
#include "bridge/corvanecontroller.h"

#include <utility>

namespace corvane {

WsHandler::WsHandler(CorvaneController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
}

WsHandler::Asking::Asking(WsHandler *handler, quint64 asker)
    : m_handler(handler)
    , m_outer(handler ? std::exchange(handler->m_asker, asker) : 0)
{
}

WsHandler::Asking::~Asking()
{
    // m_handler is a QPointer, so a handler destroyed before the guard ends is not written to.
    if (m_handler)
        m_handler->m_asker = m_outer;
}

void WsHandler::forgetAsker(quint64 asker)
{
    m_handedInputDevices.remove(asker);
    m_listingFor.remove(asker);
}

void WsHandler::handleRequest(const QString &event, const QJsonObject &data, const WsReply &reply)
{
    reply(handleEvent(event, data));
}

void WsHandler::replyWhenListed(const QString &event, const QJsonObject &data, const WsReply &reply)
{
    // A count rather than a flag, since one client may ask twice before the first listing ends:
    // two requests make it 2, and the first callback lowers it to 1, so the entry stays until the
    // second.
    ++m_listingFor[m_asker];
    // The asker, event, data and reply are captured by value, because the callback runs after this
    // method has returned, when m_asker may name another client.
    m_controller->listInputDevices(this, [this, asker = m_asker, event, data, reply] {
        // A client that left while its list was being made is forgotten already: what the reply
        // hands out would be kept for nobody, for every such phone.
        const auto waiting = m_listingFor.find(asker);
        const bool forgotten = waiting == m_listingFor.end();
        if (!forgotten && --*waiting == 0)
            m_listingFor.erase(waiting);
        {
            // The reply is made as asked by the original client, so handOutInputDevices files its
            // list under that client.
            const Asking asking(this, asker);
            reply(handleEvent(event, data));
        }
        // forgetAsker has already run for this client, but the reply just handed it a list, so
        // that list is dropped again once the Asking scope is over.
        if (forgotten)
            m_handedInputDevices.remove(asker);
    });
}

QList<InputDeviceInfo> WsHandler::handOutInputDevices()
{
    const QList<InputDeviceInfo> listed = m_controller->availableInputDevices();
    m_handedInputDevices.insert(m_asker, listed);
    return listed;
}

QString WsHandler::handedInputDevice(int index) const
{
    // An app that asked for no list still names a place in one: the one the program holds.
    const auto handed = m_handedInputDevices.constFind(m_asker);
    const QList<InputDeviceInfo> list = handed != m_handedInputDevices.cend() ? *handed : m_controller->availableInputDevices();
    // A negative or out-of-range index gives an empty GUID.
    return index >= 0 && index < list.size() ? list.at(index).instanceGuid : QString();
}

bool WsHandler::reportedBy(const std::function<bool()> &call, QString &report)
{
    // The lambda holds `report` by reference, which is only valid because the connection is cut
    // before returning; only errors emitted while call() runs are kept, the last one winning.
    const QMetaObject::Connection watch =
        connect(m_controller, &CorvaneController::errorOccurred, this, [&report](const QString &error) { report = error; });
    const bool done = call();
    disconnect(watch);
    return done;
}

bool WsHandler::isStop(const QString &, const QJsonObject &) const
{
    return false;
}

bool WsHandler::appliesOnArrival(const QString &event, const QJsonObject &data) const
{
    return isStop(event, data);
}

bool WsHandler::stopHolds(const QString &, const QJsonObject &) const
{
    return true;
}

QJsonObject WsHandler::stateOf(const QString &event, const QJsonObject &data)
{
    // Only get_ requests are read again: running an action a second time would repeat what it did.
    if (!event.startsWith(QLatin1String("get_")))
        return {};
    return handleEvent(event, data).value(QStringLiteral("data")).toObject();
}

QJsonObject WsHandler::stateReply(const QString &event, const QJsonObject &data, QJsonObject reply)
{
    const QString key = QStringLiteral("data");
    if (!reply.contains(key))
        return reply;
    const QJsonObject state = stateOf(event, data);
    // An empty state leaves the reply's own "data" as it was.
    if (!state.isEmpty())
        reply.insert(key, state);
    return reply;
}

QJsonObject WsHandler::refusedReply(const QString &event, const QString &message) const
{
    if (event.startsWith(QLatin1String("get_")))
        return wsjson::errorReply(event, message);
    return wsjson::actionReply(event, false, message);
}

QJsonObject WsHandler::unstoredReply(QJsonObject reply, const QString &failure) const
{
    const QString success = QStringLiteral("success");
    // A reply that already says "success" false keeps its own message.
    if (reply.contains(success) && !reply.value(success).toBool())
        return reply;
    reply.insert(success, false);
    reply.insert(QStringLiteral("message"), failure);
    return reply;
}

} // namespace corvane
