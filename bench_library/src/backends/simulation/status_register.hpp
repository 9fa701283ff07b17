// One SCPI status register set (STATus:OPERation, STATus:QUEStionable): a
// condition register that follows the instrument's state, transition
// filters that choose which changes of it are events, an event register
// that latches them until read, and an enable mask that lets events reach
// the summary bit in the status byte.
#ifndef BENCHRIG_BACKENDS_SIMULATION_STATUS_REGISTER_HPP
#define BENCHRIG_BACKENDS_SIMULATION_STATUS_REGISTER_HPP

namespace benchrig::sim {

class StatusRegister {
  public:
    // Bits 0 to 14; bit 15 is never used, so it always reads 0.
    static constexpr int used_bits = 0x7fff;

    int condition() const { return condition_; }
    int enable() const { return enable_; }
    int positive_transition() const { return positive_; }
    int negative_transition() const { return negative_; }

    // A condition bit that turns on is an event when the positive filter has
    // it, one that turns off when the negative filter has it.
    void set_condition(int bits, bool on) {
        const int next = on ? (condition_ | bits) : (condition_ & ~bits);
        const int rising = next & ~condition_;
        const int falling = condition_ & ~next;
        event_ |= ((rising & positive_) | (falling & negative_)) & used_bits;
        condition_ = next & used_bits;
    }

    // STAT:...[:EVENt]? reads the event register and clears it.
    int take_event() {
        const int event = event_;
        event_ = 0;
        return event;
    }

    void set_enable(int mask) { enable_ = mask & used_bits; }
    void set_positive_transition(int mask) { positive_ = mask & used_bits; }
    void set_negative_transition(int mask) { negative_ = mask & used_bits; }

    bool summary() const { return (event_ & enable_) != 0; }

    // *CLS clears the event register; masks and condition stay.
    void clear_event() { event_ = 0; }

    // STAT:PRES and power-on: nothing enabled, every rising condition an
    // event, no falling one. The event register is left alone.
    void preset() {
        enable_ = 0;
        positive_ = used_bits;
        negative_ = 0;
    }

  private:
    int condition_ = 0;
    int event_ = 0;
    int enable_ = 0;
    int positive_ = used_bits;
    int negative_ = 0;
};

}  // namespace benchrig::sim

#endif
