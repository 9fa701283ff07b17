// The model's rules of each family, which hold whatever back end runs it:
// the back-end table's check (check_bench) runs them for every family the
// bench has, before the family's back end checks what is its own, so that
// no back end repeats a rule of the model and every one refuses the same
// bench with the same words.
#ifndef BENCHRIG_MODEL_BENCH_RULES_HPP
#define BENCHRIG_MODEL_BENCH_RULES_HPP

#include "model/bench_model.hpp"
#include "model/family.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// The faults of `family`'s part of `model`: the instruments' names and
// addresses (gpib_rules.hpp), the chain and its board (board_rules.hpp),
// the ports and what is plugged into them (port_rules.hpp); and, where the
// simulation joins the chain and the ports, the wires between them
// (port_line_wires.hpp) and the one TAP a cable reaches (family_wires.hpp).
void check_family(const BenchModel& model, Family family, ModelFaults& faults);

}  // namespace benchrig

#endif
