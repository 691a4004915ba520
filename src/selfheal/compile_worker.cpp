// The one background thread of self-heal: heal requests in queue order,
// compiled and loaded outside every lock, answered through the completion
// queue that the guest thread drains.
#include <cstdio>

#include "common/switches.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/self_heal.hpp"

void self_heal_worker_main() {
    SelfHealState& s = heal_state();
    while (true) {
        HealRequest request;
        {
            std::unique_lock<std::mutex> lock(s.queue_lock);
            s.queue_wake.wait(lock, [&] { return s.stop || !s.queue.empty(); });
            if (s.stop) return;  // requests still queued are dropped
            request = std::move(s.queue.front());
            s.queue.pop_front();
        }
        HealCompletion completion;
        completion.key = self_heal_key(request.pc, request.thumb);
        std::string error;
        const bool ok = heal_compile(request, true, completion.result, &error);
        // Abandoned at shut-down: dropped like the requests still queued, so
        // the next session heals it again.
        if (!ok && heal_compiles_cancelled()) return;
        const char* mode = request.thumb ? "thumb" : "arm";
        if (ok) {
            if (!request.own_bytes.empty()) {
                const uint8_t* code = request.own_bytes.data() + (completion.result.pc - request.base);
                completion.ram_code.assign(code, code + (completion.result.end - completion.result.pc));
            }
            if (tolvane::switches().selfheal_verbose.now())
                std::fprintf(stderr,
                             "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the "
                             "interpreter bridge stops for this PC.\n",
                             request.pc, mode, heal_backend_name(s.backend), completion.result.crc, request.pc,
                             completion.result.end);
        } else {
            completion.result = HealedNative{};
            std::fprintf(stderr,
                         "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                         "session.\n",
                         request.pc, mode, error.c_str());
        }
        completion.success = ok ? 1 : 0;
        std::lock_guard<std::mutex> lock(s.completion_lock);
        s.completions.push_back(completion);
        s.posted.fetch_add(1, std::memory_order_release);
    }
}
