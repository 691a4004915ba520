#pragma once
// What the generated case units export to the comparison test.
#include <cstddef>
#include <cstdint>

#include "runtime/dispatch.hpp"

namespace differential {

// One case in one placement: its entry host and the dispatch table that
// binds its functions and its stop addresses.
struct Host {
    uint32_t case_index;
    uint32_t placement;  // 0 ROM, 1 IWRAM
    void (*entry)();
    const tolvane::RuntimeDispatchEntry* table;
    uint32_t table_count;
};

struct HostList {
    const Host* hosts;
    size_t count;
};

extern const HostList kHostLists[];
extern const size_t kHostListCount;

// Host function of every stop address: the case has left its code.
void stop_host();

}  // namespace differential
