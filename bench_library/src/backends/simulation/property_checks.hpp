// The checks of a simulated instrument's properties, each fault at the path
// of its value: limits, ranges and their resolutions, a number's format and
// step, choices and lists of choices, and the properties coupled to others.
#ifndef BENCHRIG_BACKENDS_SIMULATION_PROPERTY_CHECKS_HPP
#define BENCHRIG_BACKENDS_SIMULATION_PROPERTY_CHECKS_HPP

#include <cstddef>
#include <string>

#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig::sim {

// The most choices a choice_list has: one bit each of a 64-bit word.
inline constexpr std::size_t max_list_choices = 64;

// Every fault of the property `index` of `model`, at `path`
// ("instruments[0].properties[2]").
void check_property(const InstrumentModel& model, std::size_t index, const std::string& path,
                    ModelFaults& faults);

// The faults of a number format at `path`; `readings`: the instrument's
// number_format, which its readings are written in too.
void check_number_format(const InstrumentModel& model, const NumberFormat& format,
                         const std::string& path, bool readings, ModelFaults& faults);

// The most readings, comma-separated, that one read of the instrument's
// reply holds, written in its number format.
std::size_t most_samples(const InstrumentModel& model);

}  // namespace benchrig::sim

#endif
