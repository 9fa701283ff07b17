// A static object of the library that is never destroyed.
//
// A thread of the calling program may still be inside a library call while
// the process exits and destroys its static objects; every static object
// such a call can reach (the bench, the tables the simulation looks things
// up in) is held in a Lasting, so that the call finds it whole. What it
// holds is freed with the process.
#ifndef BENCHRIG_OS_LASTING_HPP
#define BENCHRIG_OS_LASTING_HPP

#include <utility>

namespace benchrig {

template <typename T>
class Lasting {
  public:
    // constexpr, so that a Lasting of a type with a constant constructor is
    // constant-initialised: there before any call, with no first-use guard.
    template <typename... Args>
    constexpr explicit Lasting(Args&&... args) : value_(std::forward<Args>(args)...) {}
    ~Lasting() {}  // leaves value_ alone on purpose
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& get() { return value_; }
    const T& get() const { return value_; }

  private:
    union {
        T value_;
    };
};

}  // namespace benchrig

#endif
