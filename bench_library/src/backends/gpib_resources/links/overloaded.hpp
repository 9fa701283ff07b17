// For std::visit over a closed set of alternatives: one lambda for each,
// so that a set lacking one does not compile.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_OVERLOADED_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_OVERLOADED_HPP

namespace benchrig::gpib_resources {

template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace benchrig::gpib_resources

#endif
