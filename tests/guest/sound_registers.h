/* The registers the sound guests program: VCOUNT, the sound unit, FIFO A,
   DMA 1 and timer 0. Needs u16 and u32. */
#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))

#define VCOUNT 0x04000006
#define SOUND1CNT_L 0x04000060
#define SOUND1CNT_H 0x04000062
#define SOUND1CNT_X 0x04000064
#define SOUNDCNT_L 0x04000080
#define SOUNDCNT_H 0x04000082
#define SOUNDCNT_X 0x04000084
#define SOUNDBIAS 0x04000088
#define FIFO_A 0x040000A0
#define DMA1SAD 0x040000BC
#define DMA1DAD 0x040000C0
#define DMA1CNT_L 0x040000C4
#define DMA1CNT_H 0x040000C6
#define TM0CNT_L 0x04000100
#define TM0CNT_H 0x04000102
