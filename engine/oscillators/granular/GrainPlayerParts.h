#pragma once

#include "engine/oscillators/granular/GrainEngineState.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/RenderContext.h"
#include "utils/text/String.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace zeq
{

// What the parameter tables and renders of the grain players (granular, pitch-synchronous,
// multi-grain) share.

// A float parameter registered with its display name and display option.
unsigned registerGrainFloat(const char* name, const char* display, float low, float high, float value,
                            ParameterUnit unit, boost::shared_ptr<ParameterMapper> mapper,
                            std::int32_t option = 0);
// The curve that puts middle at the half of low .. high; the logarithmic map of low .. high.
boost::shared_ptr<ParameterMapper> grainCurve(float middle, float low, float high);
boost::shared_ptr<ParameterMapper> grainLogMap(float low, float high, double offset);
// An int parameter with a display name whose values first .. first + count - 1 read as the texts.
ParameterDescription<int> grainListDescription(const char* name, const char* display, int defaultValue,
                                               int first, std::vector<String> texts);

// The player of a voice state (null for none).
template <class Player> Player* grainPlayerOf(ElementState& s)
{
    return static_cast<Player*>(s.element);
}

// A state of a prepared player whose engine is ready: one that takes the updates that need its rate.
template <class Player> bool isPreparedGrainVoice(ElementState& s)
{
    Player* p = grainPlayerOf<Player>(s);
    return p != nullptr && p->isPrepared() && static_cast<GrainEngineState&>(s).engineReady;
}

// A setter's follow-up: the update of the state (of kind State) when ready(state) holds.
template <class State, bool (*ready)(ElementState&), void (State::*update)()>
void updateWhen(ElementState& base)
{
    if (ready(base))
        (static_cast<State&>(base).*update)();
}

// The rows the engine renders (rows of them) when the outputs have given channels: the outputs
// themselves when they agree; else (a sample of another width arrived after the voice was
// prepared) local, at least capacity entries, with extra rows in scratch of the render and extra
// outputs silenced. Null when the scratch runs out.
float** grainRenderRows(RenderContext& context, float** outputs, float** local, int capacity, int rows,
                        int given, unsigned frames);

// The render of a voice of a one-engine grain player: nothing without a sample; else
// run(rows) renders the engine's rows (grainRenderRows) and the monitored voice shows where its
// engine reads. frames when the engine ran, else 0.
template <class Player, class Run>
unsigned renderGrainVoice(Player& player, RenderContext& context, GrainEngineState& state, unsigned frames,
                          float** outputs, Run&& run)
{
    if (player.getSampleRef() == nullptr || frames == 0)
        return 0;
    float* local[8] = {};
    float** rows = grainRenderRows(context, outputs, local, 8, state.engine.getRingChannels(),
                                   player.outputChannels(), frames);
    if (rows == nullptr)
        return 0;
    run(rows);
    if (VoiceContext* voice = context.getVoiceContext())
        if (voice->getId() == player.getMonitoredVoice())
            player.setMonitoredPosition(state.engine.getPosition());
    return frames;
}

} // namespace zeq
