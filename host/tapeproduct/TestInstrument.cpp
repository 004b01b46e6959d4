/*
 * Builds a small synth tree in the given engine: a program holding one layer, which holds one
 * keygroup with an oscillator and an envelope. Types are registered first, and the keygroup is
 * initialised last, once its parts are in place.
 */
#include "host/tapeproduct/TestInstrument.h"

#include "engine/envelopes/DAHDSR.h"
#include "engine/envelopes/EnvelopeTypes.h"
#include "engine/processing/Engine.h"
#include "engine/synth/BasicSynthElement.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"

namespace zeq
{

void addTestInstrument(Engine& engine)
{
    registerSynthTypes();
    registerEnvelopeTypes();
    auto* program = new Program();
    engine.addElement(program);
    auto* layer = new Layer(String(""));
    program->addLayer(layer);

    auto* keygroup = new Keygroup(String(""));
    auto* saw = new MinBlepGenerator();
    saw->setIntParameter(MinBlepGenerator::waveformId(), 1);
    keygroup->setOscillator(saw);
    keygroup->addControlSignalSource(DAHDSR::createDefault(String("Amp. Env")));
    ConnectionRequest gain;
    gain.name = String("AmpEnvMod");
    gain.parameterIndex = BasicSynthElement::gainId();
    // The connection names its source by text, so this must match the name given to the envelope
    // above.
    gain.sourceName = String("Amp. Env");
    gain.mode = 0;
    gain.ratio = 1.0f;
    gain.saved = true;
    gain.inverted = false;
    // Nothing renders the tree yet: no lock to take.
    keygroup->addConnection(gain, false);
    layer->addKeygroup(keygroup);
    // Comes after the oscillator, envelope and connection are set and the layer has the keygroup.
    keygroup->initialize();
}

} // namespace zeq
