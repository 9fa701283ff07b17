// The bench file discovery writes: the instruments it places, read back by
// the library's own reader.
#include "discovery/bench_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bench_file/bench_file.hpp"

namespace {

using namespace benchrig;
using namespace benchrig::discovery;

Finding found(std::string kind, std::string resource, std::string identity,
              std::optional<int> address = std::nullopt) {
    Finding f;
    f.kind = std::move(kind);
    f.resource = std::move(resource);
    f.identity = std::move(identity);
    f.address = address;
    f.where = "made up";
    return f;
}

const Placement* at(const BenchModel& model, int address) {
    for (const Placement& p : model.instruments) {
        if (p.address == address) return &p;
    }
    return nullptr;
}

TEST(DiscoveryWriter, PlacesEachInstrumentOnceAtItsMostDirectPlace) {
    Discovered d;
    // One instrument on its socket and behind a gateway: the gateway gives
    // its address, the socket its resource.
    d.findings.push_back(
        found("gateway-scan", "TCPIP::198.18.0.1::gpib0,7::INSTR", "Acme,PS-1,11,2.0", 7));
    d.findings.push_back(found("mdns", "TCPIP::198.18.0.1::5025::SOCKET", "Acme,PS-1,11,2.0"));
    // Two of one identity at two addresses behind a controller: two instruments.
    for (const int a : {3, 4}) {
        Finding f =
            found("prologix", "GPIB1::" + std::to_string(a) + "::INSTR", "Acme,DM-2,0,1.0", a);
        f.interface = "PRLGX-TCPIP1::198.18.0.2::INTFC";
        d.findings.push_back(f);
    }
    // A LAN instrument alone: the lowest free address; an identity that
    // needs quoting.
    d.findings.push_back(found("vxi11", "TCPIP::198.18.0.3::INSTR", "Odd \"Co\",M\\1: x,5,1"));
    // What is not placed.
    Finding hislip = found("mdns", "TCPIP::198.18.0.4::hislip0::INSTR", "");
    hislip.reachable = false;
    hislip.failure = "HiSLIP is not reachable yet";
    d.findings.push_back(hislip);
    Finding silent = found("vxi11", "TCPIP::198.18.0.5::INSTR", "");
    silent.failure = "no *IDN? reply within 1000 ms";
    d.findings.push_back(silent);

    const std::string text = bench_text(d, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    const BenchModel& m = *parsed.model;
    ASSERT_EQ(m.instruments.size(), 4u) << text;
    ASSERT_TRUE(at(m, 7));
    EXPECT_EQ(at(m, 7)->resource, "TCPIP::198.18.0.1::5025::SOCKET");
    EXPECT_NE(text.find("# also at TCPIP::198.18.0.1::gpib0,7::INSTR (gateway-scan"),
              std::string::npos);
    ASSERT_TRUE(at(m, 3) && at(m, 4));
    EXPECT_EQ(at(m, 3)->resource, "GPIB1::3::INSTR");
    EXPECT_EQ(at(m, 3)->name, "dm_2");
    EXPECT_EQ(at(m, 4)->name, "dm_2_2");
    const auto* interfaces = std::get_if<std::vector<std::string>>(
        &m.backend(Family::gpib).settings.values.at("interfaces"));
    ASSERT_TRUE(interfaces);
    EXPECT_EQ(*interfaces, std::vector<std::string>{"PRLGX-TCPIP1::198.18.0.2::INTFC"});
    ASSERT_TRUE(at(m, 1)) << text;
    EXPECT_EQ(at(m, 1)->model.identity, "Odd \"Co\",M\\1: x,5,1");
    EXPECT_NE(
        text.find(
            "#   TCPIP::198.18.0.4::hislip0::INSTR (mdns: made up): HiSLIP is not reachable yet"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("TCPIP::198.18.0.5::INSTR (vxi11: made up): no *IDN? reply within 1000 ms"),
              std::string::npos);
    // In the order of their addresses.
    EXPECT_LT(text.find("address: 1\n"), text.find("address: 3\n"));
    EXPECT_LT(text.find("address: 4\n"), text.find("address: 7\n"));
}

TEST(DiscoveryWriter, InstrumentsPastThirtyAreNotedNotPlaced) {
    Discovered d;
    for (int i = 0; i < 31; ++i) {
        d.findings.push_back(found("mdns",
                                   "TCPIP::198.18.1." + std::to_string(i + 1) + "::5025::SOCKET",
                                   "Acme,M" + std::to_string(i) + ",1,1"));
    }
    const std::string text = bench_text(d, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    EXPECT_EQ(parsed.model->instruments.size(), 30u);
    EXPECT_NE(
        text.find("TCPIP::198.18.1.31::5025::SOCKET: Acme,M30,1,1 (no GPIB address left for it)"),
        std::string::npos);
}

TEST(DiscoveryWriter, NothingFoundIsABenchOfNothing) {
    const std::string text = bench_text(Discovered{}, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    EXPECT_FALSE(parsed.model->has(Family::gpib));
    EXPECT_FALSE(parsed.model->has(Family::jtag));
}

}  // namespace
