/*
 * Registers a fixed set of test parameters and builds a probe element that keeps their values,
 * then places it in an engine behind a proxy to which the widget tests bind. ids() registers on
 * first use; the probe's constructor takes its starting values from the registry and ties each
 * parameter to a slot of its state through plain function pointers. Fixture owns engine and proxy
 * and can add, remove or exchange elements while widgets are bound. The remaining helpers deliver
 * pending changes, make mouse events, and record gestures, parameter changes and panel requests.
 */
#include "WidgetTestSupport.h"

#include "engine/processing/ProcessingElement.h"

#include "support/ChannelTick.h"

namespace zeq::widgettest
{

// The index is the value of the preset parameter, so the six entries must match its range of 0 to
// 5. "----" takes up value 2 like any other entry.
const char* const presetNames[6] = {"Basic/Warm",        "Basic/Bright",      "----",
                                    "Vintage/Tape/Slow", "Vintage/Tape/Fast", "Vintage/Wide"};

namespace
{

// The order must match floatIds in the ProbeElement constructor. Defaults are stored there by
// position while the getters and setters use these names, so a change in one place alone would
// give a parameter the default of another.
enum FloatSlot
{
    gainSlot,
    levelSlot,
    rateSlot,
    timeSlot,
    delaySlot,
    wideSlot
};
// Tied to intIds in the same way.
enum IntSlot
{
    modeSlot,
    choiceSlot,
    presetSlot,
    steps2Slot,
    steps5Slot,
    invertedSlot
};

// Runs once, through ids(). The sync ID is not registered here but taken from ProcessingElement,
// which defines that parameter.
Ids registerIds()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    Ids i{};
    i.sync = ProcessingElement::syncToHostId();

    i.gain = r.registerFloat(ParameterDescription<float>(String("WtGain"), 0.0f, {-24.0f, 24.0f}, Decibels));
    ParameterDescription<float> level(String("WtLevel"), 0.5f, {0.0f, 1.0f});
    // Adds one flag and removes another, leaving the other defaults alone. The cast is needed
    // because the bit operators yield an int.
    level.flags = static_cast<uint8_t>((level.flags | Immediate) & ~Modulable);
    level.descriptionText = String("Output level of the probe");
    i.level = r.registerFloat(level);
    i.rate = r.registerFloat(ParameterDescription<float>(String("WtRate"), 2.0f, {0.05f, 20.0f}, SyncHertz));
    i.time = r.registerFloat(ParameterDescription<float>(String("WtTime"), 0.5f, {0.01f, 8.0f}, SyncSeconds));
    i.delay = r.registerFloat(
        ParameterDescription<float>(String("WtDelay"), 250.0f, {1.0f, 2000.0f}, SyncMilliseconds));
    // Parameter range and slider range differ here, 1 down to 0 against -2 to 2, so a test can
    // tell which of the two a widget used.
    ParameterDescription<float> wide(String("WtWide"), 0.0f, {1.0f, 0.0f});
    wide.flags = static_cast<uint8_t>(wide.flags & ~RangeChecked);
    wide.sliderRange = {-2.0f, 2.0f};
    i.wide = r.registerFloat(wide);

    i.mode = r.registerInt(ParameterDescription<int>(String("WtMode"), 3, ParameterRange<int>{0, 10}));
    i.choice = r.registerInt(ParameterDescription<int>(String("WtChoice"), 0, ParameterRange<int>{-2, 2}));
    ParameterDescription<int> preset(String("WtPreset"), 0, ParameterRange<int>{0, 5});
    preset.formatter = [](const ParameterOwner*, int v)
    {
        // Values outside the table, such as -1 or 6, give an empty text instead of reading past
        // the array.
        return String(v >= 0 && v < 6 ? presetNames[v] : "");
    };
    i.preset = r.registerInt(preset);
    i.steps2 = r.registerInt(ParameterDescription<int>(String("WtSteps2"), 0, ParameterRange<int>{0, 2}));
    i.steps5 = r.registerInt(ParameterDescription<int>(String("WtSteps5"), 0, ParameterRange<int>{0, 5}));
    // The first bound is the larger one, so widgets meet a range that runs downwards: 3, 2, 1.
    i.inverted = r.registerInt(ParameterDescription<int>(String("WtInverted"), 0, ParameterRange<int>{3, 1}));

    i.on = r.registerBool(ParameterDescription<bool>(String("WtOn"), false));
    i.label = r.registerString(ParameterDescription<String>(String("WtLabel"), String("none")));
    return i;
}

// The cast is unchecked. It holds because the probe's constructor installs ProbeState objects as
// its states, so these accessors must be used with a ProbeElement only.
ProbeState& st(ElementState& s)
{
    return static_cast<ProbeState&>(s);
}
const ProbeState& st(const ElementState& s)
{
    return static_cast<const ProbeState&>(s);
}

// The slot is fixed at compile time, so each instantiation is an ordinary function that can be
// passed as a pointer. It needs no context, which is why the first argument is ignored and
// registered as nullptr.
template <int Slot> float getFloat(void*, const ElementState& s)
{
    return st(s).floats[Slot].load();
}
template <int Slot> void setFloat(void*, ElementState& s, float v)
{
    st(s).floats[Slot].store(v);
}
template <int Slot> int getInt(void*, const ElementState& s)
{
    return st(s).ints[Slot].load();
}
template <int Slot> void setInt(void*, ElementState& s, int v)
{
    st(s).ints[Slot].store(v);
}
bool getOn(void*, const ElementState& s)
{
    return st(s).on.load();
}
void setOn(void*, ElementState& s, bool v)
{
    st(s).on.store(v);
}
void getLabel(void*, String& out, const ElementState& s)
{
    out = st(s).label;
}
void setLabel(void*, ElementState& s, const String& v)
{
    st(s).label = v;
}
// Unlike the others, this value lives in the element itself and not in its state. The context
// pointer is the element, and copying a state does not carry the value along.
bool getSync(void* self, const ParameterOwner&)
{
    return static_cast<ProbeElement*>(self)->synced.load();
}
void setSync(void* self, bool v)
{
    static_cast<ProbeElement*>(self)->synced.store(v);
}

} // namespace

// The function-local static registers the parameters on the first call, once even if several
// threads arrive together. The reference stays valid until the program ends, so tests and threads
// may hold on to it.
const Ids& ids()
{
    static const Ids registered = registerIds();
    return registered;
}

// Atomics cannot be copied, so each one is loaded and stored separately. If another thread writes
// meanwhile, the copy may mix older and newer values, though no single value is torn.
ProbeState::ProbeState(const ProbeState& o) : ProcessingElementState(o), on(o.on.load()), label(o.label)
{
    for (int k = 0; k < 6; ++k)
    {
        floats[k].store(o.floats[k].load());
        ints[k].store(o.ints[k].load());
    }
}

ProbeElement::ProbeElement(const String& name) : BasicProcessingElement(String("WidgetProbe"), name)
{
    const Ids& i = ids();
    auto* proto = new ProbeState(this);
    const ParameterRegistry& r = ParameterRegistry::instance();
    const unsigned floatIds[6] = {i.gain, i.level, i.rate, i.time, i.delay, i.wide};
    const unsigned intIds[6] = {i.mode, i.choice, i.preset, i.steps2, i.steps5, i.inverted};
    for (int k = 0; k < 6; ++k)
    {
        proto->floats[k].store(r.findFloat(floatIds[k]).defaultValue);
        proto->ints[k].store(r.findInt(intIds[k]).defaultValue);
    }
    // The one default not read from the registry; it repeats the text given in registerIds() and
    // has to change with it.
    proto->label = String("none");
    // The second state is copied only after the defaults are stored, so both start out equal.
    setStates(proto, new ProbeState(*proto));

    floats = {
        new ParameterInfo<float>(*this, i.gain, {nullptr, &getFloat<gainSlot>},
                                 {nullptr, &setFloat<gainSlot>}),
        new ParameterInfo<float>(*this, i.level, {nullptr, &getFloat<levelSlot>},
                                 {nullptr, &setFloat<levelSlot>}),
        new ParameterInfo<float>(*this, i.rate, {nullptr, &getFloat<rateSlot>},
                                 {nullptr, &setFloat<rateSlot>}),
        new ParameterInfo<float>(*this, i.time, {nullptr, &getFloat<timeSlot>},
                                 {nullptr, &setFloat<timeSlot>}),
        new ParameterInfo<float>(*this, i.delay, {nullptr, &getFloat<delaySlot>},
                                 {nullptr, &setFloat<delaySlot>}),
        new ParameterInfo<float>(*this, i.wide, {nullptr, &getFloat<wideSlot>},
                                 {nullptr, &setFloat<wideSlot>}),
    };
    ints = {
        new ParameterInfo<int>(*this, i.mode, {nullptr, &getInt<modeSlot>}, {nullptr, &setInt<modeSlot>}),
        new ParameterInfo<int>(*this, i.choice, {nullptr, &getInt<choiceSlot>},
                               {nullptr, &setInt<choiceSlot>}),
        new ParameterInfo<int>(*this, i.preset, {nullptr, &getInt<presetSlot>},
                               {nullptr, &setInt<presetSlot>}),
        new ParameterInfo<int>(*this, i.steps2, {nullptr, &getInt<steps2Slot>},
                               {nullptr, &setInt<steps2Slot>}),
        new ParameterInfo<int>(*this, i.steps5, {nullptr, &getInt<steps5Slot>},
                               {nullptr, &setInt<steps5Slot>}),
        new ParameterInfo<int>(*this, i.inverted, {nullptr, &getInt<invertedSlot>},
                               {nullptr, &setInt<invertedSlot>}),
    };
    bools = {
        new ParameterInfo<bool>(*this, i.sync, ParameterGetter<bool>(this, &getSync),
                                ParameterSetter<bool>(this, &setSync)),
        new ParameterInfo<bool>(*this, i.on, {nullptr, &getOn}, {nullptr, &setOn}),
    };
    strings = {new ParameterInfo<String>(*this, i.label, {nullptr, &getLabel}, {nullptr, &setLabel})};
    // Receives the addresses of the member lists, so all four are filled before this call.
    registerParameters(String("WidgetProbe"), &floats, &bools, &ints, &strings);
    copyValuesToSharedState();
    getSignals();
}

void ProbeElement::process(RenderContext&, ProcessingElementState&, unsigned frames, float** channels,
                           bool& inputSilent)
{
    // Halves the samples in place, 1.0 becoming 0.5, so processed audio can be told from untouched
    // input. The silence flag is cleared whatever the caller passed, and the counter shows that a
    // block was rendered.
    for (unsigned c = 0; c < getChannelCount(); ++c)
        for (unsigned n = 0; n < frames; ++n)
            channels[c][n] *= 0.5f;
    inputSilent = false;
    blocks.fetch_add(1);
}

// ----- fixture -----------------------------------------------------------------------------------------

Fixture::Fixture()
{
    engine = std::make_unique<Engine>(String(""));
    engine->getSignals();
    // Added before the proxy is created, so the element already exists when a test binds its first
    // widget.
    addProbe();
    proxy = std::make_unique<EngineProxy>(nullptr, engine.get(), false);
}

Fixture::~Fixture()
{
    // The proxy was built on a raw pointer to the engine, so it has to go first.
    proxy.reset();
    engine.reset();
}

ProbeElement* Fixture::addProbe(const char* name)
{
    auto* probe = new ProbeElement(String(name));
    engine->addElement(probe);
    return probe;
}

void Fixture::removeProbe(const char* name)
{
    // dynamic_cast turns a null pointer or an element of another kind into null, so a name that
    // does not fit leaves the engine unchanged.
    if (auto* e = dynamic_cast<ProcessingElement*>(engine->findElement(String(name))))
        engine->removeElement(e);
}

ProbeElement* Fixture::replaceEngine(float gain)
{
    auto next = std::make_unique<Engine>(String(""));
    next->getSignals();
    auto* probe = new ProbeElement(String("Fx"));
    probe->setFloatParameter(ids().gain, gain);
    next->addElement(probe);
    // The order matters. The new engine is complete, with its probe and gain, before the proxy
    // moves to it, and the old one is destroyed only after the proxy has let go. After the swap,
    // next holds the old engine, so pointers taken from it must not be used once this returns.
    proxy->setEngine(next.get());
    engine.swap(next);
    next.reset();
    return probe;
}

// Returns false if the tick did not arrive, but pumps messages even then. Tests should assert the
// result before they compare values.
bool settle()
{
    const bool done = zeqtest::waitForChannelTick();
    // Async component updates (slider notifications, modal callbacks) queued meanwhile.
    zeqtest::pumpFor(5);
    return done;
}

// The position is relative to c, which is both the event's component and its originator. The
// mouse-down position equals the current one, so the event itself reports no drag distance: a
// widget has to remember where its own mouseDown() took place.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, int clicks,
                         bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now, clicks, dragged);
}

// ----- logs and probes ---------------------------------------------------------------------------------

Log::Log(EngineProxy& proxy, Element* element)
{
    proxy.gestureBegan.connect(this, &Log::began);
    proxy.gestureEnded.connect(this, &Log::ended);
    // Without an element only the gestures are recorded; watch() can add parameter changes later,
    // for instance for the probe that replaceEngine() returns.
    if (element != nullptr)
        watch(*element);
}

Log::~Log()
{
    // Cut off here, while the event list still exists, so that no signal reaches a log that is
    // being destroyed.
    disconnectAll();
}

void Log::watch(Element& element)
{
    element.getSignals().parameterChanged.connect(this, &Log::changed);
}

// Compares whole entries, so "begin 1" does not count "begin 12", and an entry with further text
// after the ID does not count either.
int Log::count(const std::string& kind, unsigned id) const
{
    const std::string wanted = kind + " " + std::to_string(id);
    int n = 0;
    for (const auto& e : events)
        n += e == wanted ? 1 : 0;
    return n;
}

// Replaces the edition panel factory and keeps the previous one. The new factory captures this
// probe, so it must not be called once the probe is gone.
PanelProbe::PanelProbe()
{
    previous = setEditionPanelFactory(
        [this](const EditionPanelRequest& request)
        {
            requests.push_back(request);
            auto panel = std::make_unique<juce::Component>("EditionPanel");
            panel->setSize(200, 120);
            return panel;
        });
}

PanelProbe::~PanelProbe()
{
    // Puts the previous factory back. Nested probes must therefore end in the reverse order of
    // their creation, or a factory of a destroyed probe would be installed again.
    setEditionPanelFactory(std::move(previous));
}

} // namespace zeq::widgettest
