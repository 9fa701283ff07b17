// What a back end is: a row of the back-end table (assembly/backend_table),
// named for the family it runs, with the check of what the model asks of it
// and the build that puts it into its family's slot of a bench. How to add
// one, and what it must do in a forked child, is said in
// backend_authors.md beside this file.
#ifndef BENCHRIG_BENCH_BACKEND_HPP
#define BENCHRIG_BENCH_BACKEND_HPP

#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench.hpp"
#include "model/backend_settings.hpp"
#include "model/bench_model.hpp"
#include "model/family.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// A bench under construction. The rows of one bench build into it in the
// order of `families`. What the families of one back end share (the
// simulation's lock, and the wires between its board and its ports) is made
// by the first of them that asks for it and found there by the others; the
// assembly holds it without knowing what it is.
class BenchAssembly {
  public:
    explicit BenchAssembly(Bench& built) : bench(built) {}

    Bench& bench;

    // The bench's one `Parts`, which `make` gives (a std::shared_ptr<Parts>)
    // at the first call of any row.
    template <typename Parts, typename Make>
    std::shared_ptr<Parts> shared(Make&& make) {
        for (const Held& held : shared_) {
            if (held.kind == &kind_of<Parts>) return std::static_pointer_cast<Parts>(held.parts);
        }
        std::shared_ptr<Parts> parts = std::forward<Make>(make)();
        shared_.push_back({&kind_of<Parts>, parts});
        return parts;
    }

  private:
    // One address for each kind of parts, which tells them apart.
    template <typename Parts>
    static constexpr char kind_of = 0;

    struct Held {
        const void* kind;
        std::shared_ptr<void> parts;
    };
    std::vector<Held> shared_;
};

struct Backend {
    Family family;
    std::string_view name;
    std::string_view summary;  // one line, for benchrig-bench and diagnostics
    // The keys the back end takes beside `name` under `backends.<family>`.
    std::span<const SettingKey> settings;
    // Adds every fault the back end finds in what the model asks of it,
    // beyond the model's rules of its family, which check_bench runs first
    // (model/bench_rules.hpp): what of its family's part of the model it
    // cannot run, and its settings.
    void (*check)(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
    // Puts the back end into its family's slot of `assembly.bench`, from a
    // model that `check` found sound. Starts no engine and opens no device:
    // a back end does that at its first call, so that checking a bench file
    // touches no hardware.
    void (*build)(const BenchModel& model, const BackendSettings& settings,
                  BenchAssembly& assembly);
};

}  // namespace benchrig

#endif
