// A register between TDI and TDO: bit 0 leaves on TDO and TDI's bit enters
// at the far end. Shifting moves no bit but turns the register, so a bit
// costs the same however long the register is (a large device's boundary
// register is thousands of cells).
#ifndef BENCHRIG_BACKENDS_SIMULATION_SCAN_REGISTER_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SCAN_REGISTER_HPP

#include <cstddef>
#include <utility>

#include "backends/simulation/bit_text.hpp"

namespace benchrig::sim {

class ScanRegister {
  public:
    ScanRegister() = default;
    explicit ScanRegister(std::size_t length) : bits_(length) {}
    explicit ScanRegister(Bits bits) : bits_(std::move(bits)) {}

    std::size_t size() const { return bits_.size(); }
    // Bit 0, which TDO shows; the register must not be empty.
    bool front() const { return bits_[head_]; }
    // Shifts `in` into the far end and gives the bit that left bit 0.
    bool shift(bool in) {
        const bool out = bits_[head_];
        bits_[head_] = in;
        head_ = head_ + 1 == bits_.size() ? 0 : head_ + 1;
        return out;
    }
    // Bit `i`, 0 nearest TDO.
    bool operator[](std::size_t i) const { return bits_[at(i)]; }
    void set(std::size_t i, bool level) { bits_[at(i)] = level; }
    // Every bit, bit 0 first.
    Bits bits() const {
        Bits out(bits_.size());
        for (std::size_t i = 0; i < bits_.size(); ++i) out[i] = (*this)[i];
        return out;
    }

  private:
    std::size_t at(std::size_t i) const {
        const std::size_t turned = head_ + i;
        return turned < bits_.size() ? turned : turned - bits_.size();
    }

    Bits bits_;
    std::size_t head_ = 0;
};

}  // namespace benchrig::sim

#endif
