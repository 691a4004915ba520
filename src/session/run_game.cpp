#include "session/run_game.hpp"

#include "session/session.hpp"

namespace tolvane {

int run_game(int argc, char** argv, const RunOptions& options) {
    Session session(argc, argv, options);
    if (int code = session_start(session); code >= 0) return code;
    if (int code = session_run(session); code != 0) return code;
    return session_shutdown(session, 0);
}

} // namespace tolvane
