#pragma once

#include <pluginterfaces/base/funknown.h>

#include <atomic>
#include <cstdint>

// The NKS extension interfaces a VST3 host may ask the audio processor for,
// and the host-side interface the plug-in may hold. Only their ids, the
// reference counting and the answers below are fixed.
namespace nks
{

class INKS1Plugin : public Steinberg::FUnknown
{
public:
    // Non-zero for the keys the plug-in answers.
    virtual Steinberg::int32 PLUGIN_API answersKey(Steinberg::uint32 key) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(INKS1Plugin, 0x4E93AF45, 0xA4904C68, 0xBF41B535, 0x443028AE)

class INKSMetadataPlugin : public Steinberg::FUnknown
{
public:
    virtual Steinberg::int32 PLUGIN_API hasMetadata() = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(INKSMetadataPlugin, 0x5F2E1675, 0x46C24B61, 0x87684487, 0x53E4FD07)

class INKSHost : public Steinberg::FUnknown
{
public:
    virtual Steinberg::int32 PLUGIN_API query(Steinberg::uint32 key, Steinberg::int64 b, Steinberg::int64 a,
                                              Steinberg::int64 reserved) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(INKSHost, 0x66CE0222, 0xEF124867, 0xA29B88E1, 0xF6565E61)

} // namespace nks

namespace zeq
{

// Reference counting shared by the two extension objects: they start with
// one reference, owned by whoever asked for them.
template <typename Interface> class NksObject : public Interface
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        // Hosts reach these objects only through the processor's query.
        if (obj != nullptr)
            *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --refCount;
        if (left == 0)
            delete this;
        return left;
    }
    Steinberg::uint32 getRefCount() const noexcept { return refCount.load(); }

protected:
    virtual ~NksObject() = default;

private:
    std::atomic<Steinberg::uint32> refCount{1};
};

class MyNKS1Plugin final : public NksObject<nks::INKS1Plugin>
{
public:
    Steinberg::int32 PLUGIN_API answersKey(Steinberg::uint32 key) override;
};

class MyNKSMetadataPlugin final : public NksObject<nks::INKSMetadataPlugin>
{
public:
    Steinberg::int32 PLUGIN_API hasMetadata() override { return 1; }
};

// The processor-side query: a new extension object (one reference, owned by
// the caller) for the two NKS ids with kResultOk, else null and kNoInterface.
Steinberg::tresult queryNksExtension(const Steinberg::TUID iid, void** obj);

// Holds at most one reference to the host's NKS interface.
class NksHostInterface
{
public:
    NksHostInterface() = default;
    ~NksHostInterface() { reset(); }
    NksHostInterface(const NksHostInterface&) = delete;
    NksHostInterface& operator=(const NksHostInterface&) = delete;

    // A null host changes nothing; a host without the interface changes
    // nothing; one whose answer cannot be asked again drops the held one.
    void setHostApplication(Steinberg::FUnknown* host);
    // False without a held interface; else whether it answers the key.
    bool query(Steinberg::uint32 code, Steinberg::int64 a, Steinberg::int64 b) const;
    nks::INKSHost* get() const noexcept { return held; }
    void reset();

private:
    nks::INKSHost* held = nullptr;
};

// Index 0..15 of the NKS palette entry nearest to the colour (RGB distance,
// alpha ignored; ties go to the later entry).
uint8_t nearestNksColourIndex(uint32_t argb) noexcept;

} // namespace zeq
