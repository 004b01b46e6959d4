#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace zeq
{

// Hands the command line of a second start of the program to the instance already running, over
// a local socket (JUCE's own hand-over does nothing on Linux). The running instance listens; a
// later start finds it listening, sends its command line and ends.
class InstanceChannel
{
public:
    using Received = std::function<void(const juce::String& commandLine)>;

    explicit InstanceChannel(const juce::File& socketFile);
    ~InstanceChannel();

    // Becomes the running instance unless another one answers: then received gets every command
    // line sent later, on the message thread. False when another instance is running.
    bool listen(Received received);
    // Sends the command line to the running instance; false when none takes it.
    bool send(const juce::String& commandLine) const;

private:
    void serve();

    juce::File file;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread server;
    Received onReceived;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace zeq
