#pragma once
// What the session needs of subsystems outside the session library. The mod
// catalog and the debug server are built; the others are not part of this
// build yet and answer "not here", so the session takes the path the system
// takes without them: no self-heal (misses run on the interpreter bridge) and
// no replay recorder (a replay diagnostic is refused).
namespace tolvane {

constexpr bool mod_catalog_available() { return true; }
constexpr bool debug_server_available() { return true; }

} // namespace tolvane
