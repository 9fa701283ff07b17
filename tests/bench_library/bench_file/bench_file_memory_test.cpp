// A bench file read while memory runs out: whichever allocation fails, the
// reader says so in words, at a line, and never throws. This program replaces
// operator new, so that a test can make any one allocation fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench_text.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> failing{-1};  // the allocation that fails, counted from 0; -1: none

}  // namespace

// These are the program's operator new and delete, so malloc and free pair
// up; gcc cannot see that from inside them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every form but the aligned ones, so that each block is freed by the
// family of functions that allocated it.
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed) &&
        allocations.fetch_add(1, std::memory_order_relaxed) ==
            failing.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace benchrig_test {
namespace {

// Reads `text` counting its allocations, with the one numbered `fail` (if
// any) failing.
benchrig::ParsedBench parse_failing(const std::string& text, long fail) {
    allocations = 0;
    failing = fail;
    counting = true;
    benchrig::ParsedBench parsed;
    try {
        parsed = benchrig::parse_bench(text, "bench.yaml");
    } catch (...) {
        counting = false;
        ADD_FAILURE() << "the reader threw when allocation " << fail << " failed";
        return {};
    }
    counting = false;
    return parsed;
}

TEST(BenchFileMemory, WhereverMemoryRunsOutTheReaderSaysSoAtALine) {
    const std::string text(benchrig::default_bench_text());
    // Once to make what the first read makes once for the process (the
    // YAML reader's tables, the common commands), then counted.
    ASSERT_TRUE(benchrig::parse_bench(text, "bench.yaml").model);
    ASSERT_TRUE(parse_failing(text, -1).model);
    const long total = allocations;
    ASSERT_GT(total, 1000);
    // Allocations spread over the whole read: the bounds, the YAML
    // document, the reader and the model checks.
    constexpr long tries = 60;
    for (long step = 0; step < tries; ++step) {
        const long fail = total * step / tries;
        const benchrig::ParsedBench parsed = parse_failing(text, fail);
        EXPECT_FALSE(parsed.model) << "allocation " << fail;
        ASSERT_EQ(parsed.diagnostics.size(), 1u) << "allocation " << fail;
        const benchrig::BenchDiagnostic& said = parsed.diagnostics.front();
        EXPECT_TRUE(said.message.starts_with("out of memory ")) << said.text();
        EXPECT_GE(said.line, 1) << said.text();
    }
}

}  // namespace
}  // namespace benchrig_test
