// Cabinets, microphone placement, image sources and the paths from the rotors of the larger rotary
// model to its microphones. Computed in double precision.
#include "engine/effects/modulation/Rotary2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zeq
{

namespace
{

// Works in two coordinate scales: rotor positions start as fractions of half the box and become
// metres inside computeMicReflections, while microphones are already in metres with the origin at
// the box centre and the open front towards negative z. placeMicrophones must run first, because
// delayCompensation and the two compute methods read the positions it stores. Those two methods
// pass the source, centre and box of the horn or drum to computeMicReflections, which walks a
// cached list of mirror images and writes one delay and gain per path. The placement conversions
// go through polar form in both directions.
constexpr double pi = 3.141592653589793;
constexpr double speedOfSound = 340.0;
constexpr double nearestMic = 0.1; // the range of "MicDistance"
constexpr double farthestMic = 2.0;
// Rotor centre in units of half the box, so 0.348 lies 0.348 of the way from the middle to the
// side wall.
constexpr double rotorCentreX = 0.348;
constexpr double rotorCentreY = 1.0 / 3.0;
constexpr double drumBoxHeight = 0.3;

const Rotary2Cabinet cabinet122{{"122", 0.655, 1.0414, 0.465, 0.175}, 0.142};
const Rotary2Cabinet cabinet145{{"145", 0.7112, 0.8382, 0.5334, 0.175}, 0.142};
const Rotary2Cabinet cabinet30{{"30", 0.66, 1.52, 0.506, 0.175}, 0.142};
const Rotary2Cabinet cabinet722{{"722", 0.7874, 1.0668, 0.5334, 0.175}, 0.142};
const Rotary2Cabinet cabinet760{{"760", 0.7112, 1.0922, 0.5842, 0.175}, 0.142};
const Rotary2Cabinet cabinet950{{"950", 0.9144, 1.7272, 0.5842, 0.175}, 0.142};
const Rotary2Cabinet cabinet16{{"16", 0.5334, 0.7366, 0.3556, 0.175}, 0.142};

// The position here is the index that State::cabinet selects, so reordering changes which cabinet
// a given index means. The array copies the records above and must stay defined after them.
const std::array<Rotary2Cabinet, rotary2CabinetCount> cabinets{cabinet122, cabinet145, cabinet30, cabinet722,
                                                              cabinet760,  cabinet950, cabinet16};

// Horn directivity coefficients by microphone distance.
constexpr double directivityDistances[4] = {0.1, 0.5, 1.0, 2.0};
// Each row sums to 1 within rounding, which makes the on-axis gain 1, since every Chebyshev
// polynomial is 1 at k = 1. The entries must stay positive, because the interpolation takes powers
// of their ratios.
constexpr double directivityRows[4][6] = {
    {0.372095871171, 0.191532941563, 0.165766359404, 0.105304359477, 0.0751426604964, 0.090157807888},
    {0.570181785749, 0.12340453883, 0.109951669889, 0.0533562045875, 0.0798774686519, 0.063228332292},
    {0.615474136871, 0.111645765949, 0.110752011672, 0.0463069095304, 0.0745786628663, 0.0412425131118},
    {0.677489733705, 0.107903494372, 0.0847600971995, 0.0216718061533, 0.0780406391952, 0.0301342293742}};

constexpr double lengthSeries[11] = {0.929698, -0.017375, 0.012602, 0.019914, 0.005217, 0.01586,
                                     0.004065, -0.002939, 0.002464, -0.008955, -0.001131};

// Decibels indexed by reflection order. Higher orders add more paths, and the lower level offsets
// their sum.
constexpr double hornLevels[4] = {1.0, -6.0, -11.0, -13.0};
constexpr double drumLevels[2] = {1.0, -2.0};

Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator+(const Vec3& a, const Vec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(double k, const Vec3& a)
{
    return {k * a.x, k * a.y, k * a.z};
}
double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(const Vec3& a)
{
    return std::sqrt(dot(a, a));
}

// Chebyshev polynomials T0..T(n-1) at k.
template <int N> void chebyshev(double k, double (&t)[N])
{
    t[0] = 1.0;
    if (N > 1)
        t[1] = k;
    // Each term needs the two before it. For k = 0.5 the values run 1, 0.5, -0.5, -1.
    for (int i = 2; i < N; ++i)
        t[i] = 2.0 * k * t[i - 1] - t[i - 2];
}

// Each reflection flips the coordinate, so only odd indices change its sign. The absolute value is
// needed because -1 % 2 is -1 in C++.
double mirrored(int index, double value)
{
    return (std::abs(index) % 2 == 1) ? -value : value;
}

} // namespace

const std::array<Rotary2Cabinet, rotary2CabinetCount>& rotary2Cabinets()
{
    return cabinets;
}

const std::vector<ImageTriple>& Rotary2::imageSources(int microphone, int order)
{
    static std::vector<ImageTriple> lists[4][2];
    // The first call fills all eight lists and later calls return references to them. Every list
    // holds at least the triple 0, 0, 0, so an empty first list means nothing has been built yet.
    if (lists[0][0].empty())
        for (int o = 0; o < 4; ++o)
            for (int m = 0; m < 2; ++m)
            {
                std::vector<ImageTriple>& list = lists[o][m];
                // Keeps triples with at most o reflections in total and none through the open
                // front, hence c >= 0. Orders 0 to 3 give 1, 6, 19 and 44 entries; the 6 and 44
                // are exactly the sizes of the drum and horn output arrays.
                for (int a = -o; a <= o; ++a)
                    for (int b = -o; b <= o; ++b)
                        for (int c = -o; c <= o; ++c)
                            if (std::abs(a) + std::abs(b) + std::abs(c) <= o && c >= 0)
                                list.push_back({a, b, c});
                // Puts the direct path 0, 0, 0 first, which computeMicReflections relies on for
                // its reference distance. The stable sort keeps the generated order among equal
                // reflection counts.
                std::stable_sort(list.begin(), list.end(), [](const ImageTriple& x, const ImageTriple& y) {
                    return std::abs(x.a) + std::abs(x.b) + std::abs(x.c) < std::abs(y.a) + std::abs(y.b) + std::abs(y.c);
                });
            }
    return lists[std::clamp(order, 0, 3)][std::clamp(microphone, 0, 1)];
}

double Rotary2::directivityCoefficients(double x, DirectivityRecord& record)
{
    // Written as a negated comparison so that NaN also takes the nearest row instead of reaching
    // the interpolation.
    if (!(x >= directivityDistances[0]))
        std::copy(std::begin(directivityRows[0]), std::end(directivityRows[0]), record.coefficients);
    else if (x >= directivityDistances[3])
        std::copy(std::begin(directivityRows[3]), std::end(directivityRows[3]), record.coefficients);
    else
    {
        int k = 0;
        while (k < 2 && directivityDistances[k + 1] <= x)
            ++k;
        // Interpolates geometrically between neighbouring rows. At x = 0.75, k is 1 and t is 0.5,
        // so the first coefficient is the square root of 0.5702 * 0.6155, about 0.592.
        const double t = (x - directivityDistances[k]) / (directivityDistances[k + 1] - directivityDistances[k]);
        for (int i = 0; i < 6; ++i)
            record.coefficients[i] =
                directivityRows[k][i] * std::pow(directivityRows[k + 1][i] / directivityRows[k][i], t);
    }
    return record.coefficients[5];
}

// k is the cosine of the angle between the rotor's direction and the path, from -1 behind to 1 on
// axis. Each fixed pattern reaches 1 on axis, and some go negative behind, which inverts the
// signal: pattern 8 gives -0.5 at k = -1.
double Rotary2::directivityGain(const DirectivityRecord& record, double k)
{
    switch (record.pattern)
    {
    case 0:
    {
        double t[6];
        chebyshev(k, t);
        double g = 0.0;
        for (int i = 0; i < 6; ++i)
            g += record.coefficients[i] * t[i];
        return g;
    }
    case 1:
        return 1.0;
    case 2:
        return (1.0 + k) * 0.5;
    case 3:
        return static_cast<float>(0.44999999925494194 * k + 0.55000000074505806);
    case 4:
        return k;
    case 5:
        return 0.5652173913043479 * k + 0.4347826086956522;
    case 6:
    {
        // Clamping before squaring keeps the rear half flat at 1/3; otherwise the square would
        // rise again behind the rotor.
        const double p = std::max(k, 0.0);
        return 2.0 / 3.0 * p * p + 1.0 / 3.0;
    }
    case 7:
        return 2.0 / 3.0 * k + 1.0 / 3.0;
    case 8:
        return 0.75 * k + 0.25;
    default:
        return 1.0;
    }
}

// Factor on the rotor's effective length by angle, about 0.96 on axis. It is blended in by the
// length modulation amount in computeMicReflections.
double Rotary2::hornLengthModulation(double k)
{
    double t[11];
    chebyshev(k, t);
    double m = 0.0;
    for (int i = 0; i < 11; ++i)
        m += lengthSeries[i] * t[i];
    return m;
}

// Fills out with one entry per image and returns the count; out needs room for 44 entries for the
// horn or 6 for the drum. s and centre are in half-box units, mic and box in metres, delta in
// samples.
int Rotary2::computeMicReflections(const Vec3& s, const Vec3& mic, const Vec3& centre, int microphone,
                                   const Vec3& box, double fs, ReflectionPair* out, int order,
                                   const DirectivityRecord& record, double delta, double h, double p, bool drum,
                                   double c, double r)
{
    order = std::clamp(order, 0, drum ? 1 : 3);
    // r scales the decibels, so r = 0 gives unity level. A horn at order 3 with r = 1 gets -13 dB,
    // about 0.224.
    const double level = std::pow(10.0, (drum ? drumLevels[order] : hornLevels[order]) * r / 20.0);
    const std::vector<ImageTriple>& list = imageSources(microphone, order);
    const double hx = box.x / 2.0, hy = box.y / 2.0, hz = box.z / 2.0;
    double straight = 0.0;
    int i = 0;
    for (const ImageTriple& t : list)
    {
        // Unfolds the reflections into a straight line. With t.a = 1 and s.x = 0.348 the image
        // lies at 2 - 0.348 = 1.652 half widths, the mirror of the source in the wall at 1.
        const Vec3 image{hx * (2.0 * t.a + mirrored(t.a, s.x)), hy * (2.0 * t.b + mirrored(t.b, s.y)),
                         hz * (2.0 * t.c + mirrored(t.c, s.z))};
        const Vec3 imageCentre{hx * (2.0 * t.a + mirrored(t.a, centre.x)), hy * (2.0 * t.b + mirrored(t.b, centre.y)),
                               hz * (2.0 * t.c + mirrored(t.c, centre.z))};
        Vec3 q = mic;
        if (image.z != mic.z)
        {
            // Fraction of the way from microphone to image where the line crosses the front plane.
            // With mic.z = -3hz and image.z = hz it is 0.5. The test above avoids dividing by
            // zero.
            const double k = (-hz - mic.z) / (image.z - mic.z);
            q = mic + k * (image - mic);
        }
        // Sound can only leave through the opening, so a crossing outside it moves to the nearest
        // edge and the path bends there.
        const Vec3 exit{std::clamp(q.x, -hx, hx), std::clamp(q.y, -hy, hy), -hz};
        const Vec3 outward = image - imageCentre;
        const Vec3 towards = exit - imageCentre;
        const double d = dot(outward, towards);
        // A zero dot product covers zero-length vectors too, so 0 / 0 never arises.
        const double kappa = d == 0.0 ? 0.0 : d / (length(outward) * length(towards));
        const double g = directivityGain(record, kappa);
        Vec3 moved = image;
        if (h > 0.0)
        {
            const double a = drum ? 0.4347826086956522 - 0.5652173913043479 * kappa : hornLengthModulation(kappa);
            // Blends between the unchanged radius at h = 0 and the fully modulated one at h = 1.
            // For a horn with a = 0.96 and h = 0.5 the radius is scaled by 0.98.
            moved = imageCentre + (a * h + (1.0 - h)) * outward;
        }
        const Vec3 first = exit - mic;
        const Vec3 second = moved - exit;
        const double path = length(first) + length(second);
        // The direct image comes first in the list, so its straight distance is set before any
        // path is compared with it.
        if (i == 0)
            straight = length(moved - mic);
        // Limits the ratio to 1, so no path gains level from distance. A path twice as long gives
        // 0.5 at p = 1 and no loss at p = 0.
        const double spreading = std::pow(straight / std::max(path, straight), p);
        const double bendDot = dot(first, second);
        const double bend = bendDot == 0.0 ? 0.0 : bendDot / (length(first) * length(second));
        const int reflections = std::abs(t.a) + std::abs(t.b) + std::abs(t.c);
        // At 48000 Hz a 1 m path takes about 141.2 samples; a delta of 100 leaves 41.2. One delta
        // for all paths keeps their spacing, except where the delay is held at 0.
        out[i].delay = static_cast<float>(std::max(0.0, fs * path / c - delta));
        // The bend factor is 1 for a straight path and falls to 0.01 for one that doubles back.
        // pow(0, 0) is 1, so the direct path survives r = 0.
        out[i].gain = static_cast<float>(spreading * std::pow(r, reflections) * (0.495 * bend + 0.505) * g * level);
        ++i;
    }
    return i;
}

Rotary2::Polar Rotary2::placementToPolar(const Placement& p)
{
    auto distance = [](double d) { return std::clamp(std::max(d, nearestMic), nearestMic, farthestMic); };
    const double a = p.width * pi / 180.0;
    // Skew moves the pair within the angle its width leaves free. A width of 90 degrees gives 45
    // and 135 at skew 0, and 90 and 180 at skew 1.
    const double centre = pi / 2.0 + p.angleSkew * (pi - a) / 2.0;
    // Distance 1 with skew 0.25 gives 0.5 and 1.5 m. Larger skews hit the 0.1 to 2 m limits, and
    // the original placement can then no longer be recovered.
    return {distance(p.distance - farthestMic * p.distanceSkew), std::clamp(centre - a / 2.0, 0.0, pi),
            distance(p.distance + farthestMic * p.distanceSkew), std::clamp(centre + a / 2.0, 0.0, pi)};
}

Rotary2::Cartesian Rotary2::polarToCartesian(const Polar& p)
{
    // The depth floor keeps each microphone strictly in front, even at angles 0 and pi where the
    // sine vanishes.
    return {p.d0 * std::cos(p.theta0), std::max(p.d0 * std::sin(p.theta0), 1e-10), p.d1 * std::cos(p.theta1),
            std::max(p.d1 * std::sin(p.theta1), 1e-10)};
}

Rotary2::Cartesian Rotary2::placementToCartesian(const Placement& p)
{
    return polarToCartesian(placementToPolar(p));
}

Rotary2::Polar Rotary2::cartesianToPolar(const Cartesian& c)
{
    auto angle = [](double depth, double x) {
        double t = std::atan2(depth, x);
        // Points behind the front snap to the end on their own side: depth -0.1 at x = -1 becomes
        // pi, at x = 1 it becomes 0.
        if (t < -pi / 2.0)
            t = pi;
        else if (t < 0.0)
            t = 0.0;
        return std::clamp(t, 0.0, pi);
    };
    auto distance = [](double depth, double x) { return std::clamp(std::hypot(depth, x), nearestMic, farthestMic); };
    return {distance(c.depth0, c.x0), angle(c.depth0, c.x0), distance(c.depth1, c.x1), angle(c.depth1, c.x1)};
}

Rotary2::Placement Rotary2::polarToPlacement(const Polar& p)
{
    Placement out{};
    out.distance = std::clamp((p.d0 + p.d1) / 2.0, nearestMic, farthestMic);
    out.width = (p.theta1 - p.theta0) * 180.0 / pi;
    const double e = (pi - (p.theta1 - p.theta0)) / 2.0;
    // Inverts the centre formula of placementToPolar. Angles of 90 and 180 degrees leave e at 45
    // and give skew 1. At a full 180 degree width no free angle remains, so skew is 0 instead of a
    // division by zero.
    out.angleSkew = e > 0.0 ? std::clamp(((p.theta0 + p.theta1) / 2.0 - pi / 2.0) / e, -1.0, 1.0) : 0.0;
    out.distanceSkew = std::clamp((p.d1 - p.d0) / 2.0 / farthestMic, -1.0, 1.0);
    return out;
}

Rotary2::Placement Rotary2::cartesianToPlacement(const Cartesian& c)
{
    return polarToPlacement(cartesianToPolar(c));
}

const Rotary2Cabinet& Rotary2::State::cabinetRecord() const
{
    return cabinets[static_cast<std::size_t>(std::clamp(cabinet, 0, rotary2CabinetCount - 1))];
}

void Rotary2::State::placeMicrophones()
{
    const Polar polar = placementToPolar({micDistance, micWidth, angleSkew, distanceSkew});
    // The opening lies at -0.5 of the depth, so the microphones start a tenth of the depth beyond
    // it. This keeps the front plane between them and the rotor.
    const double front = -0.6 * cabinetRecord().depth;
    const double d[2] = {polar.d0, polar.d1};
    const double theta[2] = {polar.theta0, polar.theta1};
    for (int j = 0; j < 2; ++j)
    {
        microphones[j].x = std::clamp(d[j] * std::cos(theta[j]), -farthestMic, farthestMic);
        microphones[j].y = 0.0;
        microphones[j].z =
            std::clamp(front - std::max(d[j] * std::sin(theta[j]), 1e-10), front - farthestMic, front);
    }
}

double Rotary2::State::delayCompensation(int blockLength) const
{
    if (!delayCompensationOn)
        return 0.0;
    const double nearest = std::min({static_cast<double>(micDistance), length(microphones[0]), length(microphones[1])});
    // Travel time of the nearest distance in samples, less two blocks. At 48000 Hz, 1 m and 32
    // frames this is 141.2 - 64 = 77.2; with 128 frames it would be negative and becomes 0.
    const double delta = std::max(0.0, getSampleRate() * nearest / speedOfSound - 2.0 * blockLength);
    return static_cast<float>(delta);
}

int Rotary2::State::computeHornReflections(ReflectionPair (*pairs)[44], double delta) const
{
    const Rotary2Cabinet& cab = cabinetRecord();
    // Rotor radius in half depths, so multiplying by half the box depth later returns the z offset
    // to metres.
    const double k = 2.0 * cab.rotorRadius / cab.depth * radius;
    const Vec3 source{(hornDirection.x + rotorCentreX) * k, rotorCentreY, hornDirection.z * k};
    const Vec3 centre{rotorCentreX, rotorCentreY, 0.0};
    const Vec3 box{cab.width, cab.hornBoxHeight, cab.depth};
    int count = 0;
    // Both microphones use lists of equal length, so the returned count holds for both rows of
    // pairs.
    for (int m = 0; m < 2; ++m)
        count = std::max(count, computeMicReflections(source, microphones[m], centre, m, box, getSampleRate(), pairs[m],
                                                      order, hornRecord, delta, hornLengthMod, sphericalDamp, false,
                                                      speedOfSound, reflection));
    return count;
}

int Rotary2::State::computeDrumReflections(ReflectionPair (*pairs)[6], double delta) const
{
    const Rotary2Cabinet& cab = cabinetRecord();
    // The drum's source circle is 0.49 of the size the horn would have at the same radius setting.
    const double k = 2.0 * cab.rotorRadius / cab.depth * radius * 0.49;
    const Vec3 source{(drumDirection.x + rotorCentreX) * k, rotorCentreY, drumDirection.z * k};
    const Vec3 centre{rotorCentreX, rotorCentreY, 0.0};
    const Vec3 box{cab.width, drumBoxHeight, cab.depth};
    int count = 0;
    // Limiting the order to 1 keeps the result within the six entries per microphone. The drum
    // also reflects at 0.46 of the horn's strength, which scales its level in decibels as well.
    for (int m = 0; m < 2; ++m)
        count = std::max(count, computeMicReflections(source, microphones[m], centre, m, box, getSampleRate(), pairs[m],
                                                      std::min(order, 1), drumRecord, delta, hornLengthMod,
                                                      sphericalDamp, true, speedOfSound, 0.46 * reflection));
    return count;
}

} // namespace zeq
