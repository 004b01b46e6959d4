#pragma once

// What the factory-preset tests of every product measure: the presets of a tree in stepping order,
// and the level, difference and finiteness of a render.

#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetFolders.h"

#include <cmath>
#include <string>
#include <vector>

namespace zeq::test
{

// Every preset file of a tree in stepping order, as paths relative to the root without extension.
inline std::vector<std::string> listTree(const char* root)
{
    std::vector<std::string> out;
    const std::string prefix = std::string(root) + "/";
    Path at = firstPresetFile(Path(root), String(presetFileExtension));
    while (!at.isEmpty())
    {
        out.push_back(at.removeExtension().toStdString().substr(prefix.size()));
        at = adjacentPresetFile(at, Path(root), Path(), String(presetFileExtension), false);
    }
    return out;
}

inline double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

inline double differenceRms(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / double(a.size()));
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace zeq::test
