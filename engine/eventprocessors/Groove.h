#pragma once

#include "engine/eventprocessors/GrooveTemplate.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/files/Path.h"
#include "utils/signals/Signal.h"

#include <atomic>

namespace zeq
{

// The groove of the element tree: one template, loaded from groove text files and saved with
// the element, with a depth for the time shifts and one for the velocity shifts. Sequencers find
// it by its path and read its template and depths while they render; it renders nothing itself.
//
// A new template (file, XML, reset) is built aside and swapped in under the tree's lock, which
// the render holds, so a render never sees half of one.
class Groove : public ProcessingElement
{
public:
    explicit Groove(const String& name = String());
    ~Groove() override;

    // The element XML with the template inside it (no sources or processors are saved).
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

    // Only the template, under parent; reading it from parent emits grooveChanged.
    void writeTemplateXml(tinyxml2::XMLElement& parent) const;
    void readTemplateXml(const tinyxml2::XMLElement& parent);
    // 16 zero steps at resolution 16, no path.
    void resetTemplate();
    // Reads the file (a failed read keeps the steps), records the path and tells the sequencers.
    void loadGrooveFile(const Path& path);

    // The template in force. Rendering code reads it under the tree's lock (inside the render);
    // other threads take getLock() first.
    const GrooveTemplate& getTemplate() const noexcept { return grooveTemplate; }

    float getPositionDepth() const noexcept { return positionDepth.load(std::memory_order_relaxed); }
    float getVelocityDepth() const noexcept { return velocityDepth.load(std::memory_order_relaxed); }
    void setPositionDepth(float depth);
    void setVelocityDepth(float depth);
    const Path& getGroovePath() const noexcept { return groovePath; }
    // Stored as given (with '/' for '\'); no file is read.
    void setGroovePath(const String& path);

    // Emitted on the thread that made the change, after a depth or the template changed.
    SignalN<dummy_mutex> grooveChanged;

    static unsigned positionDepthId();
    static unsigned velocityDepthId();
    static unsigned groovePathId();

private:
    void replaceTemplate(GrooveTemplate& replacement);

    GrooveTemplate grooveTemplate;
    std::atomic<float> positionDepth{1.0f};
    std::atomic<float> velocityDepth{1.0f};
    Path groovePath;
};

} // namespace zeq
