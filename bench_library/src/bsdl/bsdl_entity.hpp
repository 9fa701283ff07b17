// The VHDL frame of a BSDL file: the entity with its generic, its port
// list, the packages it uses, its constants and its attributes, each value
// kept as written (a string's pieces with their lines) for the reader of the
// attribute to take apart.
#ifndef BENCHRIG_BSDL_BSDL_ENTITY_HPP
#define BENCHRIG_BSDL_BSDL_ENTITY_HPP

#include <optional>
#include <string>
#include <vector>

#include "bsdl/bsdl_tokens.hpp"

namespace benchrig::bsdl {

// A string literal of a value; `"A" & "B"` has two.
struct StringPiece {
    std::string text{};
    int line = 0;
};

struct Value {
    enum class Kind {
        string,  // string literals joined with '&'
        integer,
        word,   // a name: true, false, PHYSICAL_PIN_MAP, a constant's name
        clock,  // TAP_SCAN_CLOCK's (frequency, LOW or BOTH)
    };
    Kind kind = Kind::string;
    std::vector<StringPiece> pieces{};  // string
    std::string text{};                 // integer, word; clock: its frequency
    int line = 0;
};

struct Port {
    std::string name{};  // as the port list writes it
    std::string mode{};  // IN, OUT, INOUT, BUFFER or LINKAGE
    // bit_vector(left to|downto right): the indexes in the order written.
    bool vector = false;
    long long left = 0, right = 0;
    int line = 0;
};

struct Attribute {
    std::string name{};                  // in capitals
    std::vector<std::string> targets{};  // the entity's name or ports, as written
    std::string entity_class{};          // ENTITY or SIGNAL
    Value value{};
    int line = 0;
};

struct Constant {
    std::string name{};  // as written
    std::string type{};  // in capitals: PIN_MAP_STRING
    Value value{};
    int line = 0;
};

struct Entity {
    std::string name{};
    int line = 0;
    std::string generic{};  // the generic's name, if there is one
    std::optional<StringPiece> generic_default{};
    std::vector<Port> ports{};
    std::vector<StringPiece> packages{};  // `use NAME.all;`: NAME with its line
    // Attributes the file declares itself (`attribute NAME : BSDL_EXTENSION;`), in capitals.
    std::vector<std::string> declared{};
    std::vector<Attribute> attributes{};
    std::vector<Constant> constants{};
};

struct ParsedEntity {
    std::optional<Entity> entity{};  // set exactly when there is no fault
    std::optional<TokenFault> fault{};
};

// The entity `text` holds; the first syntax fault stops the reading.
ParsedEntity parse_entity(std::string_view text);

}  // namespace benchrig::bsdl

#endif
