/*
 * Stands in for audio hardware: a thread calls the audio callback once per block duration and can
 * pass the output on to a WAV file. The device type holds a list of descriptions and builds a
 * device from an output name and an input name, which may belong to different entries. A device
 * has to be opened before it is started, since open() sets the rate, block size, channels and
 * buffers that the thread uses without a lock. Closing stops the thread first and only then
 * finishes the file.
 */
#include "host/standalone/OfflineAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace zeq
{
namespace
{

juce::StringArray channelNames(const char* stem, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add(juce::String(stem) + " " + juce::String(i + 1));
    return names;
}

// What the device plays, written to a WAV file by a background thread.
class Capture
{
public:
    // When the file or the writer can't be created, threaded stays null and write() does nothing,
    // so the device still runs without a recording.
    Capture(const juce::File& file, double rate, int channels)
    {
        thread.startThread();
        // juce::FileOutputStream appends to an existing file, so an old recording has to go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        if (!stream->openedOk())
            return;
        juce::WavAudioFormat wav;
        // The writer takes over the stream only if it is created. The stream is therefore passed
        // as a plain pointer and released after the null check; on failure the unique_ptr still
        // deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, unsigned(juce::jmax(1, channels)), 24, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();
        // The buffer holds 1 << 17 = 131072 samples per channel, about 2.7 seconds at 48000 Hz,
        // for times when the disk is slow.
        threaded =
            std::make_unique<juce::AudioFormatWriter::ThreadedWriter>(writer.release(), thread, 1 << 17);
    }

    ~Capture()
    {
        // Destroying the threaded writer writes out what is still buffered and detaches it from
        // the thread, so this comes before the thread is stopped.
        threaded.reset();
        thread.stopThread(2000);
    }

    void write(const float* const* data, int samples)
    {
        if (threaded != nullptr)
            threaded->write(data, samples);
    }

private:
    juce::TimeSliceThread thread{"offline capture"};
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threaded;
};

class OfflineDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    OfflineDevice(const juce::String& outputName, const juce::String& inputName, const juce::String& typeName,
                  OfflineDeviceDescription description)
        : juce::AudioIODevice(outputName.isNotEmpty() ? outputName : inputName, typeName),
          juce::Thread("offline audio"), outputDeviceName(outputName), inputDeviceName(inputName),
          shape(std::move(description))
    {
    }

    const juce::String outputDeviceName, inputDeviceName;

    // The thread has to end here, while run() and the members it uses still exist.
    ~OfflineDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return channelNames("Output", shape.outputs); }
    juce::StringArray getInputChannelNames() override { return channelNames("Input", shape.inputs); }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0, 88200.0, 96000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 480, 512, 1024, 2048}; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override
    {
        // Reopening is allowed: the old thread must be gone before the buffers below change size.
        close();
        rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
        activeInputs = inputChannels;
        // Clears requested channels that the device doesn't have. With 2 inputs and bits 0 to 3
        // requested, the highest bit is 3, so 3 + 1 - 2 = 2 bits are cleared from bit 2 on. An
        // empty request has highest bit -1, and jmax keeps the count at 0.
        activeInputs.setRange(shape.inputs, juce::jmax(0, activeInputs.getHighestBit() + 1 - shape.inputs),
                              false);
        activeOutputs = outputChannels;
        activeOutputs.setRange(shape.outputs,
                               juce::jmax(0, activeOutputs.getHighestBit() + 1 - shape.outputs), false);
        // At least one channel is allocated even if none is active. The callback is still told the
        // true count, which may be 0, while the capture, which also has at least one channel,
        // finds data to read.
        inputData.setSize(juce::jmax(1, activeInputs.countNumberOfSetBits()), bufferSize);
        outputData.setSize(juce::jmax(1, activeOutputs.countNumberOfSetBits()), bufferSize);
        // Cleared once for the whole run, as the thread passes the inputs on as read-only
        // pointers.
        inputData.clear();
        const auto path = juce::SystemStats::getEnvironmentVariable("ZEQ_OFFLINE_AUDIO_FILE", {});
        if (path.isNotEmpty() && juce::File::isAbsolutePath(path))
            capture = std::make_unique<Capture>(juce::File(path), rate, activeOutputs.countNumberOfSetBits());
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        capture.reset();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (!opened || newCallback == nullptr || isThreadRunning())
            return;
        // The callback prepares itself before the thread exists, and the pointer is set before the
        // thread starts, because run() uses it unchecked.
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
        startThread(juce::Thread::Priority::highest);
    }

    void stop() override
    {
        if (!isThreadRunning())
            return;
        // The thread is stopped before the callback hears of it, so that no block follows
        // audioDeviceStopped().
        stopThread(2000);
        if (auto* old = callback)
        {
            callback = nullptr;
            old->audioDeviceStopped();
        }
    }

    bool isPlaying() override { return isThreadRunning(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override
    {
        const double blockMs = 1000.0 * bufferSize / rate;
        double due = juce::Time::getMillisecondCounterHiRes();
        while (!threadShouldExit())
        {
            outputData.clear();
            callback->audioDeviceIOCallbackWithContext(
                inputData.getArrayOfReadPointers(), activeInputs.countNumberOfSetBits(),
                outputData.getArrayOfWritePointers(), activeOutputs.countNumberOfSetBits(), bufferSize, {});
            if (capture != nullptr)
                capture->write(outputData.getArrayOfReadPointers(), bufferSize);
            // The due time advances from the planned time and not from the present, so the
            // rounding in wait() doesn't add up. A block of 512 at 48000 Hz lasts 10.67 ms; the
            // wait is cut to whole milliseconds, and the next one makes up for the difference.
            due += blockMs;
            const double remaining = due - juce::Time::getMillisecondCounterHiRes();
            if (remaining > 0.0)
                wait(int(remaining));
            else if (remaining < -100.0 * blockMs)
                due = juce::Time::getMillisecondCounterHiRes(); // fell far behind: do not rush to catch up
        }
    }

    OfflineDeviceDescription shape;
    double rate = 48000.0;
    int bufferSize = 512;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputData, outputData;
    std::unique_ptr<Capture> capture;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
};

} // namespace

OfflineAudioIODeviceType::OfflineAudioIODeviceType()
    : OfflineAudioIODeviceType(defaultTypeName, {{juce::String(defaultTypeName), 2, 2}}, true)
{
}

OfflineAudioIODeviceType::OfflineAudioIODeviceType(const juce::String& typeName,
                                                   std::vector<OfflineDeviceDescription> list,
                                                   bool separateIo)
    : juce::AudioIODeviceType(typeName), devices(std::move(list)), separate(separateIo)
{
}

juce::StringArray OfflineAudioIODeviceType::getDeviceNames(bool wantInputNames) const
{
    juce::StringArray names;
    // With a combined type every device appears in both lists, so an index means the same device
    // in each. With separate lists the indices can differ.
    for (const auto& d : devices)
        if (!separate || (wantInputNames ? d.inputs > 0 : d.outputs > 0))
            names.add(d.name);
    return names;
}

int OfflineAudioIODeviceType::getDefaultDeviceIndex(bool) const
{
    return 0;
}

int OfflineAudioIODeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    auto* offline = dynamic_cast<OfflineDevice*>(device);
    if (offline == nullptr)
        return -1;
    const auto& name = asInput ? offline->inputDeviceName : offline->outputDeviceName;
    // The index counts within the filtered list for this direction, not within devices.
    return name.isEmpty() ? -1 : getDeviceNames(asInput).indexOf(name);
}

juce::AudioIODevice* OfflineAudioIODeviceType::createDevice(const juce::String& outputDeviceName,
                                                            const juce::String& inputDeviceName)
{
    const juce::String& wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;
    OfflineDeviceDescription shape;
    bool found = false;
    // The loop runs to the end because the output and the input may come from different entries.
    for (const auto& d : devices)
    {
        if (d.name == outputDeviceName)
        {
            shape.outputs = d.outputs;
            found = true;
        }
        if (d.name == inputDeviceName)
            shape.inputs = d.inputs;
    }
    // A description starts with 2 inputs and 2 outputs, so a direction without a name has to be
    // set to 0 explicitly.
    if (outputDeviceName.isEmpty())
        shape.outputs = 0;
    if (inputDeviceName.isEmpty())
        shape.inputs = 0;
    else if (!getDeviceNames(true).contains(inputDeviceName))
        return nullptr;
    if (outputDeviceName.isNotEmpty() && !found)
        return nullptr;
    if (wanted.isEmpty())
        return nullptr;
    return new OfflineDevice(outputDeviceName, inputDeviceName, getTypeName(), shape);
}

} // namespace zeq
