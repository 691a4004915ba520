// The interpreter's handlers over the forced interpreter's bus: its class is
// final, so every access and timing query inside a handler is a direct call.
#include "armv4t/interpreter/handlers.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_step.hpp"

template armv4t::Handler<tolvane::ForceInterpBus>
armv4t::select_handler<tolvane::ForceInterpBus>(const armv4t::DecodedInstruction& insn);
