/*
 * Claims a Unix domain socket for one process and receives short texts through it. listen() first
 * tries to connect: an answer means that another process holds the socket, while silence lets this
 * one replace the socket file and start a thread. That thread takes one sender at a time, reads
 * until the sender closes, and posts the text to the message thread.
 */
#include "host/standalone/InstanceChannel.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zeq
{
namespace
{

constexpr size_t maxCommandLine = 1 << 16;

bool addressOf(const juce::File& file, sockaddr_un& address)
{
    const std::string path = file.getFullPathName().toStdString();
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero: sun_path holds 108 bytes on Linux, so 107 is
    // the longest path.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connectTo(const juce::File& file)
{
    sockaddr_un address;
    if (!addressOf(file, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

InstanceChannel::InstanceChannel(const juce::File& socketFile) : file(socketFile) {}

InstanceChannel::~InstanceChannel()
{
    // Cleared first, so that calls already posted do nothing when they run later. This relies on
    // the destructor running on the message thread, as those calls do.
    alive->store(false);
    stopping = true;
    if (server.joinable())
        server.join();
    // Only an object that bound the socket has a listener, so a start that found another instance
    // leaves that instance's socket file alone.
    if (listener >= 0)
    {
        ::close(listener);
        ::unlink(file.getFullPathName().toRawUTF8());
    }
}

bool InstanceChannel::listen(Received received)
{
    if (const int other = connectTo(file); other >= 0)
    {
        ::close(other);
        return false;
    }
    sockaddr_un address;
    if (!addressOf(file, address))
        return true;            // no channel possible: run alone
    ::unlink(address.sun_path); // left behind by an instance that ended without closing it
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return true;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 4) != 0)
    {
        ::close(listener);
        listener = -1;
        return true;
    }
    onReceived = std::move(received);
    server = std::thread([this] { serve(); });
    return true;
}

void InstanceChannel::serve()
{
    while (!stopping.load())
    {
        pollfd waiting{listener, POLLIN, 0};
        // The timeout lets the loop look at stopping about ten times a second, even if nobody
        // connects.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        std::string text;
        char chunk[4096];
        for (;;)
        {
            pollfd reading{peer, POLLIN, 0};
            if (::poll(&reading, 1, 2000) <= 0)
                break; // a sender that stalls is dropped
            const ssize_t n = ::read(peer, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            text.append(chunk, size_t(n));
            if (text.size() > maxCommandLine)
                break;
        }
        ::close(peer);
        // Nothing sent: a start that only looked whether an instance runs, or one without a file.
        if (text.empty() || text.size() > maxCommandLine)
            continue;
        // The posted call may run after this object is gone. It shares ownership of the flag and
        // reads it before touching self.
        auto token = alive;
        auto* self = this;
        // Converted only once complete, so a UTF-8 character split between two reads is whole
        // again.
        const auto commandLine = juce::String::fromUTF8(text.data(), int(text.size()));
        juce::MessageManager::callAsync(
            [token, self, commandLine]
            {
                if (token->load() && self->onReceived)
                    self->onReceived(commandLine);
            });
    }
}

bool InstanceChannel::send(const juce::String& commandLine) const
{
    const int fd = connectTo(file);
    if (fd < 0)
        return false;
    const std::string text = commandLine.toStdString();
    size_t written = 0;
    while (written < text.size())
    {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // process. A call may take only part of the text, hence the loop.
        const ssize_t n = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    ::close(fd);
    return written == text.size();
}

} // namespace zeq
