// The C functions traced and replayed, as a direct C caller sees them.
// The library reads its environment once per process, so every case runs
// in a child process of its own with the variables it needs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig_test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void spew(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The lines of a trace without their timestamps.
std::vector<std::string> untimed(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        lines.push_back(line.starts_with('#') ? line : line.substr(space + 1));
    }
    return lines;
}

bool is_timestamp(const std::string& text) {
    const std::string pattern = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

class RecordedCalls : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("benchrig-recorded-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    struct Child {
        std::string report;  // what the body returned
        std::string errors;  // what the library printed on stderr
    };

    // Runs `body` in a child process with `variables` set, its stderr
    // going to a file.
    template <typename Body>
    Child in_child(const std::vector<std::pair<std::string, std::string>>& variables, Body body) {
        const fs::path report = path("report");
        const fs::path errors = path("stderr");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
            if (!std::freopen(errors.c_str(), "w", stderr)) ::_exit(2);
            spew(report, body());
            std::fflush(nullptr);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
        return {slurp(report), slurp(errors)};
    }

    fs::path dir_;
};

TEST_F(RecordedCalls, ADirectCallersArgumentsAreTracedAsGiven) {
    const fs::path trace = path("direct.trace");
    const Child child = in_child({{"BENCHRIG_TRACE", trace}}, [] {
        std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> scan_out{};
        char dataout[] = "xxxx";
        gpib_write(5, "bad\0byte", 8);
        gpib_write(5, "abc", -1);
        gpib_write(5, nullptr, 3);
        gpib_read(5, nullptr);
        jtag_scan_dr(0, "", scan_out.data());
        VTXScanGetPin(1, nullptr);
        parallel_port_scan(2, 10, 3, nullptr, dataout);
        return std::string();
    });
    EXPECT_EQ(child.errors, "");
    const std::vector<std::string> expected = {
        "# benchrig trace 1",
        "gpib_write(5, \"bad\\x00byte\", 8) = 8",
        "gpib_write(5, \"\", -1) = -2",
        "gpib_write(5, NULL, 3) = -1",
        "gpib_read(5, NULL) = -1",
        "jtag_scan_dr(0, \"\", out) = -2 dataout=\"ERROR: chain length 0 outside 1 to 1007\"",
        "VTXScanGetPin(1, NULL) = 0",
        "parallel_port_scan(2, 10, 3, NULL, \"xxxx\") = -1 dataout=\"xxxx\"",
    };
    EXPECT_EQ(untimed(slurp(trace)), expected);
}

TEST_F(RecordedCalls, LinesOfConcurrentCallsAreWhole) {
    const fs::path trace = path("threads.trace");
    constexpr int threads = 4;
    constexpr int calls = 100;
    in_child({{"BENCHRIG_TRACE", trace}}, [] {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([t] {
                std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply{};
                for (int i = 0; i < calls; ++i) {
                    if (t % 2 == 0)
                        jtag_set_clock(1000000 + t);
                    else
                        gpib_query(5, "*IDN?", 5, reply.data());
                }
            });
        }
        for (std::thread& thread : running) thread.join();
        return std::string();
    });
    const std::vector<std::string> whole_lines = {
        "jtag_set_clock(1000000) = 1000000",
        "jtag_set_clock(1000002) = 1000000",
        "gpib_query(5, \"*IDN?\", 5, out) = 28 reply=\"Benchrig,PS-3005,SIM0001,1.0\"",
    };
    std::istringstream in(slurp(trace));
    std::string text;
    ASSERT_TRUE(std::getline(in, text));
    EXPECT_EQ(text, "# benchrig trace 1");
    int count = 0;
    for (; std::getline(in, text); ++count) {
        ASSERT_TRUE(is_timestamp(text.substr(0, text.find(' ')))) << text;
        ASSERT_NE(
            std::find(whole_lines.begin(), whole_lines.end(), text.substr(text.find(' ') + 1)),
            whole_lines.end())
            << text;
    }
    EXPECT_EQ(count, threads * calls);
}

const std::string recorded =
    "# benchrig trace 1\n"
    "2026-12-22T16:30:01.000001Z gpib_query(5, \"*IDN?\", 5, out) = 9 reply=\"Replayed!\"\n"
    "2026-12-22T16:30:01.000002Z jtag_scan_ir(4, \"1111\", out) = 4 dataout=\"0101\"\n"
    "2026-12-22T16:30:01.000003Z parallel_port_scan(2, 10, 3, \"11\", \"xxxx\") = 2 "
    "dataout=\"01xx\"\n"
    "2026-12-22T16:30:01.000004Z VTXScanGetPin(1, out) = 1 level=1\n"
    "2026-12-22T16:30:01.000005Z VTXScanGetPin(99, out) = 0\n"
    "2026-12-22T16:30:01.000006Z gpib_read(5, NULL) = -1\n";

// Every call of `recorded` in turn, each output shown beside its result.
std::string replay_every_call() {
    std::ostringstream report;
    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply;
    reply.fill('#');
    report << gpib_query(5, "*IDN?", 5, reply.data()) << " " << reply.data() << "\n";
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> scan_out;
    scan_out.fill('#');
    report << jtag_scan_ir(4, "1111", scan_out.data()) << " " << scan_out.data() << "\n";
    char dataout[] = "xxxx";
    report << parallel_port_scan(2, 10, 3, "11", dataout) << " " << dataout << "\n";
    signed char level = 7;
    report << VTXScanGetPin(1, &level) << " " << int(level) << "\n";
    level = 7;
    report << VTXScanGetPin(99, &level) << " " << int(level) << "\n";
    report << gpib_read(5, nullptr) << "\n";
    return report.str();
}

TEST_F(RecordedCalls, AReplayWritesTheRecordedOutputsIntoTheCallersBuffers) {
    const fs::path trace = path("recorded.trace");
    spew(trace, recorded);
    const Child child = in_child({{"BENCHRIG_REPLAY", trace}}, replay_every_call);
    EXPECT_EQ(child.errors, "");
    EXPECT_EQ(child.report, "9 Replayed!\n4 0101\n2 01xx\n1 1\n0 7\n-1\n");
}

TEST_F(RecordedCalls, AfterAMismatchEveryCallFailsAndWritesOnlyEmptyText) {
    const fs::path trace = path("recorded.trace");
    spew(trace, recorded);
    const Child child = in_child({{"BENCHRIG_REPLAY", trace}}, [] {
        jtag_reset();
        return replay_every_call();
    });
    EXPECT_EQ(child.errors, "benchrig: replay " + trace.string() +
                                ":2: the call does not match the trace; every later call fails\n"
                                "  expected: gpib_query(5, \"*IDN?\", 5, out)\n"
                                "  actual:   jtag_reset()\n");
    EXPECT_EQ(child.report, "-11 \n-11 \n-11 xxxx\n0 7\n0 7\n-11\n");
}

TEST_F(RecordedCalls, ATraceMayBeReplayedIntoItself) {
    const fs::path trace = path("recorded.trace");
    spew(trace, recorded);
    const Child child =
        in_child({{"BENCHRIG_REPLAY", trace}, {"BENCHRIG_TRACE", trace}}, replay_every_call);
    EXPECT_EQ(child.errors, "");
    EXPECT_EQ(child.report, "9 Replayed!\n4 0101\n2 01xx\n1 1\n0 7\n-1\n");
    EXPECT_EQ(untimed(slurp(trace)), untimed(recorded));
}

}  // namespace
}  // namespace benchrig_test
