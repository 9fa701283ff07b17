// Reads a recorded session, a call trace or a recorded YAML log, into the
// bus steps a check replays.
#include "recorded_session.hpp"

#include <yaml-cpp/yaml.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "trace/trace_line.hpp"

namespace benchrig {

namespace {

// A session read for a check is held whole; no recorded session of a bench
// comes near this.
constexpr std::size_t longest_session = 64u << 20;

// What an instrument replied, without the line end a recording may keep.
std::string without_line_end(std::string reply) {
    if (reply.ends_with('\n')) reply.pop_back();
    if (reply.ends_with('\r')) reply.pop_back();
    return reply;
}

// The reply of a trace's read or query: its text when the call got one, none
// when it timed out; other failures moved nothing and are not replayed.
std::optional<std::optional<std::string>> traced_reply(const CallRecord& record) {
    if (record.result == BENCHRIG_E_TIMEOUT) return std::optional<std::string>();
    if (record.result < 0 || record.outputs.empty()) return std::nullopt;
    return std::optional<std::string>(record.outputs.front().value.bytes);
}

void read_trace(std::istream& in, RecordedSession& session) {
    std::string line;
    std::getline(in, line);  // the header, which the caller has seen
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with('#')) continue;
        const ParsedLine parsed = parse_trace_line(line);
        if (!parsed.record) {
            session.error = "line " + std::to_string(number) + ": " + parsed.error;
            return;
        }
        const CallRecord& record = *parsed.record;
        SessionStep step;
        step.where = "line " + std::to_string(number);
        switch (record.call) {
            case CallId::gpib_write:
                if (record.result < 0) continue;
                step.kind = SessionStep::Kind::write;
                step.command = record.arguments[1].bytes;
                break;
            case CallId::gpib_read:
            case CallId::gpib_query: {
                const auto reply = traced_reply(record);
                if (!reply) continue;
                step.kind = record.call == CallId::gpib_read ? SessionStep::Kind::read
                                                             : SessionStep::Kind::query;
                if (record.call == CallId::gpib_query) step.command = record.arguments[1].bytes;
                step.reply = *reply;
                break;
            }
            default:
                continue;
        }
        step.address = static_cast<int>(record.arguments[0].number);
        session.steps.push_back(std::move(step));
    }
}

// One document of a recorded log: a step, or nothing for a method that
// moves nothing on the bus.
std::optional<SessionStep> logged_step(const YAML::Node& document, std::size_t index) {
    if (!document.IsMap()) throw YAML::Exception(document.Mark(), "a step is a mapping");
    const auto text = [&](const char* key) {
        const YAML::Node value = document[key];
        return value && value.IsScalar() ? value.as<std::string>() : std::string();
    };
    static const std::pair<const char*, SessionStep::Kind> methods[] = {
        {"Clear", SessionStep::Kind::clear},
        {"Write", SessionStep::Kind::write},
        {"Read", SessionStep::Kind::read},
        {"Query", SessionStep::Kind::query}};
    const std::string method = text("method");
    SessionStep step;
    bool known = false;
    for (const auto& [name, kind] : methods) {
        if (method == name) {
            step.kind = kind;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    const std::string id = text("id");
    step.where = "id " + (id.empty() ? std::to_string(index) : id);
    step.command = text("command");
    if (step.kind == SessionStep::Kind::read || step.kind == SessionStep::Kind::query)
        step.reply = without_line_end(text("retval"));
    return step;
}

void read_log(const std::string& text, RecordedSession& session) {
    try {
        const std::vector<YAML::Node> documents = YAML::LoadAll(text);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            if (auto step = logged_step(documents[i], i)) session.steps.push_back(*step);
        }
    } catch (const YAML::Exception& e) {
        session.error = "line " + std::to_string(e.mark.line + 1) + ": " + e.msg;
    }
}

}  // namespace

RecordedSession read_session(const std::string& path) {
    RecordedSession session;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        session.error = "cannot read the file";
        return session;
    }
    std::string text;
    text.resize(longest_session + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        session.error = "cannot read the file";
    } else if (text.size() > longest_session) {
        session.error = "longer than 64 MiB, the longest session a check reads";
    } else if (text.starts_with(std::string(trace_header) + "\n")) {
        std::istringstream in(text);
        read_trace(in, session);
    } else {
        read_log(text, session);
    }
    return session;
}

}  // namespace benchrig
