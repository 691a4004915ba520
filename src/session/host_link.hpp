#pragma once
// What the session needs of subsystems outside the session library: the mod
// catalog and the debug server are built.
namespace tolvane {

constexpr bool mod_catalog_available() { return true; }
constexpr bool debug_server_available() { return true; }

} // namespace tolvane
