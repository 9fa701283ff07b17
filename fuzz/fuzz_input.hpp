// Takes a fuzz input apart into the values a target needs: small integers
// from its first bytes, then text. An input that runs short reads zeros, so
// every input is a valid call sequence.
#ifndef BENCHRIG_FUZZ_INPUT_HPP
#define BENCHRIG_FUZZ_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace benchrig::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    // Two bytes, low first, as a signed 16-bit value: negative lengths and
    // lengths past every limit are both in reach.
    int int16() {
        const unsigned low = byte();
        const unsigned high = byte();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }

    // The text up to the next `end` byte (which is dropped), or to the end.
    std::string_view text_until(char end) {
        const std::size_t at = rest_.find(end);
        const std::string_view text = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
        return text;
    }

    std::string_view rest() {
        const std::string_view text = rest_;
        rest_ = {};
        return text;
    }

  private:
    std::string_view rest_;
};

}  // namespace benchrig::fuzz

#endif
