/*
 * Passes the process arguments to program_main and returns its exit status.
 */
#include "game/game_descriptor.hpp"

int main(int argc, char** argv) { return quelmarch::program_main(argc, argv); }
