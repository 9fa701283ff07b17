#include "bench/refusing_bench.hpp"

#include <memory>

namespace benchrig {

namespace {

constexpr const char* reason = "the bench file could not be loaded";

class RefusingGpibBus final : public GpibBus {
  public:
    GpibTransfer write(int, std::string_view) override { return refused(); }
    GpibTransfer read(int, std::size_t, int) override { return refused(); }

  private:
    static GpibTransfer refused() {
        GpibTransfer transfer;
        transfer.result = BENCHRIG_E_BAD_BENCH;
        return transfer;
    }
};

class RefusingJtagChain final : public JtagChain {
  public:
    JtagOutcome reset() override { return refused(); }
    JtagOutcome set_clock(int) override { return refused(); }
    JtagOutcome scan(ScanPath, std::string_view) override { return refused(); }
    JtagOutcome set_pin(unsigned int, int) override { return refused(); }
    JtagOutcome prepare_pin_read(unsigned int) override { return refused(); }
    JtagOutcome read_pin(unsigned int) override { return refused(); }

  private:
    static JtagOutcome refused() {
        return {.result = BENCHRIG_E_BAD_BENCH, .scan_out = reason, .log = {reason}};
    }
};

class RefusingParallelPort final : public ParallelPort {
  public:
    PortAccess read(unsigned int) override { return refused(); }
    PortAccess write(unsigned int, std::uint8_t) override { return refused(); }

  private:
    static PortAccess refused() { return {.result = BENCHRIG_E_BAD_BENCH, .refusal = reason}; }
};

}  // namespace

Bench refusing_bench() {
    Bench bench;
    bench.refuses = true;
    bench.gpib = std::make_unique<RefusingGpibBus>();
    bench.jtag = std::make_unique<RefusingJtagChain>();
    bench.parallel_port = std::make_unique<RefusingParallelPort>();
    return bench;
}

}  // namespace benchrig
