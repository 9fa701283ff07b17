#include "backends/gpib_resources/prologix/prologix_interfaces.hpp"

#include <memory>

#include "backends/gpib_resources/prologix/prologix_controller.hpp"

namespace benchrig::gpib_resources {

Parsed<InterfaceResource> PrologixInterfaces::parse(const SettingEntry&,
                                                    std::string_view resource) {
    return parse_interface_resource(resource);
}

void PrologixInterfaces::make_link(const GpibResource& resource, const InterfaceResource& interface,
                                   BoardUse& use, const LinkSetup& setup, Route& route) {
    if (!use.made) {
        use.made =
            std::make_shared<PrologixController>(interface, setup.connect_timeout_ms, use.where());
    }
    route.link =
        std::make_unique<PrologixInstrument>(std::static_pointer_cast<PrologixController>(use.made),
                                             resource.address, setup.output_terminator);
    route.description += " on " + use.text;
}

}  // namespace benchrig::gpib_resources
