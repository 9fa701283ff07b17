// What a kind of GPIB interface is: a way the back end reaches the bus of a
// board, which the instruments GPIB[board]::primary[::secondary]::INSTR are
// on. The back end's `interfaces` name the boards of a bench, each an
// entry that a kind reads; interface_table.hpp lists the kinds once, and
// the GPIB resources' transport row made from the list sends each
// instrument through the kind of its board's interface. A kind is a struct
// of static members in its transport's folder (prologix/, linux_gpib/):
//
//   struct LinuxGpibInterfaces {
//       using Interface = LinuxGpibBoardResource;   // what its entries give
//       static constexpr std::string_view kind = "linux-gpib";  // an entry's `kind`
//       // The keywords of its resources: an entry without a `kind` is read
//       // by the first kind that has its resource's keyword.
//       static constexpr std::array<std::string_view, 1> keywords{"GPIB"};
//       static constexpr std::string_view form = "GPIB[board]::INTFC";
//       static constexpr std::string_view what = "linux-gpib boards";  // for the summary
//       static constexpr std::string_view one = "a linux-gpib board";  // for messages
//       // The keys of an entry it takes beside `resource` and `kind`.
//       static constexpr std::array<SettingKey, 3> keys{...};
//       static Parsed<Interface> parse(const SettingEntry& entry, std::string_view resource);
//       static int board_of(const Interface& interface);
//       // Where the interface is, as one text two interfaces must not share.
//       static std::string place_of(const Interface& interface);
//       static void make_link(const GpibResource& resource, const Interface& interface,
//                             BoardUse& use, const LinkSetup& setup, Route& route);
//   };
//
// parse: the interface `resource` (the entry's) names with the entry's
// other keys, or why it is none (its resource, or a key).
// make_link: puts the link to the instrument at `resource` into `route`
// (whose lock is the board's already, one for all its instruments), making
// what the board's instruments share at its first instrument in
// `use.made`.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_INTERFACE_KIND_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_INTERFACE_KIND_HPP

#include <memory>
#include <string>

namespace benchrig::gpib_resources {

// One interface of a bench as its kind's make_link uses it.
struct BoardUse {
    std::string text{};       // its resource as written: "GPIB0::INTFC"
    std::string addresses{};  // the script's addresses behind it, "5, 22", for fault lines
    // What the kind made of the interface at its first instrument (a
    // controller, a board), of the kind's own type: each kind casts back to
    // what it put there.
    std::shared_ptr<void> made{};

    // "5, 22 at GPIB0::INTFC": who speaks in the board's fault lines.
    std::string where() const { return (addresses.empty() ? "-" : addresses) + " at " + text; }
};

}  // namespace benchrig::gpib_resources

#endif
