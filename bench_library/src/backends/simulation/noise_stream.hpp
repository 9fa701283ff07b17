// The noise a bench model puts on a signal or an input: Gaussian, from a
// pseudo-random stream of its own, so that a run that reads the bench in
// the same order gets the same readings.
#ifndef BENCHRIG_BACKENDS_SIMULATION_NOISE_STREAM_HPP
#define BENCHRIG_BACKENDS_SIMULATION_NOISE_STREAM_HPP

#include <cstdint>
#include <string_view>

#include "model/bench_model.hpp"

namespace benchrig::sim {

class NoiseStream {
  public:
    // The stream starts from the model's seed and the terminal's name
    // ("supply.output_voltage"), so terminals that share a seed still draw
    // apart, while the same file always starts the same streams.
    NoiseStream(const NoiseModel& model, std::string_view terminal);

    // `exact` with one draw of the noise added; each call moves the stream on.
    double apply(double exact);

  private:
    std::uint64_t next();
    double uniform();  // in (0, 1)

    double sigma_;
    bool percent_;
    std::uint64_t state_;
};

}  // namespace benchrig::sim

#endif
