#include "prologix_gateway.hpp"

#include <optional>
#include <string>
#include <vector>

#include "bench/gpib_bus.hpp"
#include "protocols/prologix_protocol.hpp"
#include "served_gpib.hpp"
#include "whole_number.hpp"

namespace benchrig::serve {

namespace {

// A line longer than this ends the session: no host sends one.
constexpr std::size_t max_line = 1u << 20;

struct Settings {
    int address = 0;
    std::optional<int> secondary{};
    bool auto_read = false;
    int eos = 0;
    bool eoi = true;
    bool eot = false;
    int eot_char = 0;
    int read_timeout_ms = 500;
    int mode = 1;  // 1: controller; 0: device, which this gateway does not act as
};

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> list;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
        if (at > start) list.push_back(text.substr(start, at - start));
    }
    return list;
}

class Gateway {
  public:
    Gateway(Served& served, const Channel& channel) : client_(served), channel_(channel) {}

    // False when the session is over.
    bool line(const prologix::LineReader::Line& line) {
        if (line.command) return command(line.text);
        if (line.text.empty() || settings_.mode != 1) return true;
        std::string message = line.text;
        message += prologix::eos_endings[static_cast<std::size_t>(settings_.eos)];
        if (!settings_.secondary) client_.listen(settings_.address, message);
        return settings_.auto_read ? read() : true;
    }

  private:
    bool send(std::string_view text) { return channel_.send(text); }
    bool reply(int value) { return send(std::to_string(value) + "\r\n"); }

    // "++name" with no value replies the setting; with one sets it, if valid.
    bool setting(const std::vector<std::string_view>& w, int& value, int low, int high) {
        if (w.size() == 1) return reply(value);
        if (const auto given = whole_number(w[1], low, high)) value = *given;
        return true;
    }
    bool flag(const std::vector<std::string_view>& w, bool& value) {
        int as_number = value ? 1 : 0;
        const bool going_on = setting(w, as_number, 0, 1);
        value = as_number != 0;
        return going_on;
    }

    bool read() {
        if (settings_.secondary) {
            // Nothing answers there: the controller waits its timeout out.
            channel_.stop->sleep_ms(settings_.read_timeout_ms);
            return true;
        }
        const auto bytes =
            client_.talk(settings_.address, settings_.read_timeout_ms, *channel_.stop);
        if (!bytes) return true;
        std::string sent = *bytes;
        if (settings_.eot) sent.push_back(static_cast<char>(settings_.eot_char));
        return send(sent);
    }

    // "++spoll [PAD [SAD]]": the status byte of the addressed instrument (or
    // of PAD), in decimal on a line; nothing where none answers, as the
    // controller gives nothing then.
    bool spoll(const std::vector<std::string_view>& w) {
        int address = settings_.address;
        bool secondary = settings_.secondary.has_value();
        if (w.size() > 1) {
            const auto primary = whole_number(w[1], 0, 30);
            if (!primary) return true;
            address = *primary;
            secondary = w.size() > 2;
        }
        if (secondary) return true;
        const GpibTransfer polled = client_.poll(address);
        return polled.result < 0 || reply(polled.result);
    }

    bool command(std::string_view text) {
        const std::vector<std::string_view> w = words(text);
        if (w.empty()) return true;
        const std::string_view name = w[0];
        if (name == "addr") {
            if (w.size() == 1) {
                std::string value = std::to_string(settings_.address);
                if (settings_.secondary) {
                    value += ' ';
                    value += std::to_string(prologix::secondary_base + *settings_.secondary);
                }
                return send(value + "\r\n");
            }
            const auto primary = whole_number(w[1], 0, 30);
            const auto secondary = w.size() > 2 ? whole_number(w[2], prologix::secondary_base,
                                                               prologix::secondary_base + 30)
                                                : std::nullopt;
            if (!primary || (w.size() > 2 && !secondary)) return true;
            settings_.address = *primary;
            settings_.secondary.reset();
            if (secondary) settings_.secondary = *secondary - prologix::secondary_base;
            return true;
        }
        if (name == "auto") return flag(w, settings_.auto_read);
        if (name == "eos") return setting(w, settings_.eos, 0, 3);
        if (name == "eoi") return flag(w, settings_.eoi);
        if (name == "eot_enable") return flag(w, settings_.eot);
        if (name == "eot_char") return setting(w, settings_.eot_char, 0, 255);
        if (name == "mode") return setting(w, settings_.mode, 0, 1);
        if (name == "read_tmo_ms")
            return setting(w, settings_.read_timeout_ms, 1, prologix::max_read_timeout_ms);
        if (name == "read") return read();
        if (name == "ver") return send("benchrig Prologix-style GPIB gateway version 1.0\r\n");
        if (name == "clr") {
            if (!settings_.secondary) client_.clear(settings_.address);
            return true;
        }
        if (name == "spoll") return spoll(w);
        if (name == "savecfg" || name == "trg" || name == "ifc" || name == "loc" || name == "llo" ||
            name == "rst")
            return true;
        return send("Unrecognized command\r\n");
    }

    GpibClient client_;
    const Channel& channel_;
    Settings settings_{};
};

}  // namespace

void serve_prologix(Served& served, const Channel& channel) {
    Gateway gateway(served, channel);
    prologix::LineReader lines;
    std::string received;
    while (channel.receive(received)) {
        lines.feed(received);
        received.clear();
        while (auto line = lines.next()) {
            if (!gateway.line(*line)) return;
        }
        if (lines.held() > max_line) return;
    }
}

}  // namespace benchrig::serve
