#pragma once
// What the session needs of subsystems that are not part of this build yet.
// Each answers "not here", so the session takes the path the system takes
// without them: no mod catalog, no self-heal (misses run on the interpreter
// bridge), no debug server and no replay recorder (a replay diagnostic is
// refused).
namespace tolvane {

constexpr bool mod_catalog_available() { return false; }
constexpr bool debug_server_available() { return false; }

} // namespace tolvane
