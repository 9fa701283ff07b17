#include "backends/gpib_resources/usbtmc/usbtmc_transport.hpp"

#include <charconv>
#include <cstdio>
#include <memory>

#include "backends/gpib_resources/usbtmc/usbtmc_instrument.hpp"

namespace benchrig::gpib_resources {

namespace {

// A whole number as VISA writes a USB resource's: 0x hex, or decimal.
std::optional<unsigned long> visa_number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text.size() > 8) return std::nullopt;
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> usb_id(std::string_view field, std::string_view what,
                                    std::string& why) {
    const auto value = visa_number(field);
    if (!value || *value > 0xffff) {
        why = quoted(field) + " is no USB " + std::string(what) +
              " (0 to 0xFFFF, hex as 0x0957 or decimal)";
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<Parsed<UsbtmcResource>> UsbtmcTransport::parse(std::string_view, int,
                                                             std::span<const std::string_view> f) {
    Parsed<UsbtmcResource> parsed;
    if (f.size() > 4 && same_word(f.back(), "RAW")) {
        parsed.why =
            "a USB RAW resource is a USB device without the usbtmc driver; an instrument the "
            "driver serves is USB[board]::VID::PID::SERIAL[::interface]::INSTR";
        return parsed;
    }
    const std::size_t count = f.size() - (same_word(f.back(), "INSTR") ? 1 : 0);
    if (count < 4 || count > 5) return parsed;
    UsbtmcResource resource;
    const auto vendor = usb_id(f[1], "vendor ID", parsed.why);
    if (!vendor) return parsed;
    const auto product = usb_id(f[2], "product ID", parsed.why);
    if (!product) return parsed;
    resource.vendor_id = *vendor;
    resource.product_id = *product;
    if (f[3].empty()) {
        parsed.why = "the serial number is empty";
        return parsed;
    }
    resource.serial = std::string(f[3]);
    if (count == 5) {
        const auto number = visa_number(f[4]);
        if (!number || *number > 255) {
            parsed.why = quoted(f[4]) + " is no USB interface number (0 to 255)";
            return parsed;
        }
        resource.interface_number = static_cast<int>(*number);
    }
    parsed.value = std::move(resource);
    return parsed;
}

Parsed<UsbtmcResource> UsbtmcTransport::of_device(std::string_view device) {
    Parsed<UsbtmcResource> parsed;
    parsed.value.emplace().device = std::string(device);
    return parsed;
}

std::string UsbtmcTransport::destination(const UsbtmcResource& resource) {
    if (!resource.device.empty()) return "usbtmc device " + resource.device;
    char ids[32];
    std::snprintf(ids, sizeof ids, "0x%04X:0x%04X", resource.vendor_id, resource.product_id);
    std::string text = "USB device " + std::string(ids) + " serial " + resource.serial;
    if (resource.interface_number)
        text += " interface " + std::to_string(*resource.interface_number);
    return text;
}

UsbtmcPlaces UsbtmcTransport::share(const BenchModel&, const BackendSettings& settings,
                                    ModelFaults* faults) {
    UsbtmcPlaces places;
    const std::pair<std::string_view, std::string*> keys[] = {
        {"usbtmc_sysfs_root", &places.sysfs_root},
        {"usbtmc_device_directory", &places.device_directory},
    };
    for (const auto& [key, place] : keys) {
        const std::string* path = settings.text(key);
        if (!path) continue;
        if (path->empty()) {
            if (faults) faults->add(settings.path_of(key), "an empty path");
            continue;
        }
        *place = *path;
    }
    return places;
}

void UsbtmcTransport::make_link(const UsbtmcResource& resource, const LinkSetup& setup,
                                Shared& places, Route& route) {
    route.link = std::make_unique<UsbtmcInstrument>(resource, places, setup);
}

}  // namespace benchrig::gpib_resources
