#include "assembly/unavailable_family.hpp"

#include <utility>

namespace benchrig {

namespace {

class UnavailableGpibBus final : public GpibBus {
  public:
    UnavailableGpibBus(int code, std::string reason) : code_(code), reason_(std::move(reason)) {}
    GpibTransfer write(int, std::string_view) override { return refused(); }
    GpibTransfer read(int, std::size_t, int) override { return refused(); }

  private:
    GpibTransfer refused() const {
        GpibTransfer transfer;
        transfer.result = code_;
        transfer.failure = reason_;
        return transfer;
    }
    int code_;
    std::string reason_;
};

class UnavailableJtagChain final : public JtagChain {
  public:
    UnavailableJtagChain(int code, std::string reason) : code_(code), reason_(std::move(reason)) {}
    JtagOutcome reset() override { return refused("reset"); }
    JtagOutcome set_clock(int) override { return refused("clock"); }
    JtagOutcome scan(ScanPath path, std::string_view) override {
        return refused(path == ScanPath::instruction ? "IR scan" : "DR scan");
    }
    JtagOutcome set_pin(unsigned int pin, int) override {
        return refused("set pin " + std::to_string(pin));
    }
    JtagOutcome prepare_pin_read(unsigned int pin) override {
        return refused("get pin " + std::to_string(pin));
    }
    JtagOutcome read_pin(unsigned int pin) override {
        return refused("get pin " + std::to_string(pin));
    }
    std::optional<std::vector<std::string>> probe(std::span<const ProbeScan>,
                                                  JtagOutcome& outcome) override {
        outcome = refused("chain detection");
        return std::nullopt;
    }

  private:
    JtagOutcome refused(const std::string& what) const {
        return {.result = code_, .scan_out = reason_, .log = {what + " refused: " + reason_}};
    }
    int code_;
    std::string reason_;
};

class UnavailableParallelPort final : public ParallelPort {
  public:
    UnavailableParallelPort(int code, std::string reason)
        : code_(code), reason_(std::move(reason)) {}
    PortAccess read(unsigned int) override { return refused(); }
    PortAccess write(unsigned int, std::uint8_t) override { return refused(); }

  private:
    PortAccess refused() const { return {.result = code_, .refusal = reason_}; }
    int code_;
    std::string reason_;
};

}  // namespace

std::unique_ptr<GpibBus> unavailable_gpib_bus(int code, std::string reason) {
    return std::make_unique<UnavailableGpibBus>(code, std::move(reason));
}

std::unique_ptr<JtagChain> unavailable_jtag_chain(int code, std::string reason) {
    return std::make_unique<UnavailableJtagChain>(code, std::move(reason));
}

std::unique_ptr<ParallelPort> unavailable_parallel_port(int code, std::string reason) {
    return std::make_unique<UnavailableParallelPort>(code, std::move(reason));
}

}  // namespace benchrig
