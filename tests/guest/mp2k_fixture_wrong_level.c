/* The sound-driver fixture whose routine, after three seconds, mixes at an
   eighth of the level its channel state describes. */
#define FIXTURE_WRONG_LEVEL_FRAME 180
#include "mp2k_fixture.c"
