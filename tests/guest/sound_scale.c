/* Sound you can hear: after a few silent frames, a C major scale (C4 to C5)
   on square channel 1, each note held kNoteFrames frames, then a 1,024 Hz
   sine played through direct sound A: 16 samples a period at 16,384 samples
   a second (timer 0), fed to FIFO A by DMA 1 in sound-FIFO mode. Frames
   are counted by polling VCOUNT. The word at 0x0203FF00 tells the host what
   is playing: 0 during the silent start, 1..8 the scale's notes, 9 the
   sine, 10 when everything is silent again. */
typedef signed char s8;
typedef unsigned short u16;
typedef unsigned int u32;

#include "sound_registers.h"

/* SOUNDBIAS: bias level 0x100 and the resolution (the sample rate); a
   variant image defines its own before including this file. */
#ifndef SOUND_SCALE_BIAS
#define SOUND_SCALE_BIAS 0x0200   /* 32,768 samples a second */
#endif

enum { kLeadInFrames = 3, kNoteFrames = 15, kSineFrames = 30, kSineBytes = 16384 };

static volatile u32* const phase = (volatile u32*)0x0203FF00;
static s8* const sine_buffer = (s8*)0x02010000; /* one second of samples */

/* Square frequency values: 131,072 / (2048 - n) Hz. */
static const u16 scale[8] = {1547, 1602, 1650, 1673, 1714, 1750, 1783, 1798};

/* One period of a sine, 16 signed 8-bit samples. */
static const s8 sine[16] = {0, 49, 90, 117, 127, 117, 90, 49, 0, -49, -90, -117, -127, -117, -90, -49};

static void wait_frames(u32 frames) {
    while (frames--) {
        while (REG16(VCOUNT) >= 160) {}
        while (REG16(VCOUNT) < 160) {}
    }
}

int main(void) {
    *phase = 0;
    REG16(SOUNDCNT_X) = 0x0080;   /* master enable first: PSG registers need it */
    REG16(SOUNDBIAS) = SOUND_SCALE_BIAS;
    REG16(SOUNDCNT_L) = 0x1177;   /* square 1 on both sides, PSG volume 7/7 */
    REG16(SOUNDCNT_H) = 0x0002;   /* PSG at 100 %, direct sound off */
    REG16(SOUND1CNT_L) = 0x0008;  /* no sweep */
    REG16(SOUND1CNT_H) = 0xF080;  /* envelope 15, constant; duty 50 % */
    wait_frames(kLeadInFrames);   /* silence first */

    for (u32 i = 0; i < 8; ++i) {
        wait_frames(1);
        REG16(SOUND1CNT_X) = (u16)(0x8000 | scale[i]); /* restart, no length */
        *phase = i + 1;
        wait_frames(kNoteFrames - 1);
    }

    for (u32 i = 0; i < kSineBytes; ++i) sine_buffer[i] = sine[i & 15];
    wait_frames(1);
    REG16(SOUNDCNT_L) = 0x0077;   /* square 1 off both sides */
    REG16(SOUNDCNT_H) = 0x0B06;   /* FIFO A reset, 100 %, both sides, timer 0 */
    REG32(DMA1SAD) = (u32)sine_buffer;
    REG32(DMA1DAD) = FIFO_A;
    REG16(DMA1CNT_L) = 4;
    REG16(DMA1CNT_H) = 0xB640;    /* enable, sound FIFO timing, 32-bit, repeat, dest fixed */
    REG16(TM0CNT_L) = 0xFC00;     /* 65,536 - 1,024 cycles: 16,384 overflows a second */
    REG16(TM0CNT_H) = 0x0080;
    *phase = 9;
    wait_frames(kSineFrames);

    REG16(TM0CNT_H) = 0;
    REG16(DMA1CNT_H) = 0;
    REG16(SOUNDCNT_X) = 0;        /* master off: silence */
    *phase = 10;
    for (;;) {}
}
