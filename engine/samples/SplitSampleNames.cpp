/*
 * Recognises files that each hold one channel of a sample and joins them into one combined path. A
 * suffix table maps the end of a file name to a speaker, and findSuffix serves both the speaker
 * lookup and the stripping of the name. detectSplitSamples uses the two to collect the matching
 * mono files of a folder, and setOrder decides whether their speakers form a known layout. Paths
 * that belong to no such set pass through unchanged.
 */
#include "engine/samples/SplitSampleNames.h"

#include "engine/dsp/core/ChannelLayouts.h"
#include "engine/samples/SampleReader.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace zeq
{

namespace
{
// Ties several spellings of a suffix to one speaker. Matching is case sensitive, so each accepted
// spelling has to be listed.
struct SuffixRow
{
    std::initializer_list<std::string_view> suffixes;
    int32_t speaker;
};

// Searched in this order; the first row holding a matching suffix decides.
const SuffixRow suffixRows[] = {
    {{".FL", ".fl", ".Fl", "(L)", "(l)", "-L", "-l", ".L", ".l"}, SpeakerLeft},
    {{".FR", ".fr", ".Fr", "(R)", "(r)", "-R", "-r", ".R", ".r"}, SpeakerRight},
    {{".FC", ".fc", ".Fc", "(C)", "(c)", "-C", "-c", ".C", ".c"}, SpeakerCenter},
    {{"(RL)", "(rl)", "-RL", "-rl", ".RL", ".rl", ".Rl", ".LS", ".ls", ".Ls"}, SpeakerLeftSurround},
    {{"(RC)", "(rc)", "-RC", "-rc", ".RC", ".rc", ".Rc", "(S)", "(s)", "-S", "-s", ".S", ".s"},
     SpeakerCenterSurround},
    {{"(RR)", "(rr)", "-RR", "-rr", ".RR", ".rr", ".Rr", ".RS", ".rs", ".Rs"}, SpeakerRightSurround},
    {{"(LFE)", "(lfe)", "-LFE", "-lfe", ".LFE", ".lfe", ".Lfe", ".LF", ".lf", ".Lf"}, SpeakerLfe},
    {{".W", ".w"}, SpeakerW},
    {{".X", ".x"}, SpeakerX},
    {{".Y", ".y"}, SpeakerY},
    {{".Z", ".z"}, SpeakerZ},
};

struct SuffixMatch
{
    // Zero means that no suffix was found; callers test for it before they use kept.
    int32_t speaker = 0;
    // The length the name keeps once the suffix (and the extension after it) is gone.
    size_t kept = 0;
};

// Tests each suffix against the full name and against the name without its extension. For
// "piano.L.wav" the stem "piano.L" ends with ".L", so kept is 7 - 2 = 5, which leaves "piano". Row
// order outranks position: "a.L.R" is left with kept 1, because the stem already matches in the
// first row.
SuffixMatch findSuffix(std::string_view name)
{
    // A name without a dot has no extension to drop; its stem stays empty and only the full name
    // is tested.
    const size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
    for (const SuffixRow& row : suffixRows)
        for (const std::string_view suffix : row.suffixes)
        {
            if (name.ends_with(suffix))
                return {row.speaker, name.size() - suffix.size()};
            if (dot != std::string_view::npos && stem.ends_with(suffix))
                return {row.speaker, stem.size() - suffix.size()};
        }
    return {};
}

// One candidate of a group: the path and its speaker.
struct Member
{
    Path path;
    int32_t speaker;
};

// The channel count of the sample at path; 0 when it does not open as a sample.
uint32_t channelsOf(const Path& path)
{
    try
    {
        std::unique_ptr<SampleReader> reader(path.openSampleReader());
        if (reader == nullptr)
            return 0;
        // Placeholder values; the reader's getInfo is what supplies the channel count.
        SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
        reader->getInfo(info);
        return info.channels;
    }
    catch (const std::exception&)
    {
        // An exception while opening or reading counts as not a sample, so one bad file in a
        // folder does not stop the detection.
        return 0;
    }
}

// Tests only that each listed speaker is present; extra members are not noticed. When the group is
// as large as the list, a true answer also means that no speaker occurs twice.
bool hasAll(const std::vector<Member>& group, std::initializer_list<int32_t> speakers)
{
    for (const int32_t s : speakers)
        if (std::none_of(group.begin(), group.end(), [s](const Member& m) { return m.speaker == s; }))
            return false;
    return true;
}

// The speaker order of the set the group forms; empty when it forms none.
std::vector<int32_t> setOrder(const std::vector<Member>& group)
{
    // One order serves several layouts, because the caller skips speakers that no member of the
    // group has.
    const std::vector<int32_t> standard = {SpeakerLeft,          SpeakerRight,        SpeakerCenter,
                                           SpeakerLfe,           SpeakerLeftSurround, SpeakerRightSurround,
                                           SpeakerCenterSurround};
    switch (group.size())
    {
    case 2:
    case 3:
        // With three members only left and right are required, so the third may be a centre or an
        // LFE file, for example.
        return hasAll(group, {SpeakerLeft, SpeakerRight}) ? standard : std::vector<int32_t>();
    case 4:
        // Four members can form three different sets. The second and third return orders of their
        // own, as the W, X, Y, Z speakers are not in the standard order and the third lists
        // exactly its four.
        if (hasAll(group, {SpeakerLeft, SpeakerRight, SpeakerLeftSurround, SpeakerRightSurround}))
            return standard;
        if (hasAll(group, {SpeakerW, SpeakerX, SpeakerY, SpeakerZ}))
            return {SpeakerW, SpeakerX, SpeakerY, SpeakerZ};
        if (hasAll(group, {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerCenterSurround}))
            return {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerCenterSurround};
        return {};
    case 5:
        return hasAll(group,
                      {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerLeftSurround, SpeakerRightSurround})
                   ? standard
                   : std::vector<int32_t>();
    case 6:
        return hasAll(group, {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerLeftSurround,
                              SpeakerRightSurround, SpeakerLfe})
                   ? standard
                   : std::vector<int32_t>();
    case 7:
        return hasAll(group, {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerLeftSurround,
                              SpeakerRightSurround, SpeakerLfe, SpeakerCenterSurround})
                   ? standard
                   : std::vector<int32_t>();
    default:
        return {};
    }
}
} // namespace

int32_t splitSuffixSpeaker(const String& fileName)
{
    return findSuffix(fileName.view()).speaker;
}

String stripSplitSuffix(const String& fileName)
{
    const std::string_view name = fileName.view();
    const SuffixMatch match = findSuffix(name);
    // Returns the whole name, since kept is 0 here and would cut it to nothing.
    if (match.speaker == 0)
        return fileName;
    return String(name.substr(0, match.kept));
}

std::vector<Path> detectSplitSamples(const std::vector<Path>& paths)
{
    std::vector<Path> result;
    // Each member of a set that appears in paths leads to the same combined path, so the second
    // and later ones are dropped here. Paths kept as they are do not pass through this check.
    auto appendOnce = [&result](const Path& p)
    {
        if (std::none_of(result.begin(), result.end(), [&p](const Path& r) { return r == p; }))
            result.push_back(p);
    };
    for (const Path& p : paths)
    {
        const Path name = p.fileName();
        if (splitSuffixSpeaker(name) == 0)
        {
            result.push_back(p);
            continue;
        }
        const uint32_t channels = channelsOf(p);
        // A file with several channels is complete in itself despite its suffix. A count of 0, for
        // a file that did not open, still goes on to the folder search.
        if (channels != 0 && channels != 1)
        {
            result.push_back(p);
            continue;
        }
        const String stem = stripSplitSuffix(name);
        std::vector<Path> entries;
        // The whole folder is searched, not just the given paths, so passing one member is enough
        // to find the others.
        p.parent().list(entries);
        std::vector<Member> group;
        for (const Path& entry : entries)
        {
            const Path entryName = entry.fileName();
            const int32_t speaker = splitSuffixSpeaker(entryName);
            // Opening a file is the costly test, so it comes last and is reached only by names
            // with a suffix and the same stem. Only files with exactly one channel join.
            if (speaker != 0 && entryName.view().starts_with(stem.view()) && channelsOf(entry) == 1)
                group.push_back({entry, speaker});
        }
        const std::vector<int32_t> order = setOrder(group);
        if (order.empty())
        {
            result.push_back(p);
            continue;
        }
        // Members are named in speaker order, not in folder order. Right listed before left still
        // gives "*piano.L.wav*piano.R.wav", which lets appendOnce recognise the repeats.
        std::string splitName;
        for (const int32_t speaker : order)
            for (const Member& m : group)
                if (m.speaker == speaker)
                    splitName += "*" + m.path.fileName().toStdString();
        // The group is not empty here, because setOrder returns an order only for two members or
        // more.
        const Path folder = group.front().path.parent();
        appendOnce(folder.child(Path(String(splitName))));
    }
    return result;
}

} // namespace zeq
