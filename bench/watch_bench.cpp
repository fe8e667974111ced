// Cost of one reading of `vbxdecode watch` on the simulated board, beside
// the very register loads that reading makes, replayed alone (the bridge's
// words through the mapping of its register block, the board's ports
// through libio_vbx): a reading on a quiet board (each page's registers
// loaded and compared with the last reading's) and one in which every page
// changed (every page decoded again and compared field by field). The
// counters give the loads per reading and how many registers they are.
//
// The simulator library is linked in, so the default board serves this
// process; nothing is traced.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "io_vbx.h"
#include "page_changes.h"
#include "page_registry.h"
#include "tsi148.h"
#include "vbxsim_api.h"
#include "vme_vbx.h"

namespace {

void open_board_once()
{
    static const bool opened = [] {
        unsigned long long pointer = 0;
        // The default board, built afresh (and the simulator library
        // thereby linked in, ahead of the C library).
        if (vbxsim_reset() != 0 || IO_Open() != 0 || VME_Open() != 0 ||
            VME_Tsi148Map(&pointer) != 0) {
            std::fprintf(stderr, "cannot open the simulated board\n");
            std::exit(1);
        }
        tsibase = pointer;
        tsi = reinterpret_cast<Tsi148Registers *>(pointer);
        return true;
    }();
    (void)opened;
}

std::vector<DecodedPage> read_every_page()
{
    std::vector<DecodedPage> pages;
    for (const PageEntry &entry : registered_pages())
        pages.push_back(decode_page(entry, PageMode::kReadOnly));
    return pages;
}

// One reading as watch makes it on a board that does not change: each
// page's registers loaded and found as before, no page decoded again.
void BM_WatchReading(benchmark::State &state)
{
    open_board_once();
    const std::vector<DecodedPage> last = read_every_page();
    size_t unchanged = 0;
    for (auto _ : state)
        for (const DecodedPage &page : last)
            unchanged += vbxdecode::registers_unchanged(page);
    if (unchanged != state.iterations() * last.size())
        state.SkipWithError("the board changed");
}
BENCHMARK(BM_WatchReading);

// A reading in which every page changed: every page decoded again and
// compared with the reading before.
void BM_WatchReadingEveryPageDecoded(benchmark::State &state)
{
    open_board_once();
    std::vector<DecodedPage> last = read_every_page();
    size_t changes = 0;
    for (auto _ : state) {
        std::vector<DecodedPage> pages = read_every_page();
        for (size_t i = 0; i < pages.size(); ++i)
            changes += vbxdecode::page_changes(last[i], pages[i]).size();
        last = std::move(pages);
    }
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_WatchReadingEveryPageDecoded);

// The loads of one reading alone, in its order.
void BM_RegisterLoadsOfAReading(benchmark::State &state)
{
    open_board_once();
    std::vector<std::pair<bool, uint32_t>> loads;  // (port, address)
    std::set<std::pair<bool, uint32_t>> registers;
    for (const DecodedPage &page : read_every_page()) {
        for (const DecodedRegister &reg : page.registers) {
            loads.emplace_back(reg.port, reg.address);
            registers.emplace(reg.port, reg.address);
        }
    }
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const auto &[port, address] : loads) {
            if (port) {
                unsigned char value = 0;
                if (IO_IOPeekUChar(address, &value) != 0)
                    return state.SkipWithError("IO_IOPeekUChar");
                sum += value;
            } else {
                sum += reg_read_at(address);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["loads"] = static_cast<double>(loads.size());
    state.counters["registers"] = static_cast<double>(registers.size());
}
BENCHMARK(BM_RegisterLoadsOfAReading);

}  // namespace

BENCHMARK_MAIN();
