#include "protocols/prologix_protocol.hpp"

namespace benchrig::prologix {

std::string data_line(std::string_view data) {
    std::string line;
    line.reserve(data.size() + 8);
    for (const char c : data) {
        if (c == '\r' || c == '\n' || c == escape || c == '+') line.push_back(escape);
        line.push_back(c);
    }
    line.push_back('\n');
    return line;
}

std::string address_command(int primary, std::optional<int> secondary) {
    std::string command = "++addr " + std::to_string(primary);
    if (secondary) {
        command += ' ';
        command += std::to_string(secondary_base + *secondary);
    }
    command += '\n';
    return command;
}

std::optional<LineReader::Line> LineReader::next() {
    Line line;
    std::size_t i = 0;
    // Only an unescaped "++" at the start makes a command.
    if (pending_.compare(0, 2, "++") == 0) {
        line.command = true;
        i = 2;
    }
    for (; i < pending_.size(); ++i) {
        const char c = pending_[i];
        if (c == escape) {
            if (i + 1 == pending_.size()) return std::nullopt;  // its byte is still to come
            line.text.push_back(pending_[++i]);
            continue;
        }
        if (c == '\r' || c == '\n') {
            pending_.erase(0, i + 1);
            return line;
        }
        line.text.push_back(c);
    }
    return std::nullopt;
}

}  // namespace benchrig::prologix
