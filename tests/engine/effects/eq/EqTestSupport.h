#pragma once

#include "engine/effects/filters/FilterTestSupport.h"

#include "engine/elements/ElementXml.h"
#include "utils/vector/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace zeqtest
{

// The analytic designs the effects are checked against, in double precision, evaluated at
// z = e^(j 2 pi f / rate).
struct Section2
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    std::complex<double> at(double hz, double rate) const
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
        return (b0 + z1 * (b1 + z1 * b2)) / (1.0 + z1 * (a1 + z1 * a2));
    }
};

struct Section1
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;

    std::complex<double> at(double hz, double rate) const
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
        return (b0 + b1 * z1) / (1.0 + a1 * z1);
    }
};

// The cookbook shelves with s = 2 sqrt(A) sin(w0) and A = 10^(dB / 40).
inline Section2 lowShelf(double hz, double db, double rate)
{
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * M_PI * hz / rate, c = std::cos(w);
    const double s = 2.0 * std::sqrt(A) * std::sin(w);
    const double a0 = (A + 1) + (A - 1) * c + s;
    return {A * ((A + 1) - (A - 1) * c + s) / a0, 2 * A * ((A - 1) - (A + 1) * c) / a0,
            A * ((A + 1) - (A - 1) * c - s) / a0, -2 * ((A - 1) + (A + 1) * c) / a0, ((A + 1) + (A - 1) * c - s) / a0};
}

inline Section2 highShelf(double hz, double db, double rate)
{
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * M_PI * hz / rate, c = std::cos(w);
    const double s = 2.0 * std::sqrt(A) * std::sin(w);
    const double a0 = (A + 1) - (A - 1) * c + s;
    return {A * ((A + 1) + (A - 1) * c + s) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
            A * ((A + 1) + (A - 1) * c - s) / a0, 2 * ((A - 1) - (A + 1) * c) / a0, ((A + 1) - (A - 1) * c - s) / a0};
}

// The cookbook peak of quality factor q: alpha = sin(w0) / (2 q).
inline Section2 peak(double hz, double db, double q, double rate)
{
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * M_PI * hz / rate, c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1 + alpha / A;
    return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

// The first-order shelf of gain dc at DC and ny at Nyquist around the normalised frequency x.
inline Section1 firstOrderShelf(double x, double dc, double ny)
{
    const double d = dc / ny, e = std::tan(M_PI * x) / std::sqrt(d), f = 1.0 / (e + 1.0), h = e * d + 1.0;
    const double b0 = f * h * ny;
    return {b0, (e * d - 1.0) / h * b0, (e - 1.0) * f};
}

// The spectrum of an effect's impulse response on channel 0, the same impulse fed to every
// channel of the bus: points of a real FFT of 2^order, bin k at k rate / 2^order Hz.
class ImpulseSpectrum
{
public:
    ImpulseSpectrum(FilterUnderTest& t, int order) : points(std::size_t(1) << order)
    {
        const Channels out = t.rig.render(benchImpulse(t.rig.channelCount, static_cast<unsigned>(points)), {});
        response = out[0];
        std::unique_ptr<zeq::IppFft> fft = zeq::IppFft::create(order);
        spectrum.assign(points + 2, 0.0f);
        fft->forward(response.data(), spectrum.data());
        rate = t.rig.context.getSampleRate();
    }

    std::size_t binOf(double hz) const
    {
        return static_cast<std::size_t>(std::lround(hz / rate * static_cast<double>(points)));
    }
    double hzOf(std::size_t bin) const { return static_cast<double>(bin) * rate / static_cast<double>(points); }
    std::complex<double> at(std::size_t bin) const { return {spectrum[2 * bin], spectrum[2 * bin + 1]}; }
    std::size_t nyquist() const { return points / 2; }

    std::size_t points;
    double rate = 0.0;
    std::vector<float> response;
    std::vector<float> spectrum;
};

inline double db(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

} // namespace zeqtest

namespace zeqtest
{

// An element of the type read from a document: a root "ZEQ4" is a current document, any other
// root a legacy one.
inline std::unique_ptr<zeq::BasicProcessingElement> readDocument(const char* key, const std::string& text)
{
    std::unique_ptr<zeq::BasicProcessingElement> e = createEffect(key);
    if (!e)
        return e;
    zeq::XmlLoadContext load;
    EXPECT_TRUE(zeq::Element::loadFromXmlText(*e, std::vector<char>(text.begin(), text.end()), load)) << text;
    return e;
}

// The document an element writes.
inline std::string writeDocument(zeq::Element& e)
{
    zeq::XmlSaveContext save;
    std::vector<char> text;
    e.toXmlText(text, save);
    return std::string(text.begin(), text.end());
}

template <class State> State& sharedStateOf(zeq::BasicProcessingElement& e)
{
    return static_cast<State&>(*e.getProcessingSharedState());
}

template <class State> State& prototypeStateOf(zeq::BasicProcessingElement& e)
{
    return static_cast<State&>(*e.getPrototypeState());
}

} // namespace zeqtest
