#include "ui/envelopes/EnvelopeFiles.h"

#include "engine/envelopes/MultiPointEnvelope.h"
#include "engine/midifiles/MidiFileReader.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/files/Path.h"
#include "utils/platform/CriticalSection.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace zeq
{

namespace
{

double readDouble(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A damaged entry (not finite as stored, or once mapped) takes its predecessor's value; the
// first falls back to the mapping of 0.
template <typename Map> void readArray(const std::uint8_t* p, double* out, Map map)
{
    for (int i = 0; i < 64; ++i)
    {
        const double raw = readDouble(p + 8 * i);
        const double mapped = std::isfinite(raw) ? map(raw) : raw;
        out[i] = std::isfinite(mapped) ? mapped : (i > 0 ? out[i - 1] : map(0.0));
    }
}

void timesInBeats(MultiPointEnvelope& envelope)
{
    envelope.setBoolParameter(envelope.toParameterId(ProcessingElement::syncToHostId()), true);
}

float limitCurve(double k)
{
    return static_cast<float>(std::clamp(k, -0.999, 0.999));
}

// The hexadecimal digits of a text as one number, other characters passed over, the way the UI
// library reads them; byte by byte, so text that is no valid UTF-8 is read safely too.
std::uint32_t hexValue32(const char* text)
{
    std::uint32_t v = 0;
    for (const char* c = text; c != nullptr && *c != 0; ++c)
    {
        const char ch = *c;
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        if (digit >= 0)
            v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    return v;
}

// A leading decimal integer (spaces and a sign allowed); 0 for none.
int decimalValue(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* c = text;
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')
        ++c;
    bool negative = false;
    if (*c == '-' || *c == '+')
        negative = *c++ == '-';
    long long v = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        v = std::min<long long>(v * 10 + (*c - '0'), 2147483647LL);
    return static_cast<int>(negative ? -v : v);
}

} // namespace

bool readShapeFile(const std::uint8_t* bytes, std::size_t size, ShapeFile& shape)
{
    if (bytes == nullptr || size < shapeFileSize)
        return false;
    const int count = static_cast<std::int8_t>(bytes[64 * 4 * 8]);
    if (count < 0 || count > 63)
        return false;
    ShapeFile read;
    readArray(bytes, read.curves, [](double a) { return 2.0 * a - 1.0; });
    readArray(bytes + 64 * 8, read.times, [](double b) { return b * 4.0 / 388.0; });
    readArray(bytes + 2 * 64 * 8, read.levels, [](double c) { return 1.0 - c / 240.0; });
    read.count = count;
    shape = read;
    return true;
}

void applyShapeFile(const ShapeFile& shape, MultiPointEnvelope& envelope)
{
    ScopedCriticalSection lock(envelope.getLock());
    envelope.clearPoints();
    timesInBeats(envelope);
    const int n = std::clamp(shape.count, 0, 63);
    double k = 0.0;
    double previous = 0.0;
    for (int i = 0; i < n; ++i)
    {
        envelope.addPoint(static_cast<float>(shape.times[i] - previous), static_cast<float>(shape.levels[i]),
                          static_cast<float>(k));
        previous = shape.times[i];
        const double a = shape.curves[i];
        k = a >= 0.0 ? std::pow(a, 0.25) : -std::pow(-a, 0.25);
    }
    envelope.addPoint(static_cast<float>(shape.times[n] - previous), static_cast<float>(shape.levels[0]),
                      static_cast<float>(k));
    envelope.setLoopStart(0);
    envelope.setLoopEnd(static_cast<std::uint32_t>(n));
    envelope.setReleaseStep(static_cast<std::uint32_t>(n), false);
}

bool readEnvFile(const char* text, std::size_t size, EnvFile& file)
{
    if (text == nullptr)
        return false;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text, size) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Name(), "ENV") != 0)
        return false;
    EnvFile read;
    const tinyxml2::XMLElement* first = root->FirstChildElement("p");
    for (const tinyxml2::XMLElement* p = first; p != nullptr; p = p->NextSiblingElement())
    {
        const auto hexFloat = [p](const char* name) {
            float f = 0.0f;
            const std::uint32_t bits = hexValue32(p->Attribute(name));
            std::memcpy(&f, &bits, sizeof f);
            return f;
        };
        read.times.push_back(hexFloat("t"));
        read.levels.push_back(hexFloat("l"));
        read.controls.push_back(hexFloat("c"));
        read.shapes.push_back(decimalValue(p->Attribute("s")));
    }
    file = std::move(read);
    return true;
}

void applyEnvFile(const EnvFile& file, MultiPointEnvelope& envelope)
{
    ScopedCriticalSection lock(envelope.getLock());
    envelope.clearPoints();
    timesInBeats(envelope);
    const std::size_t n = std::min({file.times.size(), file.levels.size(), file.controls.size(), file.shapes.size()});
    double T = 0.0, L = 0.0, C = 0.0;
    int S = 0;
    const auto add = [&envelope](double time, double level, double curve) {
        envelope.addPoint(static_cast<float>(time), static_cast<float>(level), static_cast<float>(curve));
    };
    for (std::size_t i = 0; i < n && envelope.getPointCount() < MultiPointEnvelopeState::maxPoints; ++i)
    {
        const double g = static_cast<double>(file.times[i]) * 100.0;
        const double h = i + 1 == n ? 0.0625 : g - T;
        const double l = file.levels[i];
        switch (S)
        {
        case 0:
            add(h, l, 0);
            break;
        case 3:
            add(0, C, 0), add(h / 2, C, 0), add(0, l, 0), add(h / 2, l, 0);
            break;
        case 7:
            add(0, C, 0), add(h, l, -0.97);
            break;
        case 11:
            if (i > 0)
                add(h, L, 0), add(0, l, 0);
            else
                add(h, l, 0);
            break;
        case 14:
        case 18:
        {
            const double k = 2.0 * C - 1.0;
            const double root = S == 14 ? std::sqrt(std::abs(k)) : std::cbrt(std::abs(k));
            add(h, l, limitCurve(k < 0.0 ? -root : root));
            break;
        }
        case 19:
            add(h / 2, C, -0.5), add(h / 2, l, 0.5);
            break;
        case 20:
        case 21:
            if (h > 0.0)
            {
                const double q = S == 20 ? h / 8 : h / 6;
                const double peaks20[4] = {C, C / 2, 0.75 * C, C / 2};
                const double peaks21[3] = {C, C / 2, 2 * C / 3};
                const int count = S == 20 ? 4 : 3;
                for (int j = 0; j < count; ++j)
                {
                    const double peak = S == 20 ? peaks20[j] : peaks21[j];
                    add(0, peak, 0), add(q, peak, 0), add(0, 0, 0), add(q, 0, 0);
                }
            }
            else
                add(h, l, 0);
            break;
        default:
            add(h, l, limitCurve(2.0 * C - 1.0));
            break;
        }
        T = g;
        L = l;
        C = file.controls[i];
        S = file.shapes[i];
    }
    const std::uint32_t m = envelope.getPointCount();
    if (n < 2 || m < 2)
    {
        // No loop fits: a loop end of m - 2 would not be a point.
        envelope.disableLoop();
        return;
    }
    envelope.setLoopStart(0);
    envelope.setLoopEnd(m - 2);
    envelope.setReleaseStep(m - 2, false);
}

void applyNotesAsGates(const std::vector<GateNote>& notes, MultiPointEnvelope& envelope)
{
    ScopedCriticalSection lock(envelope.getLock());
    envelope.clearPoints();
    timesInBeats(envelope);
    std::uint32_t added = 0;
    const auto add = [&](double time, double level, double curve) {
        if (envelope.addPoint(static_cast<float>(time), static_cast<float>(level), static_cast<float>(curve)))
            ++added;
    };
    double previousEnd = 0.0;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        if (added + 3 > MultiPointEnvelopeState::maxPoints)
            break;
        const double t = notes[i].start;
        double d = notes[i].length;
        if (i + 1 < notes.size())
            d = std::min(d, notes[i + 1].start - t);
        const double gap = t - previousEnd;
        if (gap > 0.0)
        {
            if (i == 0)
                add(0.0, 0.0, 0.0);
            add(gap, 0.0, 0.0);
        }
        else if (i == 0)
            add(gap, 0.0, 0.0);
        add(0.0, notes[i].level, 0.0);
        add(d, 0.0, -0.97);
        previousEnd = t + d;
    }
    if (added == 0)
    {
        // Nothing to loop over: a loop end of -1 would name no point.
        envelope.disableLoop();
        return;
    }
    envelope.setLoopStart(0);
    envelope.setLoopEnd(added - 1);
    envelope.setReleaseStep(added - 1, false);
}

bool readMidiNotes(const std::uint8_t* bytes, std::size_t size, std::vector<GateNote>& notes)
{
    DefaultInputStream in(new juce::MemoryInputStream(bytes, size, false), true);
    std::vector<MidiFileEvent> events;
    MidiFileHeader header;
    try
    {
        readMidiFile(in, events, header);
    }
    catch (const MidiFileException&)
    {
        return false;
    }
    // Ticks per quarter only: no division, or frames of SMPTE time, give no beats.
    if (header.division == 0 || (header.division & 0x8000) != 0)
        return false;
    const double ticks = header.division;
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.time < b.time; });
    std::vector<GateNote> read;
    std::map<std::pair<int, int>, std::deque<std::size_t>> open;
    for (const MidiFileEvent& e : events)
    {
        const std::pair<int, int> key{e.channel(), e.getData1()};
        if (e.isNoteOn())
        {
            read.push_back(GateNote{static_cast<double>(e.time) / ticks, 0.0, e.getData2() / 127.0});
            open[key].push_back(read.size() - 1);
        }
        else if (e.isNoteOff())
        {
            auto it = open.find(key);
            if (it == open.end() || it->second.empty())
                continue;
            GateNote& note = read[it->second.front()];
            it->second.pop_front();
            const double length = static_cast<double>(e.time) / ticks - note.start;
            if (length > 0.0)
                note.length = length;
        }
    }
    notes = std::move(read);
    return true;
}

bool readWholeFile(const Path& path, std::vector<std::uint8_t>& bytes)
{
    std::unique_ptr<InputStream> in(path.createInputStream());
    if (in == nullptr)
        return false;
    bytes.clear();
    std::uint8_t buffer[4096];
    for (;;)
    {
        const int got = in->read(buffer, static_cast<int>(sizeof buffer));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return true;
}

} // namespace zeq
