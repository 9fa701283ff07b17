// A service of benchrig-serve: one protocol through which outside clients
// reach a family of the served bench. A service is one source file and one
// row in the table of service_table.cpp; the row names the command-line
// option that starts it.
#ifndef BENCHRIG_SERVE_SERVICE_HPP
#define BENCHRIG_SERVE_SERVICE_HPP

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bench/bench.hpp"
#include "model/bench_model.hpp"

namespace benchrig::serve {

class GpibClient;

// What every service serves: the bench file's model, and its families
// simulated in this process. A service reaches a family only through the
// family's lock (Bench::lock_gpib and the others), since several services
// and their clients may run at once.
struct Served {
    BenchModel model;
    Bench bench;
    // The client whose message produced the reply each instrument holds, by
    // address (served_gpib.hpp); read and changed under the GPIB lock only.
    std::map<int, GpibClient*> gpib_reply_owners{};
};

// A running service. It serves from threads of its own until it is
// destroyed, which stops them and closes what it opened.
class Service {
  public:
    virtual ~Service() = default;
};

struct ServiceRow {
    std::string_view option;    // "--remote-bitbang"
    std::string_view argument;  // what follows "=", for the usage text: "HOST:PORT"
    std::string_view summary;
    // Starts serving `served` as `argument` asks, and says where on `ready`
    // ("remote_bitbang: listening on 127.0.0.1:40123"), one line each;
    // throws std::runtime_error with the reason when it cannot.
    std::unique_ptr<Service> (*start)(Served& served, std::string_view argument,
                                      std::string& ready);
};

std::span<const ServiceRow> services();

}  // namespace benchrig::serve

#endif
