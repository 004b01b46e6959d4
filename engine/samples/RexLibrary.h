#pragma once

#include "utils/platform/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zeq
{

// What the REX library reports of a loop (36 bytes, the order the library fills it in).
struct RexInfo
{
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t sliceCount = 0;
    int32_t tempo = 0;
    int32_t sourceTempo = 0; // beats per minute x 1000, the tempo the loop was cut at
    int32_t ppqLength = 0;   // 15360 per quarter note
    int32_t timeSignatureNumerator = 0;
    int32_t timeSignatureDenominator = 0;
    int32_t bitDepth = 0;
};

struct RexSliceInfo
{
    int32_t ppqPosition = 0;
    int32_t sampleLength = 0;
};

using RexHandle = void*;

// The REX library of loop files, reached at run time. Every call returns 1 on success.
class RexLibrary
{
public:
    virtual ~RexLibrary() = default;

    // True once the library is loaded and open.
    virtual bool load() = 0;
    virtual void unload() = 0;
    virtual int32_t create(RexHandle* handle, const void* bytes, int32_t byteCount) = 0;
    virtual int32_t getInfo(RexHandle handle, int32_t infoSize, RexInfo* info) = 0;
    virtual int32_t getSliceInfo(RexHandle handle, int32_t slice, int32_t infoSize, RexSliceInfo* info) = 0;
    virtual int32_t renderSlice(RexHandle handle, int32_t slice, int32_t frameCount, float* outputs[2]) = 0;
    virtual void destroy(RexHandle* handle) = 0;
};

// The library as a shared object looked up by name (the first of the names that loads, each on
// the default search path). The REX library is not made for Linux, so on this platform none
// loads and REX files are not recognised.
class SharedRexLibrary : public RexLibrary
{
public:
    explicit SharedRexLibrary(std::vector<std::string> names = defaultNames());
    ~SharedRexLibrary() override;

    static std::vector<std::string> defaultNames();

    bool load() override;
    void unload() override;
    int32_t create(RexHandle* handle, const void* bytes, int32_t byteCount) override;
    int32_t getInfo(RexHandle handle, int32_t infoSize, RexInfo* info) override;
    int32_t getSliceInfo(RexHandle handle, int32_t slice, int32_t infoSize, RexSliceInfo* info) override;
    int32_t renderSlice(RexHandle handle, int32_t slice, int32_t frameCount, float* outputs[2]) override;
    void destroy(RexHandle* handle) override;

private:
    struct EntryPoints;
    std::vector<std::string> names;
    void* module = nullptr;
    std::unique_ptr<EntryPoints> entries;
};

// The process-wide use of the library: one critical section serialises every call into it and
// every change of the count of readers that hold it; the library is loaded when the count goes
// from 0 to 1 and unloaded when it drops back to 0.
namespace rex
{
CriticalSection& lock();
// Takes a reference (loading the library for the first one); false, with no reference, when it
// cannot be loaded.
bool acquire();
void release();
// Whether the library can be loaded; takes a reference and gives it back at once.
bool isAvailable();
// Replaces the library (with no reference held); null puts the shared-object one back.
void setLibrary(std::unique_ptr<RexLibrary> library);
RexLibrary& library();
} // namespace rex

} // namespace zeq
