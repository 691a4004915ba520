/* A guest with a sound driver laid out like the MP2K driver: a SoundInfo
   record (its address at 0x03007FF0) with 64-byte channel records, wave
   headers, the driver's literal pool in ROM, and a Thumb mixing routine in
   IWRAM. Each VBlank the main loop restarts the sound DMA every second
   frame, lets its small sequencer start and release notes, marks the
   SoundInfo busy and calls the routine, which steps each channel's envelope
   and mixes one frame (224 samples at 13,379 Hz, 8-bit) into the half of a
   double buffer that DMA 1 streams to FIFO A next (SOUNDBIAS resolution 1).

   Channel 0 plays a looped 32-sample wave at four pitches (attack, decay,
   sustain, release); channel 1 a compressed, fixed-rate wave without a loop
   that ends on its own. Only the right volumes are set, as FIFO B is silent.

   A variant defines FIXTURE_WRONG_LEVEL_FRAME: from that frame on its
   routine mixes at an eighth of the level the channel state describes. */
typedef signed char s8;
typedef unsigned char u8;
typedef short s16;
typedef unsigned short u16;
typedef int s32;
typedef unsigned int u32;

#include "sound_registers.h"

#ifndef FIXTURE_WRONG_LEVEL_FRAME
#define FIXTURE_WRONG_LEVEL_FRAME 0xFFFFFFFFu
#endif

#define IWRAM_CODE __attribute__((section(".iwram"), target("thumb"), noinline))
#define IWRAM_DATA __attribute__((section(".iwram.tables")))

enum {
    kPcmRate = 13379,
    kSamplesPerFrame = 224,   /* 224 x 1,254 cycles = one frame */
    kTimerReload = 65536 - 1254,
    kDmaPeriod = 2,           /* frames per pass over the buffer */
    kChannels = 4,
    kIdentIdle = 0x68736D53,
    kIdentBusy = 0x68736D54,
};

/* Status: bit 7 note start, bit 6 release, bits 0-1 phase. */
enum { kStart = 0x80, kRelease = 0x40, kAttack = 3, kDecay = 2, kSustain = 1 };
/* Type: bit 3 plays at the mixing rate, bit 5 compressed samples. */
enum { kFixedRate = 0x08, kCompressed = 0x20 };

struct Wave {
    u16 type;
    u16 flags;          /* 0x4000: looped */
    u32 frequency;
    u32 loop_start;
    u32 size;           /* samples */
    s8 data[];
};

struct Channel {
    u8 status;          /* +0 */
    u8 type;            /* +1 */
    u8 right;           /* +2 */
    u8 left;            /* +3 */
    u8 attack;          /* +4 */
    u8 decay;           /* +5 */
    u8 sustain;         /* +6 */
    u8 release;         /* +7 */
    u8 unused8;
    u8 envelope;        /* +9 */
    u8 unused10[2];
    u8 echo_volume;     /* +12 */
    u8 echo_length;     /* +13 */
    u8 unused14[10];
    u32 count;          /* +24: samples left in the wave */
    u32 unused28;
    u32 frequency;      /* +32: source samples a second */
    const struct Wave* wave; /* +36 */
    u32 position;       /* +40: 16.16 source position */
    u32 step;           /* +44: 16.16 source samples per mixed sample */
    s32 block;          /* +48: compressed block held in `decoded` */
    u32 unused52[3];
};

struct SoundInfo {
    u32 ident;          /* +0 */
    u8 dma_counter;     /* +4: frames until the buffer starts over */
    u8 reverb;          /* +5 */
    u8 max_channels;    /* +6 */
    u8 master_volume;   /* +7 */
    u8 unused8[3];
    u8 dma_period;      /* +11 */
    u32 unused12;
    u32 samples_per_vblank; /* +16 */
    u32 pcm_frequency;  /* +20 */
    u32 unused24[14];
    struct Channel channels[12]; /* +80 */
};

_Static_assert(__builtin_offsetof(struct Channel, count) == 24, "channel layout");
_Static_assert(__builtin_offsetof(struct Channel, wave) == 36, "channel layout");
_Static_assert(sizeof(struct Channel) == 64, "channel layout");
_Static_assert(__builtin_offsetof(struct SoundInfo, pcm_frequency) == 20, "SoundInfo layout");
_Static_assert(__builtin_offsetof(struct SoundInfo, channels) == 80, "SoundInfo layout");

void sound_main_ram(void);

/* The driver's literal pool: where the SoundInfo pointer lives, the ident,
   the RAM routine, VCOUNT and a timing constant. */
const u32 driver_pool[5] = {0x03007FF0, kIdentIdle, (u32)sound_main_ram, VCOUNT, 0x350};

static struct SoundInfo info;
static s8 decoded[12][64];
static s16 mix[kSamplesPerFrame];
/* Two frames of samples, and room for the DMA's read-ahead past the end. */
static s8 pcm_buffer[kDmaPeriod * kSamplesPerFrame + 32] __attribute__((aligned(4)));
static u32 mix_shift = 8;

static const s8 delta_table[16] IWRAM_DATA = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};

/* One step of the envelope at the start of a frame; 0 when the note ends. */
static inline __attribute__((always_inline)) u32 envelope_step(struct Channel* ch) {
    u32 s = ch->status;
    u32 e = ch->envelope;
    if (s & kStart) {
        if (s & kRelease) return 0;
        ch->position = 0;
        ch->count = ch->wave->size;
        ch->block = -1;
        if (ch->attack == 255) {
            e = 255;
            s = kDecay;
        } else {
            e = ch->attack;
            s = kAttack;
        }
    } else if (s & kRelease) {
        e = (e * ch->release) >> 8;
        if (e == 0) return 0;
    } else if ((s & 3) == kAttack) {
        if (ch->attack + e <= 254) {
            e += ch->attack;
        } else {
            e = 255;
            s = kDecay;
        }
    } else if ((s & 3) == kDecay) {
        const u32 x = (e * ch->decay) >> 8;
        if (ch->sustain < x) {
            e = x;
        } else {
            e = ch->sustain;
            s = kSustain;
        }
    }
    ch->status = (u8)s;
    ch->envelope = (u8)e;
    return 1;
}

/* The driver's 4-bit delta format: 64 samples in 33 bytes. */
static inline __attribute__((always_inline)) void decode_block(const s8* data, u32 q, s8* d) {
    const u8* src = (const u8*)data + 33 * q;
    s32 v = (s8)src[0];
    d[0] = (s8)v;
    for (u32 i = 1; i < 64; ++i) {
        const u32 byte = src[1 + (i >> 1)];
        v = (s8)(v + delta_table[(i & 1) ? (byte & 15) : (byte >> 4)]);
        d[i] = (s8)v;
    }
}

static inline __attribute__((always_inline)) void render(struct Channel* ch, s8* d, u32 n, s32 volume) {
    const struct Wave* w = ch->wave;
    const u32 size = w->size;
    const u32 looped = w->flags >= 0x4000;
    u32 pos = ch->position;
    for (u32 i = 0; i < n; ++i) {
        u32 k = pos >> 16;
        if (k >= size) {
            if (!looped) {
                ch->status = 0;
                ch->count = 0;
                ch->position = pos;
                return;
            }
            while (k >= size) {
                pos -= (size - w->loop_start) << 16;
                k = pos >> 16;
            }
        }
        s32 sample;
        if (ch->type & kCompressed) {
            if ((s32)(k >> 6) != ch->block) {
                ch->block = (s32)(k >> 6);
                decode_block(w->data, k >> 6, d);
            }
            sample = d[k & 63];
        } else {
            sample = w->data[k];
        }
        mix[i] = (s16)(mix[i] + ((sample * volume) >> 8));
        pos += ch->step;
    }
    ch->position = pos;
    ch->count = size - (pos >> 16 < size ? pos >> 16 : size);
}

/* The mixing routine the main loop calls once a frame. */
IWRAM_CODE void sound_main_ram(void) {
    struct SoundInfo* si = *(struct SoundInfo* volatile*)0x03007FF0;
    const u32 n = si->samples_per_vblank;
    u32 half = si->dma_period - si->dma_counter + 1;
    if (half >= si->dma_period) half -= si->dma_period;
    s8* out = pcm_buffer + half * n;
    for (u32 i = 0; i < n; ++i) mix[i] = 0;
    const u32 master = si->master_volume & 15;
    for (u32 c = 0; c < si->max_channels; ++c) {
        struct Channel* ch = &si->channels[c];
        if ((ch->status & 0xC7) == 0) continue;
        if (!envelope_step(ch)) {
            ch->status = 0;
            continue;
        }
        const s32 volume = (s32)((((ch->envelope * (master + 1)) >> 4) * ch->right) >> 8);
        render(ch, decoded[c], n, volume);
    }
    const u32 shift = mix_shift;
    for (u32 i = 0; i < n; ++i) {
        s32 v = ((s32)mix[i] << 8) >> shift;
        if (v > 127) v = 127;
        if (v < -128) v = -128;
        out[i] = (s8)v;
    }
}

/* Samples of a sine period of 32, amplitude 100. */
static const s8 sine32[32] = {0,    20,   38,   56,   71,   83,   92,   98,  100, 98,  92,
                              83,   71,   56,   38,   20,   0,    -20,  -38, -56, -71, -83,
                              -92,  -98,  -100, -98,  -92,  -83,  -71,  -56, -38, -20};

enum { kToneSize = 32, kPluckSize = 4096 };

static struct {
    struct Wave header;
    s8 data[kToneSize];
} tone __attribute__((section(".ewram"), aligned(4)));

static struct {
    struct Wave header;
    s8 data[(kPluckSize / 64) * 33];
} pluck __attribute__((section(".ewram"), aligned(4)));

/* Encodes `size` samples of a sine of period 32 whose amplitude falls to a
   quarter, block by block, choosing each delta nearest the target. */
static void encode_pluck(void) {
    u8* out = (u8*)pluck.data;
    s32 amplitude = 256;
    for (u32 q = 0; q < kPluckSize / 64; ++q) {
        u8* block = out + 33 * q;
        for (u32 b = 0; b < 33; ++b) block[b] = 0;
        s32 v = 0;
        for (u32 i = 0; i < 64; ++i) {
            const s32 target = (sine32[(q * 64 + i) & 31] * amplitude) >> 8;
            if (i == 0) {
                v = target;
                block[0] = (u8)(s8)v;
                continue;
            }
            u32 best = 0;
            s32 best_error = 1 << 30;
            for (u32 nib = 0; nib < 16; ++nib) {
                const s32 next = (s8)(v + delta_table[nib]);
                const s32 error = next > target ? next - target : target - next;
                if (error < best_error) {
                    best_error = error;
                    best = nib;
                }
            }
            v = (s8)(v + delta_table[best]);
            block[1 + (i >> 1)] |= (u8)((i & 1) ? best : best << 4);
        }
        amplitude -= 3;
    }
}

static void wait_vblank(void) {
    while (REG16(VCOUNT) >= 160) {}
    while (REG16(VCOUNT) < 160) {}
}

static void restart_dma(void) {
    REG16(DMA1CNT_H) = 0;
    REG16(SOUNDCNT_H) = 0x0B06;   /* FIFO A reset, 100 %, both sides, timer 0 */
    REG32(DMA1SAD) = (u32)pcm_buffer;
    REG32(DMA1DAD) = FIFO_A;
    REG16(DMA1CNT_H) = 0xB640;    /* enable, sound FIFO timing, 32-bit, repeat, dest fixed */
}

static void note_on(struct Channel* ch, u32 frequency) {
    ch->frequency = frequency;
    /* 16.16 source samples per mixed sample. */
    ch->step = (ch->type & kFixedRate) ? 1u << 16 : (frequency << 16) / kPcmRate;
    ch->status = kStart;
}

/* Channel 0 starts a note every 40 frames and releases it 28 frames in;
   channel 1 plucks every 60 frames from frame 20. */
static void sequencer(u32 frame) {
    static const u32 pitches[4] = {32 * 262, 32 * 330, 32 * 392, 32 * 523};
    struct Channel* lead = &info.channels[0];
    struct Channel* bass = &info.channels[1];
    if (frame % 40 == 1) note_on(lead, pitches[(frame / 40) & 3]);
    if (frame % 40 == 29 && lead->status) lead->status |= kRelease;
    if (frame % 60 == 20) note_on(bass, kPcmRate);
    if (frame >= FIXTURE_WRONG_LEVEL_FRAME) mix_shift = 11;
}

static void set_up_channels(void) {
    tone.header.flags = 0x4000;
    tone.header.loop_start = 0;
    tone.header.size = kToneSize;
    for (u32 i = 0; i < kToneSize; ++i) tone.data[i] = (s8)((sine32[i] * 9) / 10);
    pluck.header.flags = 0;
    pluck.header.size = kPluckSize;
    encode_pluck();

    struct Channel* lead = &info.channels[0];
    lead->type = 0;
    lead->right = 150;
    lead->attack = 40;
    lead->decay = 240;
    lead->sustain = 140;
    lead->release = 210;
    lead->wave = &tone.header;
    struct Channel* bass = &info.channels[1];
    bass->type = kFixedRate | kCompressed;
    bass->right = 150;
    bass->attack = 255;
    bass->decay = 235;
    bass->sustain = 90;
    bass->release = 180;
    bass->wave = &pluck.header;
}

int main(void) {
    info.ident = kIdentIdle;
    info.max_channels = kChannels;
    info.master_volume = 15;
    info.dma_period = kDmaPeriod;
    info.dma_counter = 1;
    info.samples_per_vblank = kSamplesPerFrame;
    info.pcm_frequency = kPcmRate;
    set_up_channels();
    *(struct SoundInfo* volatile*)0x03007FF0 = &info;

    REG16(SOUNDCNT_X) = 0x0080;   /* master enable */
    REG16(SOUNDBIAS) = 0x4200;    /* bias 0x100, resolution 1: 65,536 samples a second */
    REG16(SOUNDCNT_H) = 0x0B06;
    REG16(TM0CNT_L) = kTimerReload;
    REG16(TM0CNT_H) = 0x0080;

    void (*const driver)(void) = (void (*)(void))driver_pool[2];
    for (u32 frame = 0;; ++frame) {
        wait_vblank();
        if (--info.dma_counter == 0) {
            info.dma_counter = kDmaPeriod;
            restart_dma();
        }
        sequencer(frame);
        info.ident = kIdentBusy;
        driver();
        info.ident = kIdentIdle;
    }
}
