#pragma once

#include <Eigen/Core>
#include <Eigen/LU>

#include <cmath>
#include <cstddef>
#include <span>

namespace zeq
{

// One entry of a circuit's skew-symmetric interconnection matrix above its diagonal: S[row][column]
// = sign and S[column][row] = -sign.
struct InterconnectionEntry
{
    int row;
    int column;
    int sign;
};

// A circuit written in port-Hamiltonian form over its elements in this order: NX storages with
// state x (effort Q x), two voltage inputs u, four nonlinear ports (unknown w, output z = f(w))
// and NL linear elements (z = Z w):
//
//   [x' ; y ; w_n ; w_l] = S [Q (x + dx/2) ; u ; z_n ; z_l],   x' = fs dx.
//
// reduce() eliminates everything linear once, leaving dx = D v and w_n = K v with
// v = [x ; u ; z_n]; solve() finds w_n per sample by a damped Newton iteration and steps x.
// Storage is unaligned so that records holding a circuit can live anywhere (arena vectors).
// Unaligned storage of a fixed-size matrix (a one-row matrix stored row by row, as Eigen asks).
template <int R, int C>
using UnalignedMatrix =
    Eigen::Matrix<double, R, C, Eigen::DontAlign | ((R == 1 && C != 1) ? Eigen::RowMajor : Eigen::ColMajor)>;

template <int NX, int NL> class PortHamiltonianCircuit
{
public:
    static constexpr int elements = NX + 6 + NL;
    static constexpr int columns = NX + 6; // of K and D: x, u, z_n
    static constexpr double convergence = 1e-6;
    // The largest double whose square root is at most convergence.
    static constexpr double convergenceSquared = 1e-12;
    // Below this |det J| the iteration keeps its unknowns instead of stepping through a
    // near-singular Jacobian.
    static constexpr double singularBound = 1e-12;

    using Interconnection = Eigen::Matrix<double, elements, elements>;
    using LinearLaw = Eigen::Matrix<double, NL, NL>;
    using Storages = Eigen::Matrix<double, NX, 1>;
    using Vec4 = Eigen::Matrix<double, 4, 1>;
    using Mat4 = Eigen::Matrix<double, 4, 4>;
    using Inputs = Eigen::Matrix<double, 2, 1>;

    UnalignedMatrix<4, columns> K = Eigen::Matrix<double, 4, columns>::Zero();
    UnalignedMatrix<NX, columns> D = Eigen::Matrix<double, NX, columns>::Zero();
    UnalignedMatrix<NX, 1> x = Storages::Zero();
    UnalignedMatrix<NX, 1> dx = Storages::Zero();
    UnalignedMatrix<4, 1> w = Vec4::Zero();
    UnalignedMatrix<4, 1> step = Vec4::Zero();
    UnalignedMatrix<columns, 1> v = Eigen::Matrix<double, columns, 1>::Zero();
    int iterations = 0; // of the last solve

    static Interconnection interconnection(std::span<const InterconnectionEntry> entries) noexcept
    {
        Interconnection s = Interconnection::Zero();
        for (const InterconnectionEntry& e : entries)
        {
            s(e.row, e.column) = e.sign;
            s(e.column, e.row) = -e.sign;
        }
        return s;
    }

    // K and D for the element values; q holds 1/C of each storage. x and w are kept.
    void reduce(const Interconnection& s, const LinearLaw& z, const Storages& q, double fs) noexcept
    {
        constexpr int ox = 0, ou = NX, on = NX + 2, ol = NX + 6;
        // Linear rows: w_l = M (S_lx dH + S_lu u + S_ln z_n), M = (I - S_ll Z)^-1.
        const LinearLaw sll = s.template block<NL, NL>(ol, ol);
        const Eigen::PartialPivLU<LinearLaw> linear(LinearLaw::Identity() - sll * z);
        const LinearLaw zm = z * linear.inverse(); // z_l = Z M (...)
        const Eigen::Matrix<double, NL, columns> sl = s.template block<NL, columns>(ol, 0);
        // Every other row, with z_l substituted: (x' ; w_n) = [Sx ; Sn] [dH ; u ; z_n] + ... .
        const Eigen::Matrix<double, NX, columns> fx =
            s.template block<NX, columns>(ox, 0) + s.template block<NX, NL>(ox, ol) * zm * sl;
        const Eigen::Matrix<double, 4, columns> fn =
            s.template block<4, columns>(on, 0) + s.template block<4, NL>(on, ol) * zm * sl;
        (void)ou;

        // Storage rows: fs dx = A Q (x + dx/2) + B u + C z_n.
        const Eigen::Matrix<double, NX, NX> aq = fx.template leftCols<NX>() * q.asDiagonal();
        const Eigen::Matrix<double, NX, NX> n = fs * Eigen::Matrix<double, NX, NX>::Identity() - 0.5 * aq;
        const Eigen::PartialPivLU<Eigen::Matrix<double, NX, NX>> storage(n);
        Eigen::Matrix<double, NX, columns> rhs = fx;
        rhs.template leftCols<NX>() = aq;
        D = storage.inverse() * rhs;

        // Port rows: w_n = E Q (x + D v / 2) + F u + G z_n.
        const Eigen::Matrix<double, 4, NX> eq = fn.template leftCols<NX>() * q.asDiagonal();
        Eigen::Matrix<double, 4, columns> k = fn;
        k.template leftCols<NX>() = eq;
        k += 0.5 * eq * Eigen::Matrix<double, NX, columns>(D);
        K = k;
    }

    // Moves x and w to the rest point for the constant inputs u, where no storage changes any more
    // (the step's fixed point, the same at every rate): Newton on the storages' efforts Q x (q holds
    // 1/C of each) and the port unknowns together, with the port law as solve() takes it. False,
    // x and w unchanged, when it does not converge.
    template <class Law> bool settle(const Inputs& u, const Storages& q, Law&& law) noexcept
    {
        using Vec = Eigen::Matrix<double, NX + 4, 1>;
        using Mat = Eigen::Matrix<double, NX + 4, NX + 4>;
        const Storages c = q.cwiseInverse();
        Vec y;
        y << Storages(x).cwiseProduct(q), Vec4(w);
        bool converged = false;
        for (int n = 0; n < 200 && !converged; ++n)
        {
            const Storages xs = y.template head<NX>().cwiseProduct(c);
            const Vec4 ws = y.template tail<4>();
            Vec4 z;
            Mat4 p = Mat4::Zero();
            law(ws, z, p, true);
            Eigen::Matrix<double, columns, 1> values;
            values << xs, u, z;
            // No change of any storage, and the ports' equations.
            Vec f;
            f << (Eigen::Matrix<double, NX, columns>(D) * values).cwiseProduct(q),
                ws - Eigen::Matrix<double, 4, columns>(K) * values;
            Mat j;
            j.template topLeftCorner<NX, NX>() =
                q.asDiagonal() * Eigen::Matrix<double, NX, NX>(D.template leftCols<NX>()) * c.asDiagonal();
            j.template topRightCorner<NX, 4>() = q.asDiagonal() * Eigen::Matrix<double, NX, 4>(D.template rightCols<4>()) * p;
            j.template bottomLeftCorner<4, NX>() = -Eigen::Matrix<double, 4, NX>(K.template leftCols<NX>()) * c.asDiagonal();
            j.template bottomRightCorner<4, 4>() = Mat4::Identity() - Mat4(K.template rightCols<4>()) * p;
            Vec s = j.fullPivLu().solve(f);
            if (!s.allFinite())
                return false;
            // At most a volt per step: the port laws are steep.
            const double largest = s.cwiseAbs().maxCoeff();
            if (largest > 1.0)
                s /= largest;
            y -= s;
            converged = largest < 1e-10 * std::max(1.0, y.cwiseAbs().maxCoeff());
        }
        if (!converged || !y.allFinite())
            return false;
        x = y.template head<NX>().cwiseProduct(c);
        w = y.template tail<4>();
        dx.setZero();
        step.setZero();
        return true;
    }

    // One sample: law(w, z, P, withPartials) evaluates the ports' outputs z at w and, when asked,
    // their derivatives P by w. At most maxIterations steps of a tenth of the Newton step each;
    // freshJacobian re-evaluates J at every iterate (else once, at the starting guess);
    // measureFullStep tests the undamped step against the convergence bound (else the damped
    // one). Then the state update from the last residual's v.
    template <class Law>
    void solve(const Inputs& u, Law&& law, int maxIterations, bool freshJacobian,
               bool measureFullStep) noexcept
    {
        const Mat4 kz = K.template rightCols<4>();
        // K v summed column by column: the x and u columns do not change within the sample, so
        // their partial sum is taken once and each iteration adds only the port columns to it.
        Vec4 fixedPart = K.col(0) * x(0);
        for (int c = 1; c < NX; ++c)
            fixedPart += K.col(c) * x(c);
        fixedPart += K.col(NX) * u(0);
        fixedPart += K.col(NX + 1) * u(1);
        Vec4 unknowns = w;
        Vec4 z;
        Mat4 p = Mat4::Zero();
        Mat4 inverse = Mat4::Identity();
        bool invertible = false;
        bool haveJacobian = false;
        Vec4 last(1.0, 0.0, 0.0, 0.0);
        Eigen::Matrix<double, columns, 1> values;
        int n = 0;
        while (last.norm() > convergence && n < maxIterations)
        {
            const bool partials = freshJacobian || !haveJacobian;
            law(unknowns, z, p, partials);
            Vec4 kv = fixedPart;
            for (int c = 0; c < 4; ++c)
                kv += kz.col(c) * z(c);
            const Vec4 residual = unknowns - kv;
            if (partials)
            {
                // J = I - Kz P column by column, leaving out the terms of P's zero entries (most
                // of them: each port's law depends on few unknowns). A left-out term adds a zero,
                // so the sums keep their bits.
                Mat4 j = Mat4::Identity();
                for (int c = 0; c < 4; ++c)
                {
                    Vec4 sum = Vec4::Zero();
                    bool started = false;
                    for (int r = 0; r < 4; ++r)
                    {
                        const double entry = p(r, c);
                        if (entry == 0.0)
                            continue;
                        sum = started ? Vec4(sum + kz.col(r) * entry) : Vec4(kz.col(r) * entry);
                        started = true;
                    }
                    j.col(c) -= sum;
                }
                double det = 0.0;
                j.computeInverseAndDetWithCheck(inverse, det, invertible, singularBound);
                invertible = invertible && std::isfinite(det) && inverse.allFinite();
                haveJacobian = true;
            }
            ++n;
            const Vec4 s = inverse * residual;
            if (!invertible || !s.allFinite())
            {
                last.setZero(); // keep the unknowns of this iteration
                break;
            }
            unknowns -= 0.1 * s;
            last = measureFullStep ? s : Vec4(0.1 * s);
        }
        iterations = n;
        if (n == 0)
            law(unknowns, z, p, false);
        values << Storages(x), u, z;
        w = unknowns;
        step = last;
        v = values;
        const Storages change = D * values;
        if (change.allFinite())
        {
            dx = change;
            x += change;
        }
        else
        {
            dx.setZero();
        }
    }
};

} // namespace zeq
