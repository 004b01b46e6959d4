#pragma once

#include "engine/synth/BasicSynthElement.h"
#include "utils/signals/Signal.h"

#include <vector>

namespace zeq
{

class Dimension;
class Layer;

// An instrument: its layers, which it renders into its signal and passes the block's events to
// (notes addressed to one layer, by its index, go to that layer only). "Polyphony" is the voice
// count of each layer's pool, taken when the layer is prepared; "TransposeOctaves" and
// "TransposeSemiTones" make up its keygroups' pitch offset. "MemorySize" tells the memory the
// tree holds. Its element property "BackgroundImagePath" is stored like a referenced file.
class Program : public BasicSynthElement
{
public:
    static constexpr int defaultPolyphony = 64;

    Program();
    ~Program() override;

    // ----- layers -------------------------------------------------------------------------------
    // An unnamed layer is named "Layer" plus a blank and a number.
    void addLayer(Layer* layer);
    // Emits layerRemoved, then the layer goes.
    bool removeLayer(Layer* layer);
    void removeAllLayers();
    const std::vector<Layer*>& getLayers() const noexcept { return layers; }
    int indexOfLayer(const Element& layer) const noexcept;

    // ----- values -------------------------------------------------------------------------------
    // Stores the path in "ProgramPath".
    void setPath(const String& path);
    const String& getProgramPath() const noexcept { return programPath; }
    int getPolyphony() const noexcept { return polyphony; }
    bool isLooping() const noexcept { return looping; }
    bool isStreaming() const noexcept { return streaming; }
    // Passed on to every layer's streaming switch.
    void setStreaming(bool on);
    int getTransposeOctaves() const noexcept { return transposeOctaves; }
    int getTransposeSemitones() const noexcept { return transposeSemitones; }

    static unsigned polyphonyId();
    static unsigned loopProgramId();
    static unsigned programPathId();
    static unsigned streamingId();
    static unsigned transposeOctavesId();
    static unsigned transposeSemitonesId();

    SignalN<dummy_mutex, Program*, Layer*> layerAdded;
    SignalN<dummy_mutex, Program*, Layer*> layerRemoved;

    // ----- overrides ----------------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void prepare() override;
    ControlSignalSource* findControlSignalSource(const String& name, bool lock) override;
    void collectControlSignalSourceNames(std::vector<String>& out) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

protected:
    // Programs of other kinds under their own type keys.
    Program(const String& typeName, const String& name);
    void signalBusChanged() override;
    void writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context) override;
    bool readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

private:
    friend struct ProgramAccess;

    void bindProgramParameters();
    void adoptLayer(Layer& layer);
    void forgetTargets(const Element& layer);

    std::vector<Layer*> layers;
    String programPath;
    int polyphony = defaultPolyphony;
    int transposeOctaves = 0;
    int transposeSemitones = 0;
    bool looping = false;
    bool streaming = false;
};

// Ends every voice of every layer at or below the element (message thread): a container about to
// go ends them while every element their states refer to is still there.
void stopVoicesBelow(Element& element);

} // namespace zeq
