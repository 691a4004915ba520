/*
 * Runs one session from start to shut-down and turns its outcome, an exception included, into the
 * process exit code.
 */
#include "session/run_game.hpp"

#include <cstdio>
#include <exception>

#include "session/session.hpp"

namespace tolvane {

int run_game(int argc, char** argv, const RunOptions& options) {
    Session session(argc, argv, options);
    try {
        // A negative code means go on; zero already ends the process successfully, unlike
        // session_run below, where zero leads to the shut-down.
        if (int code = session_start(session); code >= 0) return code;
        if (int code = session_run(session); code != 0) return code;
        return session_shutdown(session, session.server_failed ? 1 : 0);
    } catch (const std::exception& e) {
        // Whatever ended the session, the player's save is written first.
        std::fprintf(stderr, "[tolvane:runtime] session ended by an error: %s\n", e.what());
        session_flush_save(session);
        return 1;
    }
}

} // namespace tolvane
