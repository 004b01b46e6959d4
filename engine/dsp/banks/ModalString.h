#pragma once

namespace zeq
{

// A stiff, damped, bowed string as up to 250 vibration modes. Each mode advances once per sample
// by the exact 2 x 2 transition of a damped oscillator; the bow couples in at its position with a
// friction force solved per sample from a hyperbolic friction law. The owner fills the settings,
// calls computeModes() when they change and runs renderSample() (or the steps it is made of) per
// output sample.
class ModalString
{
public:
    static constexpr int kMaxModes = 250;
    static constexpr double kStaticFriction = 0.8;

    // Settings
    double linearDensity = 0.0; // mu, mass per length
    double tension = 0.0;       // T
    double diameter = 0.0;      // d
    double tableValue = 0.0;    // a further value of the string table, not read here
    double youngsModulus = 0.0; // E
    float forceCoefficient = 0.0f;
    float forceState = 0.0f;
    float velocityCoefficient = 0.0f;
    float velocityState = 0.0f;
    double sampleRate = 0.0;
    double bowPosition = 0.0; // along the string, 0 .. 1
    double highDamping = 0.0; // exponent of the frequency-cubed loss term
    double airDamping = 0.0;  // exponent of the square-root loss term
    double decay = 1.0;       // scale of the constant and linear loss terms
    double frequency = 0.0;   // fundamental, Hz
    double diameterScale = 1.0;
    double bridgeGain = 0.0;
    double bowGain = 0.0;
    bool damped = false; // decay taken as 0.1
    double dynamicFriction = 0.0;

    // Stores the rate, sets both smoothers to 100 Hz and silences every mode.
    void prepare(double rate);
    // Recomputes every per-mode array, the admittance and the mode count.
    void computeModes();

    void freeEvolve();
    float bowVelocityFree() const;
    // The force the bow applies, for dv = bow velocity - free string velocity at the bow and the bow
    // force.
    float frictionForce(double dv, double bowForce) const;
    void applyForce(float force);
    float bowVelocity() const;
    float bridgeForce() const;

    // One output sample for the bow's target velocity and force: both smoothers, then
    // freeEvolve, frictionForce, applyForce, and bridgeGain Y bridgeForce + bowGain bowVelocity.
    float renderSample(float targetVelocity, float targetForce);

    int getModeCount() const { return modeCount; }
    double getAdmittance() const { return admittance; }

    // Per-mode data, index = mode - 1; entries at or beyond the mode count are not read.
    float a11[kMaxModes] = {}, a12[kMaxModes] = {}, a21[kMaxModes] = {}, a22[kMaxModes] = {};
    float b1[kMaxModes] = {}, b2[kMaxModes] = {};
    float dampingRatio[kMaxModes] = {}; // r = sigma / omega_d
    float u[kMaxModes] = {}, v[kMaxModes] = {};
    float uFree[kMaxModes] = {}, vFree[kMaxModes] = {};
    float bowShape[kMaxModes] = {};
    float bridgeShape[kMaxModes] = {};

private:
    double admittance = 0.0;
    int modeCount = 0;
};

} // namespace zeq
