/*
 * Walks the bytes once from front to back with a single position, shared by small lambdas that
 * check, read and report. parseSmf() reads the header, then one chunk after another, adding up the
 * deltas into absolute ticks. The first violation ends it with ok false and a message that names
 * the byte position, so callers should look at ok before using the tracks. Declared and actual
 * lengths, and the header's track count, are handed back for the caller to compare and do not
 * affect ok.
 */
#pragma once

// A small reader of Standard MIDI files for checking what the writer made: strict about what
// the writer must produce (chunk lengths that match, no running status, every track closed by
// an end of track) and returning every event with its absolute tick time.
#include <cstdint>
#include <string>
#include <vector>

namespace smftest
{

struct ParsedEvent
{
    uint32_t tick = 0;
    uint8_t status = 0; // 0xFF for a meta event
    uint8_t data1 = 0;  // the meta type for a meta event
    uint8_t data2 = 0;
    std::vector<uint8_t> meta; // a meta event's data
};

struct ParsedTrack
{
    // What the chunk header says, whereas actualLength is counted from the first delta through the
    // end of track event.
    uint32_t declaredLength = 0;
    uint32_t actualLength = 0;
    std::vector<ParsedEvent> events; // end of track excluded
};

struct ParsedFile
{
    bool ok = false;
    std::string error;
    uint16_t format = 0;
    uint16_t trackCount = 0;
    uint16_t division = 0;
    std::vector<ParsedTrack> tracks;
};

inline ParsedFile parseSmf(const std::string& bytes)
{
    ParsedFile file;
    size_t at = 0;
    const auto have = [&](size_t n)
    {
        return at + n <= bytes.size();
    };
    // Does no bounds check of its own, so a have() for enough bytes must come first.
    const auto byte = [&]()
    {
        return static_cast<uint8_t>(bytes[at++]);
    };
    const auto big = [&](int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | byte();
        return v;
    };
    // Returns a copy of the file as read so far, including the tracks already completed.
    const auto fail = [&](const std::string& why)
    {
        file.ok = false;
        file.error = why + " at byte " + std::to_string(at);
        return file;
    };
    // 14 bytes cover the whole header, so the fixed-size reads below need no further checks.
    if (!have(14) || bytes.compare(0, 4, "MThd") != 0)
        return fail("no MThd");
    at = 4;
    if (big(4) != 6)
        return fail("header length");
    file.format = static_cast<uint16_t>(big(2));
    file.trackCount = static_cast<uint16_t>(big(2));
    file.division = static_cast<uint16_t>(big(2));
    while (at < bytes.size())
    {
        if (!have(8) || bytes.compare(at, 4, "MTrk") != 0)
            return fail("no MTrk");
        at += 4;
        ParsedTrack track;
        track.declaredLength = big(4);
        const size_t start = at;
        uint32_t tick = 0;
        bool ended = false;
        while (!ended)
        {
            uint32_t delta = 0;
            int groups = 0;
            for (;;)
            {
                // A fifth byte is an error, because a delta has at most four groups of seven bits.
                if (!have(1) || ++groups > 4)
                    return fail("delta time");
                const uint8_t b = byte();
                // For 87 40: 7 first, then 7 * 128 + 64 = 960.
                delta = (delta << 7) | (b & 0x7F);
                if ((b & 0x80) == 0)
                    break;
            }
            tick += delta;
            if (!have(1))
                return fail("event");
            ParsedEvent e;
            e.tick = tick;
            e.status = byte();
            if (e.status == 0xFF)
            {
                if (!have(2))
                    return fail("meta event");
                e.data1 = byte();
                const uint8_t length = byte();
                // The length is read as a single byte, so a longer, multi-byte length is rejected,
                // not misread.
                if (length > 0x7F || !have(length))
                    return fail("meta length");
                e.meta.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                at += length;
                if (e.data1 == 0x2F)
                {
                    ended = true;
                    // Skips the push below, which keeps the end of track out of events, and ends
                    // the loop since ended is now set.
                    continue;
                }
            }
            else if (e.status >= 0x80 && e.status < 0xF0)
            {
                const int kind = e.status >> 4;
                // Program change (0xC) and channel pressure (0xD) carry one data byte; data2 then
                // stays 0.
                const int dataBytes = kind == 0xC || kind == 0xD ? 1 : 2;
                if (!have(static_cast<size_t>(dataBytes)))
                    return fail("channel event");
                e.data1 = byte();
                if (dataBytes == 2)
                    e.data2 = byte();
                if (((e.data1 | e.data2) & 0x80) != 0)
                    return fail("data byte with its high bit set");
            }
            else
                return fail("running status or system event");
            track.events.push_back(std::move(e));
        }
        track.actualLength = static_cast<uint32_t>(at - start);
        file.tracks.push_back(std::move(track));
    }
    file.ok = true;
    return file;
}

} // namespace smftest
