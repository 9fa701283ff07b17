#include "backends/simulation/noise_stream.hpp"

#include <cmath>
#include <numbers>

namespace benchrig::sim {

namespace {

// FNV-1a over the terminal's name, folded into the seed: a fixed function,
// so the streams do not depend on the standard library's hashing.
std::uint64_t mixed(long long seed, std::string_view terminal) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : terminal) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash ^ static_cast<std::uint64_t>(seed);
}

}  // namespace

NoiseStream::NoiseStream(const NoiseModel& model, std::string_view terminal)
    : sigma_(model.sigma_percent ? *model.sigma_percent : model.sigma.value_or(0.0)),
      percent_(model.sigma_percent.has_value()),
      state_(mixed(model.seed, terminal)) {}

// SplitMix64: its output is fixed by its few lines, where the standard
// library's distributions may differ from one implementation to another.
std::uint64_t NoiseStream::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

double NoiseStream::uniform() {
    // 53 random bits, offset by half a step so neither 0 nor 1 comes out.
    return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53;
}

double NoiseStream::apply(double exact) {
    // Box-Muller: two uniform draws make one standard normal one.
    const double radius = std::sqrt(-2.0 * std::log(uniform()));
    const double normal = radius * std::cos(2.0 * std::numbers::pi * uniform());
    const double sigma = percent_ ? std::fabs(exact) * sigma_ / 100.0 : sigma_;
    return exact + sigma * normal;
}

}  // namespace benchrig::sim
