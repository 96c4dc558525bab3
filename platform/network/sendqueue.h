#pragma once

#include <QtGlobal>

namespace corvane {

// What the system holds to send on a connection, beyond what the program's socket object holds.
class SendQueue
{
public:
    // The system takes more to send on the connected `descriptor` only while it holds less than
    // about `bytes` not yet sent (what it sent waits only for the peer's acknowledgement); the rest
    // stays with the socket object, where the program can still count it. Where the system cannot,
    // nothing changes.
    static void limitUnsent(qintptr descriptor, int bytes);
};

} // namespace corvane
