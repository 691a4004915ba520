/* The sound scale at SOUNDBIAS resolution 3: 262,144 samples a second,
   eight times as many samples a frame for the same notes. */
#define SOUND_SCALE_BIAS 0xC200
#include "sound_scale.c"
