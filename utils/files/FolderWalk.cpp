/*
 * Orders folder listings, steps to neighbouring entries, walks a tree file by file, locates named
 * entries and copies trees. The walk keeps no state between calls: each step lists and orders the
 * folders anew and finds its place by comparing paths, so successive calls need the same sort and
 * foldersFirst to follow one order. Locating and copying recurse on their own and take entries as
 * the listing gives them.
 */
#include "utils/files/Path.h"
#include "utils/files/Volume.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace zeq
{

namespace
{

bool isDotName(const Path& p)
{
    const Path name = p.fileName();
    return name.view() == "." || name.view() == "..";
}

bool isHiddenOrDotName(const Path& p)
{
    return p.fileName().view().starts_with('.');
}

// The entry next to self in its parent's listing, skipping dot names.
bool siblingOf(const Path& self, Path& out, bool sort, bool foldersFirst, bool forward)
{
    std::vector<Path> entries;
    self.parent().list(entries);
    Path::orderListing(entries, sort, foldersFirst);
    // An entry missing from its parent's listing has no neighbours: the result is false and out
    // stays untouched.
    const auto at = std::find(entries.begin(), entries.end(), self);
    if (at == entries.end())
        return false;
    // Signed, because the backward search ends when the index reaches -1.
    const std::ptrdiff_t here = at - entries.begin();
    const std::ptrdiff_t step = forward ? 1 : -1;
    for (std::ptrdiff_t i = here + step; i >= 0 && i < (std::ptrdiff_t)entries.size(); i += step)
    {
        if (isHiddenOrDotName(entries[(size_t)i]))
            continue;
        out = entries[(size_t)i];
        return true;
    }
    return false;
}

// The depth-first walk below root, forwards or backwards.
struct Walk
{
    // Holds the starting path until a result is found, which is how visit knows the file to move
    // on from; it is overwritten only just before returning true.
    Path& out;
    const Path& root;
    bool sort;
    bool foldersFirst;
    bool forward;

    bool sibling(const Path& p, Path& s) const { return siblingOf(p, s, sort, foldersFirst, forward); }

    bool visit(const Path& p)
    {
        if (p.info().isFolder)
        {
            std::vector<Path> entries;
            p.list(entries);
            Path::orderListing(entries, sort, foldersFirst);
            // Reversing after the ordering makes the backward walk mirror the forward one: a
            // listing of sub, a, b is entered at b.
            if (!forward)
                std::reverse(entries.begin(), entries.end());
            for (const Path& e : entries)
            {
                if (isDotName(e))
                    continue;
                if (visit(e))
                    return true;
            }
            // An empty folder ends up here too, and the walk goes on with what follows it.
            return climb(p);
        }
        if (!(p == out))
        {
            out = p;
            return true;
        }
        Path s;
        if (sibling(p, s))
        {
            if (s.info().isFolder)
                return visit(s);
            out = s;
            return true;
        }
        return climb(p);
    }

    // Goes on after the folder that holds p, or after p itself when it is a folder. If /r/a/1 is
    // the last file in /r/a and /r/b comes next, the walk enters /r/b.
    bool climb(const Path& p)
    {
        const Path folder = p.info().isFolder ? p : p.parent();
        if (folder == root)
            return false;
        Path s;
        if (!sibling(folder, s))
        {
            Path current = p;
            for (;;)
            {
                if (current == root)
                    return false;
                const Path up = current.parent();
                // Ends the loop at the top of the path when root is not among the folders above
                // the start.
                if (up.isNull() || up == current)
                    return false;
                current = up;
                if (sibling(current, s))
                    break;
            }
            // The loop may have stopped at a neighbour of root itself; taking it would leave the
            // tree.
            if (current == root)
                return false;
        }
        if (s.info().isFolder)
            return visit(s);
        out = s;
        return true;
    }
};

bool copyStep(const Path& source, const Path& dest, bool recursive)
{
    bool ok = true;
    if (recursive && source.info().isFolder)
    {
        std::vector<Path> entries;
        source.list(entries);
        for (const Path& e : entries)
        {
            const Path target = dest.joined(e.fileName());
            // Folders only for folder entries: a file entry is written directly.
            if (e.info().isFolder)
            {
                Volume* owner = target.volume();
                // A folder that cannot be made costs only its own subtree: the other entries are
                // still copied, and the result is false.
                if (owner == nullptr || !target.createFolder(true))
                {
                    ok = false;
                    continue;
                }
            }
            // The copy stands left of && so that it runs even after an earlier failure.
            ok = copyStep(e, target, recursive) && ok;
        }
        return ok;
    }

    std::unique_ptr<InputStream> in(source.createInputStream());
    // The target is opened only once the source could be, so an unreadable source leaves an
    // existing target as it is.
    std::unique_ptr<OutputStream> out(in != nullptr ? dest.createOutputStream(false) : nullptr);
    if (in == nullptr || out == nullptr)
        return false;
    std::vector<char> block((size_t)juce::jmax(4096, juce::SystemStats::getPageSize()));
    while (!in->isExhausted())
    {
        const int n = in->read(block.data(), (int)block.size());
        // Ends the loop on a stream that delivers nothing yet does not report its end.
        if (n <= 0)
            break;
        if (!out->write(block.data(), (size_t)n))
            ok = false;
    }
    return ok;
}

// True when inner is outer or lies below it on the host.
bool isSameOrInside(const Path& inner, const Path& outer)
{
    Path a = inner.resolveLinks().toHostPath();
    Path b = outer.resolveLinks().toHostPath();
    a.withoutTrailingSeparator();
    b.withoutTrailingSeparator();
    if (a == b)
        return true;
    const std::string_view av = a.view();
    const std::string_view bv = b.view();
    // The character after the prefix has to be a slash, so /ab does not count as inside /a; a
    // prefix that itself ends in a slash, such as /, needs no such test.
    return av.size() > bv.size() && av.starts_with(bv) && (bv.ends_with('/') || av[bv.size()] == '/');
}

} // namespace

void Path::orderListing(std::vector<Path>& entries, bool sort, bool foldersFirst)
{
    if (sort)
    {
        // Stable merge sort: safe with any comparison, and equal entries keep some order either way.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Path& a, const Path& b)
                         {
                             // Comparing without the extension first puts "kick.wav" before "kick
                             // 2.wav"; in whole names the space would sort ahead of the dot. The
                             // whole name then settles ties such as kick.aif and kick.wav.
                             const int byName = a.removeExtension().compare(b.removeExtension(), false);
                             if (byName != 0)
                                 return byName < 0;
                             return a.compare(b, false) < 0;
                         });
    }
    if (foldersFirst)
    {
        // The folder flag is read once per entry and kept beside it, and the stable partition
        // leaves the previous order intact within both groups.
        std::vector<std::pair<bool, Path>> tagged;
        tagged.reserve(entries.size());
        for (auto& e : entries)
            tagged.emplace_back(e.info().isFolder, std::move(e));
        std::stable_partition(tagged.begin(), tagged.end(), [](const auto& t) { return t.first; });
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = std::move(tagged[i].second);
    }
}

bool Path::nextSibling(Path& out, bool sort, bool foldersFirst) const
{
    return siblingOf(*this, out, sort, foldersFirst, true);
}

bool Path::previousSibling(Path& out, bool sort, bool foldersFirst) const
{
    return siblingOf(*this, out, sort, foldersFirst, false);
}

bool Path::findNextFile(Path& out, const Path& root, bool sort, bool foldersFirst) const
{
    // Marks the start for the walk. out and root have to be different objects, since this write
    // would otherwise change the root as well.
    out = *this;
    Walk walk{out, root, sort, foldersFirst, true};
    return walk.visit(*this);
}

bool Path::findPreviousFile(Path& out, const Path& root, bool sort, bool foldersFirst) const
{
    out = *this;
    Walk walk{out, root, sort, foldersFirst, false};
    return walk.visit(*this);
}

bool Path::locateInFolder(std::vector<LocateEntry>& entries) const
{
    bool allFound = true;
    for (LocateEntry& entry : entries)
    {
        // Entries found in an earlier folder keep their path, so a search can gather its entries
        // from several folders.
        if (entry.found)
            continue;
        Path candidate;
        Path foundAt;
        const Path name = entry.path.fileName();
        if (name.view().starts_with('*'))
        {
            // A name such as *kit*snare.wav is looked up as kit, the part between the stars, while
            // the entry receives the full starred name. Without a second star the whole rest of
            // the name is used.
            std::string_view member = name.view().substr(1);
            member = member.substr(0, member.find('*'));
            candidate = child(Path(String(member)));
            foundAt = child(entry.path);
        }
        else
        {
            candidate = child(entry.path);
            foundAt = candidate;
        }
        if (candidate.info().exists)
        {
            entry.path = foundAt;
            entry.found = true;
        }
        else
            allFound = false;
    }
    return allFound;
}

namespace
{

// Deeper than any library of samples; a bound for folder trees that never end.
constexpr int maxLocateDepth = 64;

// The search below one folder. A folder already searched, reached again through a link (a link to
// its own folder, two links to each other), is passed over: a loop ends, and no folder is listed
// twice. Below the bound the search stops as not found.
bool locateBelow(const Path& folder, std::vector<LocateEntry>& entries, std::set<std::string>& searched, int depth)
{
    // This folder is tried before its subfolders, so a match here wins over deeper ones. A false
    // result can still leave some entries found, with their paths rewritten.
    if (folder.locateInFolder(entries))
        return true;
    if (depth >= maxLocateDepth)
        return false;
    std::vector<Path> children;
    folder.list(children);
    // The location is recorded before descending, so a link back to a folder still being searched
    // is already known. The folder test comes first, which keeps plain files out of the set.
    for (const Path& c : children)
        if ((c.view() == "$" || c.info().isFolder) && searched.insert(c.realLocation()).second &&
            locateBelow(c, entries, searched, depth + 1))
            return true;
    return false;
}

} // namespace

bool Path::locate(std::vector<LocateEntry>& entries, bool recursive) const
{
    if (!recursive)
        return locateInFolder(entries);
    // Seeded with the starting folder, so a link leading back to it is not searched again.
    std::set<std::string> searched{realLocation()};
    return locateBelow(*this, entries, searched, 0);
}

bool Path::copyTree(const Path& dest, bool recursive) const
{
    // Copying a folder into itself would list what it is writing; a file onto itself would be
    // emptied before it is read.
    if (isSameOrInside(dest, *this) && (recursive || !info().isFolder))
        return false;
    // A false result does not undo anything: files copied before or after the failure stay in
    // place.
    return copyStep(*this, dest, recursive);
}

} // namespace zeq
