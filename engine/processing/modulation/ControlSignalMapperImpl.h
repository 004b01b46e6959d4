#pragma once

#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterModulation.h"
#include "utils/signals/Signal.h"

#include <vector>

namespace zeq
{

// A user transfer curve between a connection's source and its parameter: a table of points
// (interpolated or stepped), scaled separately above and below zero, optionally rounded.
// The table ends with a guard entry that repeats the last point.
class ControlSignalMapperImpl final : public ControlSignalMapper, public ModulationCurve
{
public:
    explicit ControlSignalMapperImpl(const String& elementName);
    ~ControlSignalMapperImpl() override;

    void setDisplayName(const String& text) override { displayName = text; }
    const String& getDisplayName() const noexcept { return displayName; }

    // Maps count values; input and output may be the same array.
    void mapValue(const float* input, float* output, int count, bool bipolar) const override;

    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    // Older files name the mapper's parameters by local position: the four after the base's
    // own are Min, Max, Integer and Discrete.
    unsigned toParameterId(unsigned index) const override;
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;

    // ----- curve editing (message thread, under the tree lock) ---------------------------------
    int getPointCount() const noexcept { return static_cast<int>(points.size()) - 1; }
    void setPointCount(int count);
    float getPoint(int index) const;
    void setPoint(int index, float value);
    const std::vector<float>& getTable() const noexcept { return points; }
    void setRange(float minimumScale, float maximumScale) noexcept
    {
        minimum = minimumScale;
        maximum = maximumScale;
    }

    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }
    bool isDiscrete() const noexcept { return discrete; }
    bool isInteger() const noexcept { return integer; }
    void setDiscrete(bool on) noexcept { discrete = on; }
    void setInteger(bool on) noexcept { integer = on; }

    static unsigned minId();
    static unsigned maxId();
    static unsigned integerId();
    static unsigned discreteId();
    static unsigned displayNameId();

    SignalN<dummy_mutex, ControlSignalMapperImpl*> curveChanged;

private:
    String displayName;
    String displayType;
    bool discrete = false;
    bool integer = false;
    float minimum = -1.0f;
    float maximum = 1.0f;
    std::vector<float> points;

    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;
    std::vector<ParameterInfo<String>*> stringInfos;
};

} // namespace zeq
