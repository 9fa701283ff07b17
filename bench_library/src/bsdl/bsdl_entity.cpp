/*
 * Reads the text of a BSDL file by recursive descent, one token ahead, into an Entity.
 * parse_entity builds a parser over the text; entity() checks the opening and the closing of the
 * frame and hands each statement between them to element(), which picks a method by the
 * statement's first word. These methods share one token stream, so each has to stop just past its
 * own semicolon for the next to start right. Attribute and constant values are kept as text for
 * later readers. A TokenFault thrown at any depth unwinds to parse_entity, which returns it in
 * place of an entity.
 */
#include "bsdl/bsdl_entity.hpp"

#include <charconv>
#include <utility>

namespace benchrig::bsdl {

namespace {

// The widest bit_vector port read: wider than any package's pin count, and
// small enough that a mistyped range costs nothing.
constexpr long long max_port_width = 100000;

// A syntax fault ends the reading, so it is thrown to the top, as the
// token stream throws a malformed token.
class EntityParser {
  public:
    explicit EntityParser(std::string_view text) : tokens_(text) {}

    // The loop over the statements ends at END or by a throw: when the text runs out, element()
    // finds no statement to read and fails, so a file cut short does not loop forever.
    Entity entity() {
        Entity entity;
        expect_word("ENTITY", "a BSDL file starts with `entity NAME is`");
        // Taken before name() consumes the token, as the other methods do with their lines; faults
        // about the file as a whole point here later.
        entity.line = peek().line;
        entity.name = name("the entity's name");
        expect_word("IS", "`is` after the entity's name");
        while (!peek().is_word("END")) element(entity);
        take();
        // The word ENTITY and the name are both optional in the closing: `end;`, `end entity;`,
        // `end NAME;` and `end entity NAME;` are all read.
        if (peek().is_word("ENTITY")) take();
        if (peek().kind == TokenKind::word) {
            // VHDL names ignore case, so both sides are compared in capitals while the entity
            // keeps its name as written.
            if (upper(peek().text) != upper(entity.name))
                fail("the entity ends with the name " + peek().text + ", not " + entity.name);
            take();
        }
        expect(";", "`;` after the entity's end");
        if (peek().kind != TokenKind::end) fail("text after the end of the entity");
        return entity;
    }

  private:
    const Token& peek() const { return tokens_.peek(); }
    Token take() { return tokens_.take(); }

    // The fault gets the line of the token still to be read, so a check looks with peek() and
    // fails before it takes the token it objects to.
    [[noreturn]] void fail(std::string message) const {
        throw TokenFault{peek().line, std::move(message)};
    }

    static std::string shown(const Token& token) {
        switch (token.kind) {
            case TokenKind::end:
                return "the end of the file";
            case TokenKind::string:
                return "a string";
            default:
                return "'" + token.text + "'";
        }
    }

    // `what` is set between "expected" and "found" in the message, so it is worded as a noun
    // phrase. The symbol is consumed only when it matches.
    void expect(std::string_view symbol, std::string_view what) {
        if (!peek().is(symbol)) fail("expected " + std::string(what) + ", found " + shown(peek()));
        take();
    }

    void expect_word(std::string_view word, std::string_view what) {
        if (!peek().is_word(word))
            fail("expected " + std::string(what) + ", found " + shown(peek()));
        take();
    }

    // Returns the spelling as written; a caller that compares names puts them in capitals itself.
    // Only the token's kind is tested.
    std::string name(std::string_view what) {
        if (peek().kind != TokenKind::word)
            fail("expected " + std::string(what) + ", found " + shown(peek()));
        return take().text;
    }

    long long integer(std::string_view what) {
        if (peek().kind != TokenKind::integer)
            fail("expected " + std::string(what) + ", found " + shown(peek()));
        long long value = 0;
        // A named copy, because from_chars returns a pointer into the characters and the check
        // below compares against their end; a temporary would be gone by then.
        const std::string text = take().text;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The error code catches a number out of range for long long, the end pointer a token
        // whose characters were not all used.
        if (error != std::errc() || end != text.data() + text.size())
            fail("the number " + text + " is too large");
        return value;
    }

    // The first word is looked at but not taken: each method called takes its own keyword. The
    // statements may come in any order, as nothing here remembers which came before.
    void element(Entity& entity) {
        const Token head = peek();
        if (head.is_word("GENERIC")) return generic(entity);
        if (head.is_word("PORT")) return ports(entity);
        if (head.is_word("USE")) return use(entity);
        if (head.is_word("ATTRIBUTE")) return attribute(entity);
        if (head.is_word("CONSTANT")) return constant(entity);
        if (head.kind == TokenKind::word) {
            fail("a `" + head.text +
                 "` statement is not read: an entity holds its generic, ports, use clauses, "
                 "constants and attributes");
        }
        fail(
            "expected a generic, a port list, a use clause, a constant, an attribute or `end`, "
            "found " +
            shown(head));
    }

    void generic(Entity& entity) {
        take();
        // An empty name stands for "no generic yet", so the test has to come before the name is
        // stored.
        if (!entity.generic.empty()) fail("a second generic");
        expect("(", "`(` after `generic`");
        entity.generic = name("the generic's name");
        expect(":", "`:` after the generic's name");
        expect_word("STRING", "the generic's type, `string`");
        // The default is optional; without it generic_default stays unset, which differs from a
        // default that is an empty string.
        if (peek().is(":=")) {
            take();
            if (peek().kind != TokenKind::string) fail("expected the generic's default, a string");
            const Token value = take();
            entity.generic_default = StringPiece{value.text, value.line};
        }
        // A semicolon here would start another generic, so it gets a message of its own rather
        // than "expected )".
        if (peek().is(";")) fail("one generic is read: PHYSICAL_PIN_MAP");
        expect(")", "`)` after the generic");
        expect(";", "`;` after the generic");
    }

    // The outer loop reads one group of ports, the inner one the names that share its mode and
    // type. `TDI, TMS : in bit; D : inout bit_vector(7 downto 0)` gives three ports: two of mode
    // IN with no range, and D with left 7 and right 0.
    void ports(Entity& entity) {
        take();
        // A list that was read holds at least one port, since name() demands one, so an empty
        // vector means no list came before.
        if (!entity.ports.empty()) fail("a second port list");
        expect("(", "`(` after `port`");
        while (true) {
            // The mode and the type follow the names, so the ports wait here until both are known.
            std::vector<Port> names;
            while (true) {
                Port port;
                port.line = peek().line;
                port.name = name("a port's name");
                names.push_back(std::move(port));
                if (!peek().is(",")) break;
                take();
            }
            expect(":", "`:` after a port's name");
            // The token's kind is tested along with its text, or a quoted "in" would pass as a
            // mode.
            const std::string written = upper(peek().text);
            if (peek().kind != TokenKind::word ||
                (written != "IN" && written != "OUT" && written != "INOUT" && written != "BUFFER" &&
                 written != "LINKAGE")) {
                fail("expected a port's mode (in, out, inout, buffer or linkage), found " +
                     shown(peek()));
            }
            take();
            bool vector = false;
            // A plain `bit` leaves both indexes at 0 and `vector` false, so `vector` is what tells
            // it from bit_vector(0 to 0).
            long long left = 0, right = 0;
            if (peek().is_word("BIT_VECTOR")) {
                take();
                vector = true;
                expect("(", "`(` after `bit_vector`");
                left = integer("the first index of the vector");
                if (!peek().is_word("TO") && !peek().is_word("DOWNTO"))
                    fail("expected `to` or `downto` in the vector's range, found " + shown(peek()));
                const bool up = take().is_word("TO");
                right = integer("the last index of the vector");
                // Equal indexes pass in both directions: (3 to 3) and (3 downto 3) are vectors of
                // one bit.
                if (up ? right < left : right > left)
                    fail("the vector's range runs the other way than `" +
                         std::string(up ? "to" : "downto") + "` says");
                // The width is the difference plus one, hence `>=`: 0 to 99999 is 100000 bits and
                // passes, 0 to 100000 is one too many. The direction check above keeps the
                // difference from being negative.
                if ((up ? right - left : left - right) >= max_port_width)
                    fail("a port vector of more than " + std::to_string(max_port_width) +
                         " bits is not read");
                expect(")", "`)` after the vector's range");
            } else {
                expect_word("BIT", "a port's type, `bit` or `bit_vector(...)`");
            }
            for (Port& port : names) {
                port.mode = written;
                port.vector = vector;
                port.left = left;
                port.right = right;
                entity.ports.push_back(std::move(port));
            }
            // A semicolon separates groups and does not close the list: after it the loop asks for
            // another name, so `A : in bit;)` is a fault.
            if (peek().is(";")) {
                take();
                continue;
            }
            expect(")", "`;` or `)` in the port list");
            break;
        }
        expect(";", "`;` after the port list");
    }

    void use(Entity& entity) {
        take();
        const int line = peek().line;
        const std::string package = name("a package's name");
        expect(".", "`.all` after the package's name");
        if (!peek().is_word("ALL"))
            fail("a use clause reads a whole package: `use " + package + ".all;`");
        take();
        expect(";", "`;` after the use clause");
        entity.packages.push_back({package, line});
    }

    // The first token alone decides the kind. Whether that kind suits the attribute is not judged
    // here but in check_attributes.
    Value value() {
        Value value;
        value.line = peek().line;
        // A reference to the token ahead, so it is used only up to the first take() of a branch.
        const Token& first = peek();
        if (first.kind == TokenKind::string) {
            value.kind = Value::Kind::string;
            // Each literal stays a piece with its own line, so a fault found later inside a string
            // spread over many lines can name the right one. After `&` another literal must
            // follow.
            while (true) {
                if (peek().kind != TokenKind::string) fail("expected a string after `&`");
                Token piece = take();
                value.pieces.push_back({std::move(piece.text), piece.line});
                if (!peek().is("&")) break;
                take();
            }
        } else if (first.kind == TokenKind::integer) {
            value.kind = Value::Kind::integer;
            value.text = take().text;
        } else if (first.kind == TokenKind::word) {
            value.kind = Value::Kind::word;
            value.text = take().text;
        } else if (first.is("(")) {
            take();
            // Only the frequency is kept: `(10.0e6, BOTH)` stores the number's text, and LOW or
            // BOTH is checked and dropped.
            value.kind = Value::Kind::clock;
            if (peek().kind != TokenKind::real && peek().kind != TokenKind::integer)
                fail("expected a frequency in Hz, found " + shown(peek()));
            value.text = take().text;
            expect(",", "`,` after the frequency");
            if (!peek().is_word("LOW") && !peek().is_word("BOTH"))
                fail("expected LOW or BOTH after the frequency, found " + shown(peek()));
            take();
            expect(")", "`)` after LOW or BOTH");
        } else {
            fail("expected a value (a string, a number, a name), found " + shown(first));
        }
        return value;
    }

    // The token after the name tells a declaration (`:`) from a value (`of`). `attribute
    // TAP_SCAN_IN of TDI : signal is true;` gives the name TAP_SCAN_IN, the one target TDI, the
    // class SIGNAL and the word value true.
    void attribute(Entity& entity) {
        take();
        Attribute attribute;
        attribute.line = peek().line;
        const std::string written = name("the attribute's name");
        attribute.name = upper(written);
        if (peek().is(":")) {
            // A declaration: the attribute is the file's own, `: BSDL_EXTENSION` or a type.
            take();
            name("the attribute's type");
            expect(";", "`;` after the attribute's declaration");
            // Only the name is kept, in capitals, so that check_attributes accepts values given to
            // it; the type is read and dropped.
            entity.declared.push_back(attribute.name);
            return;
        }
        expect_word("OF", "`of` or `:` after the attribute's name");
        while (true) {
            attribute.targets.push_back(name("what the attribute is of"));
            if (!peek().is(",")) break;
            take();
        }
        expect(":", "`:` after what the attribute is of");
        if (!peek().is_word("ENTITY") && !peek().is_word("SIGNAL"))
            fail("expected `entity` or `signal` before `is`, found " + shown(peek()));
        attribute.entity_class = upper(take().text);
        expect_word("IS", "`is` before the attribute's value");
        attribute.value = value();
        expect(";", "`;` after the attribute's value");
        entity.attributes.push_back(std::move(attribute));
    }

    void constant(Entity& entity) {
        take();
        Constant constant;
        constant.line = peek().line;
        constant.name = name("the constant's name");
        expect(":", "`:` after the constant's name");
        // In capitals because check_attributes compares it with PIN_MAP_STRING; the constant's
        // name stays as written.
        constant.type = upper(name("the constant's type"));
        expect(":=", "`:=` before the constant's value");
        constant.value = value();
        expect(";", "`;` after the constant's value");
        entity.constants.push_back(std::move(constant));
    }

    TokenStream tokens_;
};

}  // namespace

// Exactly one of the two members is set: the entity only if entity() returns, the fault only if it
// throws. Building the parser inside the try covers faults thrown while the token stream starts.
// Other exceptions pass through to the caller.
ParsedEntity parse_entity(std::string_view text) {
    ParsedEntity parsed;
    try {
        parsed.entity = EntityParser(text).entity();
    } catch (const TokenFault& fault) {
        parsed.fault = fault;
    }
    return parsed;
}

}  // namespace benchrig::bsdl
