/*
 * Answers each REX call from fields the test fills in beforehand, and counts load, unload, create
 * and destroy. Setting failAt to "create", "info", "slice" or "render" makes that call return 0,
 * while load follows loadable. The handle is the fake's own address, and the other calls ignore
 * it.
 */
#pragma once

#include "engine/samples/RexLibrary.h"

#include <cstring>
#include <string>
#include <vector>

// A REX library whose answers the test sets: each slice renders its own constant value, so where
// it lands in the loop can be checked.
class FakeRexLibrary : public zeq::RexLibrary
{
public:
    struct Counts
    {
        int loads = 0;
        int unloads = 0;
        int creates = 0;
        int deletes = 0;
    };

    // Keeps a reference, so the counts must outlive the fake; they can still be read once it is
    // gone.
    FakeRexLibrary(Counts& c) : counts(c) {}

    bool load() override
    {
        ++counts.loads;
        return loadable;
    }
    void unload() override { ++counts.unloads; }
    int32_t create(zeq::RexHandle* handle, const void* bytes, int32_t byteCount) override
    {
        ++counts.creates;
        // A copy, so a test can compare it after the caller's bytes are freed.
        received.assign(static_cast<const char*>(bytes), (size_t)byteCount);
        if (failAt == "create")
            return 0;
        *handle = this;
        return 1;
    }
    int32_t getInfo(zeq::RexHandle, int32_t size, zeq::RexInfo* out) override
    {
        if (failAt == "info" || size != (int32_t)sizeof(zeq::RexInfo))
            return 0;
        *out = info;
        return 1;
    }
    int32_t getSliceInfo(zeq::RexHandle, int32_t slice, int32_t size, zeq::RexSliceInfo* out) override
    {
        if (failAt == "slice" || size != 8 || slice < 0 || slice >= (int32_t)slices.size())
            return 0;
        *out = slices[(size_t)slice];
        return 1;
    }
    int32_t renderSlice(zeq::RexHandle, int32_t slice, int32_t frames, float* outputs[2]) override
    {
        if (failAt == "render")
            return 0;
        for (int32_t i = 0; i < frames; ++i)
        {
            // Slice 2 gives 0.03 on the left and -0.03 on the right, so swapped outputs show too.
            outputs[0][i] = 0.01f * (float)(slice + 1);
            outputs[1][i] = -0.01f * (float)(slice + 1);
        }
        return 1;
    }
    void destroy(zeq::RexHandle* handle) override
    {
        ++counts.deletes;
        *handle = nullptr;
    }

    Counts& counts;
    bool loadable = true;
    std::string failAt;
    std::string received;
    zeq::RexInfo info;
    std::vector<zeq::RexSliceInfo> slices;
};
