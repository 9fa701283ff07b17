// The services that serve the bench's simulated GPIB instruments to outside
// clients over the protocols real ones speak; each is a file of its own and
// a row of service_table.cpp.
#ifndef BENCHRIG_SERVE_GPIB_SERVICES_HPP
#define BENCHRIG_SERVE_GPIB_SERVICES_HPP

#include <memory>
#include <string>
#include <string_view>

#include "service.hpp"

namespace benchrig::serve {

// --scpi-socket=[HOST:]PORT: each instrument on a TCP port of its own.
std::unique_ptr<Service> start_scpi_socket(Served& served, std::string_view argument,
                                           std::string& ready);
// --prologix-tcp=[HOST:]PORT: the bus behind a Prologix-style GPIB-ETHERNET.
std::unique_ptr<Service> start_prologix_tcp(Served& served, std::string_view argument,
                                            std::string& ready);
// --prologix-pty=[LINK]: the bus behind a Prologix-style GPIB-USB, on a pty.
std::unique_ptr<Service> start_prologix_pty(Served& served, std::string_view argument,
                                            std::string& ready);
// --vxi11=[HOST:]PORT: the bus behind a VXI-11 LAN/GPIB gateway.
std::unique_ptr<Service> start_vxi11(Served& served, std::string_view argument, std::string& ready);

}  // namespace benchrig::serve

#endif
