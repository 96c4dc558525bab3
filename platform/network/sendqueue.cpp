/*
 * Sets TCP_NOTSENT_LOWAT on the socket; a negative descriptor or a failing setsockopt leaves it
 * unchanged.
 */
#include "platform/network/sendqueue.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace corvane {

void SendQueue::limitUnsent(qintptr descriptor, int bytes)
{
    if (descriptor >= 0)
        ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

} // namespace corvane
