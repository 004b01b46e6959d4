#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace zeq
{

// One device that an offline device type offers.
struct OfflineDeviceDescription
{
    juce::String name;
    int inputs = 2;
    int outputs = 2;
};

// A device type without sound hardware, for headless runs and tests: its devices run the
// callback from a thread of their own at the pace of the chosen rate, with silent inputs. When
// the environment names a file in ZEQ_OFFLINE_AUDIO_FILE, what the program plays goes there as
// a WAV file (written off the callback thread).
class OfflineAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* defaultTypeName = "Offline";

    OfflineAudioIODeviceType();
    OfflineAudioIODeviceType(const juce::String& typeName, std::vector<OfflineDeviceDescription> devices,
                             bool separateInputsAndOutputs);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames = false) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return separate; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    std::vector<OfflineDeviceDescription> devices;
    bool separate;
};

} // namespace zeq
