#include "backends/gpib_resources/usbtmc/usbtmc_lookup.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "os/system_cause.hpp"

namespace benchrig::gpib_resources {

namespace {

constexpr std::string_view device_prefix = "usbtmc";

// The first line of a sysfs attribute, without blanks around it; nothing
// when it cannot be read.
std::optional<std::string> attribute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!line.empty() && blank(static_cast<unsigned char>(line.back()))) line.pop_back();
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    return line;
}

std::optional<unsigned long> hex_attribute(const std::string& path) {
    const auto text = attribute(path);
    if (!text || text->empty()) return std::nullopt;
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// N of "usbtmcN", or nothing for another name.
std::optional<unsigned long> device_number(std::string_view name) {
    if (!name.starts_with(device_prefix) || name.size() == device_prefix.size())
        return std::nullopt;
    name.remove_prefix(device_prefix.size());
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

std::string class_directory(std::string_view sysfs_root) {
    return std::string(sysfs_root) + "/class/usbmisc";
}

}  // namespace

std::string usb_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X:0x%04X", vendor_id, product_id);
    return text;
}

UsbtmcListing listed_usbtmc_devices(std::string_view sysfs_root) {
    UsbtmcListing listing;
    const std::string directory = class_directory(sysfs_root);
    std::error_code error;
    std::vector<std::pair<unsigned long, std::string>> names;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (const auto number = device_number(name)) names.emplace_back(*number, name);
    }
    if (error) {
        listing.failure = "cannot read " + directory + ": " + system_cause(error.value());
        return listing;
    }
    std::sort(names.begin(), names.end());
    for (const auto& [number, name] : names) {
        // The class device's `device` is the interface, whose parent is the USB device.
        const std::string interface = directory + "/" + name + "/device";
        const auto vendor = hex_attribute(interface + "/../idVendor");
        const auto product = hex_attribute(interface + "/../idProduct");
        // A device that goes while it is read is left out.
        if (!vendor || !product) continue;
        ListedUsbtmc device{name, static_cast<std::uint16_t>(*vendor),
                            static_cast<std::uint16_t>(*product),
                            attribute(interface + "/../serial").value_or(""), 0};
        device.interface_number =
            static_cast<int>(hex_attribute(interface + "/bInterfaceNumber").value_or(0));
        listing.devices.push_back(std::move(device));
    }
    return listing;
}

const ListedUsbtmc* named_device(const UsbtmcListing& listing, const UsbtmcResource& resource) {
    const ListedUsbtmc* found = nullptr;
    for (const ListedUsbtmc& device : listing.devices) {
        if (device.vendor_id != resource.vendor_id || device.product_id != resource.product_id ||
            device.serial != resource.serial)
            continue;
        if (resource.interface_number && device.interface_number != *resource.interface_number)
            continue;
        if (!found || device.interface_number < found->interface_number) found = &device;
    }
    return found;
}

std::string not_listed(const UsbtmcListing& listing, const UsbtmcResource& resource,
                       std::string_view sysfs_root) {
    std::string text = "no usbtmc device in " + class_directory(sysfs_root) + " is " +
                       usb_ids(resource.vendor_id, resource.product_id) + " with serial " +
                       resource.serial;
    if (resource.interface_number)
        text += " on interface " + std::to_string(*resource.interface_number);
    if (!listing.failure.empty()) return text + " (" + listing.failure + ")";
    if (listing.devices.empty())
        return text +
               " (there are none: is the instrument plugged in and switched on, and the usbtmc "
               "driver loaded?)";
    text += " (there are: ";
    for (std::size_t i = 0; i < listing.devices.size(); ++i) {
        const ListedUsbtmc& device = listing.devices[i];
        if (i > 0) text += "; ";
        text += device.name + ", " + usb_ids(device.vendor_id, device.product_id) + " serial " +
                (device.serial.empty() ? "(none)" : device.serial);
        if (resource.interface_number)
            text += " interface " + std::to_string(device.interface_number);
    }
    return text + ")";
}

}  // namespace benchrig::gpib_resources
