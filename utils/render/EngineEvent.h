#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zeq
{

// The engine's one event record: 96 bytes, naturally aligned, every byte not named zero.
// Lists are plain arrays of it sorted by time; rings and queues copy it whole.
//
// Bytes 48..95 carry the note payload below for MIDI channel events. Other kinds overlay the
// same bytes (read them with the accessors):
// - parameter events (267 float, 268 int, 269 bool): data1 the element-local parameter index,
//   data2 0, bytes 56..63 the target element (null: whichever handles it), bytes 64..67 the value;
// - 256 (flag for one element): bytes 24..31 the element, byte 32 the value;
// - 257 (voice event): byte 64, bit 0 of byte 72, the note as int32 at 68, release velocity at 76;
// - 264 (locate): the song position, a double, at bytes 24..31.
struct EngineEvent
{
    std::int32_t type = 0;
    std::uint8_t reserved0[4] = {};
    std::uint64_t time = 0; // frame offset inside the current block
    std::uint8_t flag = 0;
    std::uint8_t reserved1[7] = {};
    std::int32_t port = 0;    // -1 matches any port
    std::int32_t channel = 0; // 0..15; -1 matches any channel
    std::int32_t target = 0;  // layer index; -1 addresses all
    std::uint8_t reserved2[4] = {};
    std::int32_t data1 = 0;
    std::int32_t data2 = 0;
    std::int32_t noteId = 0;
    std::uint8_t noteIdSet = 0; // bit 0: noteId is valid
    std::uint8_t reserved3[3] = {};
    float noteGain = 0.0f;
    float noteValue2 = 0.0f;
    float noteValue3 = 0.0f;
    std::uint16_t childIndex = 0;
    std::uint8_t childIndexSet = 0; // bit 0: childIndex is valid
    std::uint8_t reserved4 = 0;
    std::int32_t noteKind = 0;
    std::uint8_t reserved5[20] = {};

    // Raw access to the overlaid payloads, by byte offset.
    template <typename T> T readAt(std::size_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, reinterpret_cast<const std::byte*>(this) + offset, sizeof(T));
        return value;
    }
    template <typename T> void writeAt(std::size_t offset, const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(reinterpret_cast<std::byte*>(this) + offset, &value, sizeof(T));
    }

    // Parameter events.
    void* getTargetElement() const { return readAt<void*>(56); }
    void setTargetElement(void* element) { writeAt(56, element); }
    float getFloatValue() const { return readAt<float>(64); }
    void setFloatValue(float v) { writeAt(64, v); }
    std::int32_t getIntValue() const { return readAt<std::int32_t>(64); }
    void setIntValue(std::int32_t v) { writeAt(64, v); }
    bool getBoolValue() const { return readAt<std::uint8_t>(64) != 0; }
    void setBoolValue(bool v) { writeAt(64, static_cast<std::uint8_t>(v ? 1 : 0)); }

    // Type 256.
    void* getFlagElement() const { return readAt<void*>(24); }
    void setFlagElement(void* element) { writeAt(24, element); }
    std::uint8_t getFlagValue() const { return readAt<std::uint8_t>(32); }
    void setFlagValue(std::uint8_t v) { writeAt(32, v); }

    // Type 264.
    double getSongPosition() const { return readAt<double>(24); }
    void setSongPosition(double quarterNotes) { writeAt(24, quarterNotes); }
};

static_assert(sizeof(EngineEvent) == 96);
static_assert(std::is_trivially_copyable_v<EngineEvent>);
static_assert(std::is_standard_layout_v<EngineEvent>);
static_assert(offsetof(EngineEvent, time) == 8);
static_assert(offsetof(EngineEvent, flag) == 16);
static_assert(offsetof(EngineEvent, port) == 24);
static_assert(offsetof(EngineEvent, channel) == 28);
static_assert(offsetof(EngineEvent, target) == 32);
static_assert(offsetof(EngineEvent, data1) == 40);
static_assert(offsetof(EngineEvent, data2) == 44);
static_assert(offsetof(EngineEvent, noteId) == 48);
static_assert(offsetof(EngineEvent, noteIdSet) == 52);
static_assert(offsetof(EngineEvent, noteGain) == 56);
static_assert(offsetof(EngineEvent, noteValue2) == 60);
static_assert(offsetof(EngineEvent, noteValue3) == 64);
static_assert(offsetof(EngineEvent, childIndex) == 68);
static_assert(offsetof(EngineEvent, childIndexSet) == 70);
static_assert(offsetof(EngineEvent, noteKind) == 72);

} // namespace zeq
