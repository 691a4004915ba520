// The interpreter's handlers over the straight runs' bus (in a file of their
// own so that the two sets compile side by side).
#include "armv4t/interpreter/handlers.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_step.hpp"

template armv4t::Handler<tolvane::QuickInterpBus>
armv4t::select_handler<tolvane::QuickInterpBus>(const armv4t::DecodedInstruction& insn);
