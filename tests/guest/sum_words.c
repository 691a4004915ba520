/* Freestanding C guest: sums a table kept in IWRAM (copied by crt0) into
   EWRAM, divides to pull in the compiler's helper routines, then spins. */
typedef unsigned int u32;

__attribute__((section(".iwram"))) static u32 table[4] = {1, 2, 3, 4};
__attribute__((section(".ewram"))) volatile u32 result = 0xFFFFFFFF;
volatile u32 divisor = 3;

int main(void) {
    u32 sum = 0;
    for (int i = 0; i < 4; ++i) sum += table[i];
    result = sum / divisor;
    for (;;) {}
}
