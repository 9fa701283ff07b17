// The error queue and event status a bench model gives an instrument: its
// capacity and overflow entry, the errors and event bits it has at
// power-on, and what *RST and *CLS do to them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

const std::string memory_lost = "-314,\"Save/recall memory lost\"";
const std::string config_lost = "-315,\"Configuration memory lost\"";
const ErrorEntry memory_lost_entry{-314, "Save/recall memory lost"};
const ErrorEntry config_lost_entry{-315, "Configuration memory lost"};
const std::string undefined = "-113,\"Undefined header\"";
const std::string overflow = "-350,\"Queue overflow\"";

TEST(ErrorQueue, FollowsTheModelsCapacityAndPowerOnState) {
    struct Step {
        std::string message;
        std::vector<std::string> replies;
    };
    struct Case {
        const char* what;
        std::function<void(InstrumentModel&)> set_up;
        std::vector<Step> steps;
        std::vector<std::string> errors;  // the queue at the end, oldest first
    };
    const Case cases[] = {
        {"a full queue's newest entry becomes the overflow",
         [](InstrumentModel& m) { m.error_queue_capacity = 3; },
         {{"FOO;FOO;FOO;FOO;FOO", {}}},
         {undefined, undefined, overflow}},
        {"a queue of one holds only the overflow",
         [](InstrumentModel& m) { m.error_queue_capacity = 1; },
         {{"FOO;FOO", {}}},
         {overflow}},
        {"no overflow while there is room",
         [](InstrumentModel& m) { m.error_queue_capacity = 2; },
         {{"FOO;FOO", {}}},
         {undefined, undefined}},
        {"power-on errors in their order, then the new ones",
         [](InstrumentModel& m) {
             m.initial_errors = {memory_lost_entry, config_lost_entry};
         },
         {{"FOO", {}}},
         {memory_lost, config_lost, undefined}},
        {"power-on errors count against the capacity",
         [](InstrumentModel& m) {
             m.error_queue_capacity = 2;
             m.initial_errors = {memory_lost_entry};
         },
         {{"FOO;FOO", {}}},
         {memory_lost, overflow}},
        {"a doubled quote in a power-on error's text reads back doubled",
         [](InstrumentModel& m) {
             m.initial_errors = {{101, "Cell \"3\" open"}};
         },
         {},
         {"101,\"Cell \"\"3\"\" open\""}},
        {"power-on errors are counted",
         [](InstrumentModel& m) {
             m.initial_errors = {memory_lost_entry, config_lost_entry};
         },
         {{"SYST:ERR:COUN?", {"2"}}},
         {memory_lost, config_lost}},
        {"*RST keeps the queue",
         [](InstrumentModel& m) { m.initial_errors = {memory_lost_entry}; },
         {{"*RST", {}}},
         {memory_lost}},
        {"*CLS empties it",
         [](InstrumentModel& m) { m.initial_errors = {memory_lost_entry}; },
         {{"*CLS", {}}},
         {}},
        {"power-on event bits read once with *ESR?",
         [](InstrumentModel& m) { m.initial_event_status = 128; },
         {{"*ESR?", {"128"}}, {"*ESR?", {"0"}}},
         {}},
        {"power-on errors set no event bits of their own",
         [](InstrumentModel& m) {
             m.initial_errors = {memory_lost_entry};
             m.initial_event_status = 1;
         },
         {{"*ESR?", {"1"}}},
         {memory_lost}},
        {"*RST keeps the event bits",
         [](InstrumentModel& m) { m.initial_event_status = 128; },
         {{"*RST", {}}, {"*ESR?", {"128"}}},
         {}},
        {"*CLS clears them",
         [](InstrumentModel& m) { m.initial_event_status = 128; },
         {{"*CLS", {}}, {"*ESR?", {"0"}}},
         {}},
        {"enabled power-on bits set the status byte's ESB",
         [](InstrumentModel& m) { m.initial_event_status = 128; },
         {{"*STB?", {"0"}}, {"*ESE 128", {}}, {"*STB?", {"32"}}},
         {}},
        {"power-on errors set its error-queue bit",
         [](InstrumentModel& m) { m.initial_errors = {memory_lost_entry}; },
         {{"*STB?", {"4"}}},
         {memory_lost}},
    };
    for (const Case& c : cases) {
        BenchModel bench = default_bench();
        c.set_up(supply(bench));
        SimulatedGpibBus bus(bench);
        for (const Step& step : c.steps) {
            send(bus, supply_address, step.message);
            EXPECT_EQ(replies(bus, supply_address), step.replies) << c.what << ": " << step.message;
        }
        EXPECT_EQ(errors(bus, supply_address), c.errors) << c.what;
    }
}

}  // namespace
}  // namespace benchrig::sim::test
