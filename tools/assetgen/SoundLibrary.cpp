// The colour product's noises and responses, synthesised: nothing here is a recording.

#include "tools/assetgen/SoundLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zeq::assets
{

namespace
{

// The filter coefficients, event lengths, loop lengths and WAV headers are all worked out from
// this one rate, so a change here moves them together.
constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

// A small generator of our own, so that every build draws the same files.
class Random
{
public:
    // The added 1 gives seed 0 a non-zero state; an xorshift state of zero would stay zero and
    // yield nothing but zeros.
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // The three xorshifts advance the state, and the multiplication scrambles the returned value
    // without being fed back.
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1), so noise built from it has a mean near zero. It takes one draw, which
    // matters because the order of draws fixes the output.
    double bipolar() { return 2.0 * unit() - 1.0; }

private:
    std::uint64_t state;
};

// Xor-then-multiply hash over the bytes of the name. The noise of a sound therefore depends on its
// category and name: renaming an entry changes its samples as well as its path.
std::uint64_t seedOf(const std::string& name)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Direct-form biquad (the usual analogue prototypes, bilinear with prewarping).
struct Biquad
{
    // The defaults pass the input through unchanged. The a coefficients are stored as in the
    // denominator and are subtracted in process.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They start at zero, so a new filter needs some time to
    // settle.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Takes the six raw coefficients and divides by a0, so that process needs no division per
    // sample.
    static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2)
    {
        Biquad q;
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
        return q;
    }
    static Biquad lowPass(double f, double Q)
    {
        // The edge is held to 0.45 of the rate, 19845 Hz, clear of the Nyquist frequency where the
        // design degenerates. A table value of 20000 therefore becomes 19845.
        const double w = 2.0 * pi * std::min(f, 0.45 * rate) / rate, c = std::cos(w),
                     a = std::sin(w) / (2.0 * Q);
        return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
    }
    static Biquad highPass(double f, double Q)
    {
        const double w = 2.0 * pi * f / rate, c = std::cos(w), a = std::sin(w) / (2.0 * Q);
        return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
    }
    // Gain is 1 at the centre frequency whatever the Q; a higher Q narrows the band and lengthens
    // the ringing.
    static Biquad bandPass(double f, double Q)
    {
        const double w = 2.0 * pi * f / rate, c = std::cos(w), a = std::sin(w) / (2.0 * Q);
        return make(a, 0, -a, 1 + a, -2 * c, 1 - a);
    }
    static Biquad peak(double f, double Q, double db)
    {
        // The exponent uses 40, not 20, because A multiplies the numerator and divides the
        // denominator, so the gain at the centre is A squared. For 6 dB, A is about 1.41 and the
        // gain about 2.0; a negative db cuts instead.
        const double A = std::pow(10.0, db / 40.0);
        const double w = 2.0 * pi * f / rate, c = std::cos(w), a = std::sin(w) / (2.0 * Q);
        return make(1 + a * A, -2 * c, 1 - a * A, 1 + a / A, -2 * c, 1 - a / A);
    }
    double process(double x)
    {
        // The output must be computed before the history shifts, and x2 and y2 must take the old
        // x1 and y1 before those are overwritten.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Filters in place. The filter is taken by value, so each call works on its own copy of the
// history; two calls in a row make a steeper cascade.
void filter(std::vector<double>& x, Biquad q)
{
    for (double& v : x)
        v = q.process(v);
}

// ----- textures ------------------------------------------------------------------------------------

enum class Source
{
    White,
    Pink,
    Brown,
    Blue,
    Velvet,
    Crackle, // sparse pops of random size that ring at the resonance
    Grains,  // dense short bursts of noise
    Hum,     // a tone with harmonics, whole cycles over the loop
};

// One ingredient of a texture. The source decides which fields count: density is read by velvet,
// crackle and grains, decayMs and resonance by crackle and grains, frequency and harmonics by hum.
struct Layer
{
    Source source;
    // Noise and event layers are brought to an RMS of 1 before this is applied, so their gains
    // compare directly. A hum is not normalised; its harmonic sum is merely halved.
    double gain;
    double low = 0.0;       // high-pass edge, Hz (0: none)
    double high = 0.0;      // low-pass edge, Hz (0: none)
    double density = 0.0;   // events per second (crackle, grains, velvet)
    // The whole length of the burst, over which it falls to about e^-5, or 0.7 percent. The
    // decayMs of Response is a time constant instead.
    double decayMs = 1.0;   // event length
    double resonance = 0.0; // ringing of an event, Hz (0: none)
    double amRate = 0.0;    // amplitude modulation, Hz (made whole cycles over the loop)
    double amDepth = 0.0;
    double frequency = 0.0; // hum
    int harmonics = 1;
    double shared = 0.0; // 0: the channels differ, 1: they are one signal
};

// One looping noise file. Category and name form both the seed and the output path.
struct Texture
{
    const char* category;
    const char* name;
    double seconds;
    int channels;
    std::vector<Layer> layers;
};

// A rate whose cycles fit the loop a whole number of times.
double wholeCycles(double hz, std::size_t frames)
{
    // At 0.555 Hz over 4 s, 2.22 cycles round to 2, giving 0.5 Hz. The floor of one cycle keeps a
    // very slow rate from rounding to 0, which would switch the modulation off or stop a hum.
    const double loop = static_cast<double>(frames) / rate;
    return std::max(1.0, std::round(hz * loop)) / loop;
}

// Makes n samples of the layer's raw sound, then applies its edge filters. The level is arbitrary
// here and is evened out by renderTexture. Draws advance the shared generator, so an extra draw
// alters whatever is made after it.
std::vector<double> randomStream(const Layer& layer, std::size_t n, Random& random)
{
    std::vector<double> x(n, 0.0);
    switch (layer.source)
    {
    case Source::White:
        for (double& v : x)
            v = random.bipolar();
        break;
    case Source::Pink:
    {
        // Kellet's weighting of white noise, about -3 dB per octave.
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (double& v : x)
        {
            const double w = random.bipolar();
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            // b6 is read before it is updated below, so it contributes the white value of the
            // previous sample. Swapping the two lines would change the spectrum.
            v = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.2;
            b6 = w * 0.115926;
        }
        break;
    }
    case Source::Brown:
    {
        double s = 0.0;
        for (double& v : x)
        {
            // A leaky running sum: the factor 0.995 keeps the walk from drifting away, bounding it
            // to 0.1 / 0.005 = 20 in either direction.
            s = 0.995 * s + 0.1 * random.bipolar();
            v = s;
        }
        break;
    }
    case Source::Blue:
    {
        double previous = 0.0;
        for (double& v : x)
        {
            const double w = random.bipolar();
            // The difference of neighbouring samples weakens low frequencies and favours high
            // ones; halving it keeps the result within -1 to 1.
            v = 0.5 * (w - previous);
            previous = w;
        }
        break;
    }
    case Source::Velvet:
    {
        // One impulse of random sign in each period, at a random place.
        const auto period = static_cast<std::size_t>(std::max(1.0, rate / std::max(1.0, layer.density)));
        for (std::size_t start = 0; start < n; start += period)
        {
            const std::size_t at =
                start + static_cast<std::size_t>(random.unit() * static_cast<double>(period));
            // The last period may reach past the end, so its impulse can fall outside and is then
            // dropped.
            if (at < n)
                x[at] = random.unit() < 0.5 ? -1.0 : 1.0;
        }
        break;
    }
    case Source::Crackle:
    case Source::Grains:
    {
        // The chance that an event starts at a given sample: 40 per second gives about 0.0009.
        // Density is thus an average and the spacing is irregular, unlike velvet.
        const double perSample = layer.density / rate;
        // Event length in samples, at least one: 0.6 ms gives 26. The floor also keeps the
        // division below from dividing by zero.
        const auto length = static_cast<std::size_t>(std::max(1.0, layer.decayMs * 0.001 * rate));
        const double fall = std::exp(-5.0 / static_cast<double>(length));
        for (std::size_t i = 0; i < n; ++i)
        {
            if (random.unit() >= perSample)
                continue;
            // Mostly small events, now and then a loud one.
            const double u = random.unit();
            // Cubing pushes crackle sizes down: half of the pops are below 0.125 of full size.
            // Grains stay between 0.3 and 1, so they sound more even.
            const double size = layer.source == Source::Crackle ? u * u * u : 0.3 + 0.7 * u;
            const double sign = random.unit() < 0.5 ? -1.0 : 1.0;
            double env = size * sign;
            // Events are added, so overlapping ones build up, and one that starts near the end is
            // cut off there.
            for (std::size_t k = 0; k < length && i + k < n; ++k)
            {
                // A crackle opens with the bare envelope value, a clean click, and goes on as
                // noise. A grain is noise from its first sample.
                x[i + k] += layer.source == Source::Crackle && k == 0 ? env : env * random.bipolar();
                env *= fall;
            }
        }
        if (layer.resonance > 0.0)
        {
            // The band-pass works on a copy because the dry signal is still needed for the mix.
            // The narrow band passes little of a short click's energy, hence the larger weight on
            // the ringing part.
            std::vector<double> rung = x;
            filter(rung, Biquad::bandPass(layer.resonance, 6.0));
            for (std::size_t i = 0; i < n; ++i)
                x[i] = 0.5 * x[i] + 4.0 * rung[i];
        }
        break;
    }
    // Leaves the stream silent; renderTexture computes a hum directly from the frame index and
    // does not call this function for it.
    case Source::Hum:
        break;
    }
    // Each edge is two second-order sections, about 24 dB per octave, and the level is about 6 dB
    // down at the edge itself. An edge of 0 skips the filter.
    if (layer.low > 0.0)
    {
        filter(x, Biquad::highPass(layer.low, 0.707));
        filter(x, Biquad::highPass(layer.low, 0.707));
    }
    if (layer.high > 0.0)
    {
        filter(x, Biquad::lowPass(layer.high, 0.707));
        filter(x, Biquad::lowPass(layer.high, 0.707));
    }
    return x;
}

// Root mean square from index from to the end; from must not exceed the size. An empty range gives
// 0, which callers have to check before dividing.
double rms(const std::vector<double>& x, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        e += x[i] * x[i];
    return std::sqrt(e / static_cast<double>(std::max<std::size_t>(1, x.size() - from)));
}

// Renders each layer into per-channel sums, makes the noise loop by a crossfade and the tones by
// whole cycles, then scales the sum to a fixed peak and interleaves it.
std::vector<float> renderTexture(const Texture& t)
{
    const auto frames = static_cast<std::size_t>(t.seconds * rate);
    // The noise runs on past the end by the crossfade, whose start blends into the loop's start:
    // the last frame of the loop is followed by what followed it in the stream.
    const auto fade = static_cast<std::size_t>(0.25 * rate);
    const std::size_t settle = static_cast<std::size_t>(0.5 * rate); // filters reach their steady state
    // A stream is laid out as settle, loop, overrun. For 3 s that is 22050 + 132300 + 11025
    // samples, of which the first part is discarded.
    const std::size_t total = settle + frames + fade;
    // One generator serves the layers in turn, so adding, removing or reordering a layer also
    // changes the noise of those after it.
    Random random(seedOf(std::string(t.category) + "/" + t.name));

    std::vector<std::vector<double>> channels(static_cast<std::size_t>(t.channels),
                                              std::vector<double>(frames, 0.0));
    for (const Layer& layer : t.layers)
    {
        const double am = layer.amRate > 0.0 ? wholeCycles(layer.amRate, frames) : 0.0;
        std::vector<double> common;
        if (layer.source != Source::Hum)
        {
            common = randomStream(layer, total, random);
            // Measured past the settling part, so the filters' start does not distort the level. A
            // silent stream is divided by 1 rather than by 0.
            const double level = rms(common, settle);
            for (double& v : common)
                v /= level > 0.0 ? level : 1.0;
        }
        for (int c = 0; c < t.channels; ++c)
        {
            std::vector<double>& out = channels[static_cast<std::size_t>(c)];
            if (layer.source == Source::Hum)
            {
                // Fitting the fundamental to the loop fits its harmonics too, so a hum needs no
                // crossfade. For example, 59.94 Hz over 2.5 s is 149.85 cycles, rounded to 150,
                // which is 60 Hz.
                const double f = wholeCycles(layer.frequency, frames);
                // A phase offset in radians for the channels after the first, not a change of
                // pitch, so the loop still closes. With shared at 1 it is zero and the channels
                // are identical.
                const double detune = c == 0 ? 0.0 : (1.0 - layer.shared) * 0.5;
                for (std::size_t i = 0; i < frames; ++i)
                {
                    double v = 0.0;
                    // Harmonic h has amplitude 1/h, so the tone leans towards a sawtooth as
                    // harmonics are added.
                    for (int h = 1; h <= layer.harmonics; ++h)
                        v += std::sin(2.0 * pi * f * h * static_cast<double>(i) / rate + detune * h) / h;
                    const double a =
                        am > 0.0 ? 1.0 + layer.amDepth * std::sin(2.0 * pi * am * i / rate) : 1.0;
                    out[i] += layer.gain * 0.5 * v * a;
                }
                continue;
            }
            // The first channel uses the common stream as it is. Others draw a fresh stream unless
            // fully shared, in which case no random numbers are spent.
            std::vector<double> own =
                c == 0 || layer.shared >= 1.0 ? common : randomStream(layer, total, random);
            if (c != 0 && layer.shared < 1.0)
            {
                const double level = rms(own, settle);
                // The new stream is brought to the common stream's level before mixing, so shared
                // sets the true proportion: 0.9 takes nine parts common to one part own.
                for (std::size_t i = 0; i < total; ++i)
                    own[i] = layer.shared * common[i] +
                             (1.0 - layer.shared) * own[i] / (level > 0.0 ? level : 1.0);
            }
            for (std::size_t i = 0; i < frames; ++i)
            {
                // Equal power across the seam: the two sides are unrelated noise.
                double v = own[settle + i];
                if (i < fade)
                {
                    const double g = 0.5 * pi * static_cast<double>(i) / static_cast<double>(fade);
                    // At i = 0 this is exactly own[settle + frames], the sample that followed the
                    // loop's last one, so playback wraps without a step. By the end of the fade
                    // the stream's own beginning has taken over. The squares of sine and cosine
                    // sum to 1, which holds the power steady.
                    v = std::sin(g) * own[settle + i] + std::cos(g) * own[settle + frames + i];
                }
                // Applied after the crossfade and by loop position, so the modulation itself has
                // no seam. Depth 0.95 swings the gain between 0.05 and 1.95; the floor at 0 keeps
                // a depth above 1 from inverting the signal.
                const double a =
                    am > 0.0 ? std::max(0.0, 1.0 + layer.amDepth * std::sin(2.0 * pi * am * i / rate)) : 1.0;
                out[i] += layer.gain * v * a;
            }
        }
    }

    double peakValue = 0.0;
    for (const auto& channel : channels)
        for (double v : channel)
            peakValue = std::max(peakValue, std::fabs(v));
    // One scale for all channels, taken from the loudest sample, preserves the stereo balance.
    // Layer gains therefore set proportions within a texture, not its loudness. A silent texture
    // gets scale 0 instead of a division by zero.
    const double scale = peakValue > 0.0 ? 0.7 / peakValue : 0.0;
    std::vector<float> interleaved(frames * static_cast<std::size_t>(t.channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < t.channels; ++c)
            interleaved[i * static_cast<std::size_t>(t.channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(channels[static_cast<std::size_t>(c)][i] * scale);
    return interleaved;
}

// Shorthand for a steady noise layer. Edges left at 0 are not filtered, and shared at 0 gives the
// channels independent noise.
Layer noise(Source s, double gain, double low = 0.0, double high = 0.0, double shared = 0.0)
{
    Layer l{s, gain};
    l.low = low;
    l.high = high;
    l.shared = shared;
    return l;
}

// Shorthand for velvet, crackle or grains. Shared stays 0, so events fall at different moments in
// each channel.
Layer events(Source s, double gain, double density, double decayMs, double resonance, double low = 0.0,
             double high = 0.0)
{
    Layer l{s, gain};
    l.density = density;
    l.decayMs = decayMs;
    l.resonance = resonance;
    l.low = low;
    l.high = high;
    return l;
}

// Shorthand for a tone; shared is 1, so it sits in the centre of the stereo image.
Layer hum(double gain, double hz, int harmonics, double amRate = 0.0, double amDepth = 0.0)
{
    Layer l{Source::Hum, gain};
    l.frequency = hz;
    l.harmonics = harmonics;
    l.amRate = amRate;
    l.amDepth = amDepth;
    l.shared = 1.0;
    return l;
}

// Works on a copy and returns it, so it can wrap noise or events directly in the table below. It
// replaces the modulation already set.
Layer modulated(Layer l, double hz, double depth)
{
    l.amRate = hz;
    l.amDepth = depth;
    return l;
}

// Each row gives category, name, loop seconds, channels and layers. The slowest modulation should
// be checked against the loop: 0.25 Hz needs the 4 s of its row to complete one cycle.
std::vector<Texture> textures()
{
    using S = Source;
    return {
        // Plain colours of noise.
        {"Classic", "Analog Stereo", 3.0, 2, {noise(S::Pink, 1.0, 20, 16000), hum(0.03, 50, 3)}},
        {"Classic", "Analog", 3.0, 2, {noise(S::Pink, 1.0, 20, 15000, 1.0), hum(0.03, 50, 3)}},
        {"Classic", "Blue", 2.5, 2, {noise(S::Blue, 1.0, 200, 0)}},
        {"Classic", "Brown", 2.5, 2, {noise(S::Brown, 1.0, 15, 0)}},
        {"Classic",
         "Crackle",
         3.0,
         2,
         {events(S::Crackle, 1.0, 40, 0.6, 3000, 300, 12000), noise(S::Pink, 0.02, 200, 8000)}},
        {"Classic", "Dust", 3.0, 2, {events(S::Crackle, 1.0, 6, 0.3, 0, 500, 14000)}},
        {"Classic", "Pink", 2.5, 2, {noise(S::Pink, 1.0)}},
        {"Classic", "Porta White", 2.5, 2, {noise(S::White, 1.0, 100, 9000), hum(0.02, 60, 2)}},
        {"Classic", "Velvet", 2.5, 2, {events(S::Velvet, 1.0, 1500, 1, 0)}},
        {"Classic", "White", 2.5, 2, {noise(S::White, 1.0)}},
        // Sounds to colour with.
        {"Creative", "Breathing", 4.0, 2, {modulated(noise(S::Pink, 1.0, 300, 5000), 0.25, 0.95)}},
        {"Creative",
         "Cymbalic",
         3.0,
         2,
         {modulated(noise(S::White, 1.0, 5000, 16000), 2.0, 0.8), events(S::Grains, 0.4, 8, 40, 7300, 3000)}},
        {"Creative",
         "Fuel Pump",
         3.0,
         2,
         {hum(0.5, 28, 6, 2.0, 0.5), events(S::Grains, 0.6, 14, 8, 900, 200, 6000)}},
        {"Creative",
         "Metal Strength",
         3.0,
         2,
         {events(S::Grains, 1.0, 60, 25, 1700, 400), noise(S::Pink, 0.1, 800, 6000)}},
        {"Creative", "Nilreb Click", 3.0, 2, {events(S::Crackle, 1.0, 12, 0.2, 5000, 1000)}},
        {"Creative", "Paper", 3.0, 2, {modulated(events(S::Grains, 1.0, 90, 6, 0, 1500, 12000), 1.5, 0.9)}},
        {"Creative", "Plasma", 3.0, 2, {hum(0.4, 110, 9, 6.0, 0.6), noise(S::White, 0.3, 2000, 10000)}},
        {"Creative", "Sand Board", 3.0, 2, {events(S::Grains, 1.0, 400, 2, 0, 800, 11000)}},
        {"Creative",
         "Sandfall",
         3.0,
         2,
         {modulated(events(S::Grains, 1.0, 900, 1.5, 0, 2000, 14000), 0.5, 0.4)}},
        {"Creative",
         "Spectral Voice",
         4.0,
         2,
         {modulated(noise(S::Pink, 1.0, 500, 1200), 0.6, 0.7),
          modulated(noise(S::Pink, 0.6, 1800, 2600), 0.9, 0.7)}},
        {"Creative", "Spray", 3.0, 2, {modulated(noise(S::White, 1.0, 3000, 15000), 0.7, 0.5)}},
        {"Creative",
         "Tambourish",
         3.0,
         2,
         {events(S::Grains, 1.0, 4, 120, 6200, 2500), noise(S::White, 0.05, 6000, 0)}},
        {"Creative",
         "Velcro San",
         3.0,
         2,
         {modulated(events(S::Grains, 1.0, 1200, 1, 2500, 800), 1.0, 0.95)}},
        // Machines at rest, their hiss and their motors.
        {"Machines", "Compact", 2.5, 2, {noise(S::White, 1.0, 20, 20000), hum(0.01, 1000, 1)}},
        {"Machines",
         "Phonograph",
         4.0,
         2,
         {noise(S::Pink, 0.6, 300, 4000, 0.9), events(S::Crackle, 1.0, 20, 0.8, 2000, 200, 5000),
          hum(0.2, 0.5, 2)}},
        {"Machines", "Radio", 3.0, 2, {noise(S::White, 1.0, 200, 4500, 0.8), hum(0.05, 3000, 1, 0.3, 0.5)}},
        {"Machines", "Synth 1", 3.0, 2, {hum(0.4, 50, 7), noise(S::Pink, 0.4, 100, 9000)}},
        {"Machines", "Synth 2", 3.0, 2, {hum(0.3, 60, 11), noise(S::White, 0.3, 1000, 12000)}},
        {"Machines", "Tape 1", 3.0, 2, {noise(S::Pink, 1.0, 60, 14000), hum(0.04, 50, 2, 0.5, 0.3)}},
        {"Machines", "Tape 2", 3.0, 2, {noise(S::White, 0.8, 1000, 12000), noise(S::Pink, 0.4, 40, 3000)}},
        {"Machines",
         "Tape 3",
         3.0,
         2,
         {modulated(noise(S::Pink, 1.0, 80, 10000), 0.33, 0.15), hum(0.08, 25, 4)}},
        {"Machines", "Ultra VHS", 2.5, 2, {noise(S::White, 1.0, 300, 15500), hum(0.03, 59.94, 5)}},
        {"Machines",
         "VHS",
         3.0,
         2,
         {noise(S::White, 1.0, 300, 9000, 0.9), hum(0.1, 59.94, 9), hum(0.02, 15734, 1)}},
        {"Machines",
         "Vinyl 1",
         4.0,
         2,
         {events(S::Crackle, 1.0, 25, 0.5, 0, 400, 12000), noise(S::Brown, 0.2, 10, 120)}},
        {"Machines",
         "Vinyl 2",
         4.0,
         2,
         {events(S::Crackle, 1.0, 60, 0.7, 2500, 300, 10000), hum(0.15, 0.555, 3)}},
        {"Machines",
         "Vinyl 3",
         4.0,
         2,
         {events(S::Crackle, 1.0, 12, 1.5, 1200, 150, 8000), noise(S::Pink, 0.05, 500, 6000)}},
        {"Machines",
         "Vinyl 4",
         4.0,
         2,
         {events(S::Crackle, 1.0, 120, 0.4, 0, 600, 14000), events(S::Crackle, 0.5, 3, 3, 800, 100, 3000)}},
        {"Machines",
         "Walkman",
         3.0,
         2,
         {modulated(noise(S::Pink, 1.0, 120, 9000), 4.0, 0.1), hum(0.06, 37, 3, 4.0, 0.4)}},
    };
}

// ----- impulse responses ---------------------------------------------------------------------------

struct Resonance
{
    double frequency;
    double q;
    // Positive values boost and negative ones cut around the frequency.
    double db;
};

// Describes one impulse response: a direct click with a decaying noise ring behind it, both shaped
// by the edge filters and the resonances.
struct Response
{
    const char* category;
    const char* name;
    double lowCut;  // Hz
    double highCut; // Hz
    // A section is second order, so each adds about 12 dB per octave and order 2 gives about 24.
    int order;      // sections of each edge filter
    std::vector<Resonance> resonances;
    // Time constant in milliseconds: the ring falls to about 37 percent in this time. It must be
    // above zero, as it is a divisor in renderResponse.
    double decayMs; // the enclosure's or capsule's ring
    double body;    // level of that ring against the direct sound
};

std::vector<float> renderResponse(const Response& r)
{
    // Six time constants, after which the ring is down to about 0.25 percent, but at least 30 ms.
    // A decay of 8 ms gives 48 ms, or 2116 samples.
    const auto length = static_cast<std::size_t>(std::max(0.03, 6.0 * r.decayMs * 0.001) * rate);
    Random random(seedOf(std::string(r.category) + "/" + r.name));
    std::vector<double> x(length, 0.0);
    // The direct sound. The ring is added behind it from sample 1, so body is relative to this
    // 1.0.
    x[0] = 1.0;
    const double fall = std::exp(-1.0 / (r.decayMs * 0.001 * rate));
    double env = r.body;
    for (std::size_t i = 1; i < length; ++i)
    {
        env *= fall;
        x[i] += env * random.bipolar();
    }
    // Filtering after the ring is in place colours the click and the ring alike, as one device
    // would.
    for (int k = 0; k < r.order; ++k)
    {
        filter(x, Biquad::highPass(r.lowCut, 0.707));
        filter(x, Biquad::lowPass(r.highCut, 0.707));
    }
    for (const Resonance& res : r.resonances)
        filter(x, Biquad::peak(res.frequency, res.q, res.db));
    // The last milliseconds fade out, so the response ends at rest.
    const auto tail = std::min<std::size_t>(length / 4, static_cast<std::size_t>(0.005 * rate));
    // Runs backwards from the end: the last sample is multiplied by 0 and the factor rises towards
    // 1 over the tail. The shortest response has 1323 samples, so the tail is 220 samples, not a
    // quarter of the length.
    for (std::size_t i = 0; i < tail; ++i)
        x[length - 1 - i] *= static_cast<double>(i) / static_cast<double>(tail);
    // Measured after filtering and fading, since resonances can raise the peak well above 1. The
    // opening click keeps it above zero for the division below.
    double peakValue = 0.0;
    for (double v : x)
        peakValue = std::max(peakValue, std::fabs(v));
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<float>(x[i] * 0.9 / peakValue);
    return out;
}

// Each row gives category, name, low and high cut, order, resonances as frequency, Q and dB, then
// decay and body.
std::vector<Response> responses()
{
    return {
        {"Devices", "Dictaphone", 350, 3400, 2, {{1800, 1.2, 6}, {700, 2.0, 3}}, 8, 0.3},
        {"Devices", "Radio", 150, 5000, 2, {{1000, 1.0, 3}, {2500, 1.5, 4}}, 15, 0.25},
        {"Devices", "Talkie", 450, 2800, 3, {{1500, 1.5, 8}}, 6, 0.35},
        {"Devices", "Tape Cartridge", 80, 8000, 1, {{120, 1.2, 3}, {5000, 1.0, -3}}, 10, 0.15},
        {"Devices", "Television", 200, 7000, 2, {{400, 2.5, 4}, {3000, 1.5, 5}}, 25, 0.3},
        {"Devices", "Toy", 500, 4000, 2, {{900, 3.0, 9}, {2200, 3.0, 6}}, 12, 0.45},
        {"Devices", "Tube Radio", 100, 4500, 2, {{250, 1.5, 4}, {1200, 1.2, 3}}, 35, 0.3},
        {"Devices", "VHS", 60, 11000, 1, {{8000, 0.8, -4}}, 5, 0.1},
        {"Devices", "Vintage Phone", 300, 3000, 3, {{1000, 2.0, 6}, {2000, 2.0, 4}}, 10, 0.3},
        {"Devices", "Vinyl", 40, 12000, 1, {{80, 1.0, 2}, {9000, 0.7, -3}}, 8, 0.1},
        {"Devices", "Walkman", 60, 14000, 1, {{100, 1.0, 3}, {8000, 0.8, -3}}, 6, 0.12},
        {"Microphones", "German 201", 40, 15000, 1, {{5000, 1.2, 4}}, 4, 0.1},
        {"Microphones", "Japanese 37", 40, 16000, 1, {{3000, 1.0, 3}}, 4, 0.08},
        {"Microphones", "Low Dynamic", 60, 9000, 1, {{150, 0.9, 5}, {4000, 1.0, -2}}, 5, 0.1},
        {"Microphones", "Melody V", 30, 10000, 1, {{4000, 0.8, -4}, {200, 1.0, 2}}, 6, 0.08},
        {"Microphones", "Old Mic", 150, 6000, 2, {{2000, 1.5, 5}}, 8, 0.2},
        {"Microphones", "Studio Mic", 20, 20000, 1, {{12000, 0.8, 2}}, 3, 0.05},
        {"Microphones", "Technical 8", 80, 12000, 1, {{6000, 1.4, 5}}, 4, 0.08},
        {"Microphones", "US 70s", 50, 13000, 1, {{4000, 1.0, 3}, {200, 1.0, 2}}, 5, 0.1},
        {"Speakers", "Car AM", 400, 3500, 2, {{1500, 1.2, 6}}, 20, 0.3},
        {"Speakers", "Champion Amp", 80, 5000, 2, {{120, 2.0, 3}, {2500, 1.5, 5}}, 40, 0.25},
        {"Speakers", "Home HiFi", 35, 18000, 1, {{60, 1.0, 1.5}}, 30, 0.1},
        {"Speakers", "Speaker L", 45, 16000, 1, {{90, 1.2, 3}}, 35, 0.15},
        {"Speakers", "Speaker M", 70, 14000, 1, {{150, 1.2, 2}, {3000, 1.0, 2}}, 30, 0.15},
        {"Speakers", "Speaker S", 150, 12000, 2, {{250, 1.5, 4}}, 25, 0.2},
        {"Speakers", "Speaker XS", 300, 9000, 2, {{600, 2.0, 6}}, 20, 0.25},
        {"Speakers", "SuperBass Amp", 30, 3000, 2, {{60, 1.5, 8}}, 60, 0.2},
        {"Speakers", "Western Amp", 70, 6000, 2, {{110, 1.8, 4}, {1800, 1.5, 4}}, 45, 0.25},
    };
}

// Writes exactly four bytes without a terminator, so the tag must have four characters; this is
// why "fmt " carries a space.
void put(juce::MemoryOutputStream& out, const char* fourCC)
{
    out.write(fourCC, 4);
}

} // namespace

// Builds a PCM WAV in memory from samples already interleaved by channel. The JUCE stream writes
// integers low byte first, as RIFF requires.
juce::MemoryBlock encodeWav(const std::vector<float>& interleaved, int channels, int sampleRate, int bits)
{
    const int bytesPerSample = bits / 8;
    const auto dataBytes =
        static_cast<std::uint32_t>(interleaved.size() * static_cast<std::size_t>(bytesPerSample));
    juce::MemoryOutputStream out;
    put(out, "RIFF");
    // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
    // the data header make 36. A 3 s stereo loop at 16 bits has 529200 data bytes, so 529236 is
    // written.
    out.writeInt(static_cast<int>(36 + dataBytes));
    put(out, "WAVE");
    put(out, "fmt ");
    out.writeInt(16);
    out.writeShort(1); // PCM
    out.writeShort(static_cast<short>(channels));
    out.writeInt(sampleRate);
    out.writeInt(sampleRate * channels * bytesPerSample);
    out.writeShort(static_cast<short>(channels * bytesPerSample));
    out.writeShort(static_cast<short>(bits));
    put(out, "data");
    out.writeInt(static_cast<int>(dataBytes));
    const double full = bits == 24 ? 8388607.0 : 32767.0;
    for (float v : interleaved)
    {
        // Clamping comes before scaling, so an overshoot saturates instead of wrapping round. The
        // scale is symmetric: -1.0 becomes -32767 at 16 bits, not -32768.
        const auto q =
            static_cast<std::int32_t>(std::lround(std::clamp(static_cast<double>(v), -1.0, 1.0) * full));
        // The unsigned copy keeps the two's complement bits, which are then written low byte
        // first: -32767 goes out as 01 80.
        const auto u = static_cast<std::uint32_t>(q);
        for (int b = 0; b < bytesPerSample; ++b)
            out.writeByte(static_cast<char>((u >> (8 * b)) & 0xff));
    }
    return out.getMemoryBlock();
}

// Renders every texture row at 16 bits. The entries are built on each call, so callers should keep
// the result rather than ask again.
std::vector<SoundFile> textureLibrary()
{
    std::vector<SoundFile> files;
    for (const Texture& t : textures())
        files.push_back({std::string("resource/noise/") + t.category + "/" + t.name + ".wav",
                         encodeWav(renderTexture(t), t.channels, rate, 16)});
    return files;
}

std::vector<SoundFile> impulseResponseLibrary()
{
    std::vector<SoundFile> files;
    // Responses are written as one channel at 24 bits, which keeps more of the quiet end of the
    // decay than 16 bits would.
    for (const Response& r : responses())
        files.push_back({std::string("resource/fir/") + r.category + "/" + r.name + ".wav",
                         encodeWav(renderResponse(r), 1, rate, 24)});
    return files;
}

} // namespace zeq::assets
