/* Busy work of a third shape: a loop that calls a table of twenty small integer functions through a
 * function pointer (signed and unsigned divides and remainders, the high words of 64-bit multiplies,
 * shifts), folding each result into a running hash, never idle. Compiled once to
 * cpu_function_table_workout.s (see the command at its top); the build only assembles that file.
 * Each pass adds one to the word at 0x80010000; the program returns when that count reaches the word
 * at 0x80020000 (never when it is 0). */

#define PASSES (*(volatile unsigned int *)0x80010000)
#define PASS_LIMIT (*(volatile unsigned int *)0x80020000)
#define CALLS_PER_PASS 64

typedef unsigned int (*function)(unsigned int, unsigned int);

static unsigned int hashes[4];

__attribute__((noinline)) static unsigned int f_div(unsigned int a, unsigned int b) { return (int)a / (int)(b | 1); }
__attribute__((noinline)) static unsigned int f_rem(unsigned int a, unsigned int b) { return (int)a % (int)(b | 1); }
__attribute__((noinline)) static unsigned int f_divu(unsigned int a, unsigned int b) { return a / (b | 1); }
__attribute__((noinline)) static unsigned int f_remu(unsigned int a, unsigned int b) { return a % (b | 1); }
__attribute__((noinline)) static unsigned int f_mulhi(unsigned int a, unsigned int b)
{
  return (unsigned int)(((long long)(int)a * (int)b) >> 32);
}
__attribute__((noinline)) static unsigned int f_mulhu(unsigned int a, unsigned int b)
{
  return (unsigned int)(((unsigned long long)a * b) >> 32);
}
__attribute__((noinline)) static unsigned int f_mul(unsigned int a, unsigned int b) { return a * b + 1; }
__attribute__((noinline)) static unsigned int f_shl(unsigned int a, unsigned int b) { return a << (b & 31); }
__attribute__((noinline)) static unsigned int f_shr(unsigned int a, unsigned int b) { return a >> (b & 31); }
__attribute__((noinline)) static unsigned int f_sar(unsigned int a, unsigned int b) { return (int)a >> (b & 31); }
__attribute__((noinline)) static unsigned int f_rotl(unsigned int a, unsigned int b)
{
  return (a << (b & 31)) | (a >> ((32 - b) & 31));
}
__attribute__((noinline)) static unsigned int f_xor(unsigned int a, unsigned int b) { return a ^ (b * 0x9E3779B9u); }
__attribute__((noinline)) static unsigned int f_add(unsigned int a, unsigned int b) { return a + b + (a >> 3); }
__attribute__((noinline)) static unsigned int f_sub(unsigned int a, unsigned int b) { return a - (b << 2); }
__attribute__((noinline)) static unsigned int f_min(unsigned int a, unsigned int b)
{
  return ((int)a < (int)b) ? a : b;
}
__attribute__((noinline)) static unsigned int f_max(unsigned int a, unsigned int b) { return (a > b) ? a : b; }
__attribute__((noinline)) static unsigned int f_abs(unsigned int a, unsigned int b)
{
  const int d = (int)(a - b);
  return (d < 0) ? (unsigned int)-d : (unsigned int)d;
}
__attribute__((noinline)) static unsigned int f_avg(unsigned int a, unsigned int b) { return (a >> 1) + (b >> 1) + (a & b & 1); }
__attribute__((noinline)) static unsigned int f_mod7(unsigned int a, unsigned int b) { return (a % 7u) * (b % 13u); }
__attribute__((noinline)) static unsigned int f_scale(unsigned int a, unsigned int b)
{
  return (unsigned int)(((long long)(int)a * (int)(b & 0xFFFF)) >> 16);
}

static function const functions[20] = {f_div, f_rem,  f_divu, f_remu, f_mulhi, f_mulhu, f_mul,  f_shl,  f_shr,  f_sar,
                                       f_rotl, f_xor, f_add,  f_sub,  f_min,   f_max,   f_abs,  f_avg,  f_mod7, f_scale};

void workout_main(void)
{
  unsigned int state = 0x12345678u;
  unsigned int hash = 2166136261u;
  unsigned int pass = 0;
  for (;;)
  {
    int i;
    for (i = 0; i < CALLS_PER_PASS; i++)
    {
      state = state * 1664525u + 1013904223u;
      const unsigned int result = functions[(state >> 16) % 20u](state ^ hash, (state >> 7) + (unsigned int)i);
      hash = (hash ^ result) * 16777619u;
      hash ^= hash >> 13;
    }
    hashes[pass & 3] = hash;
    pass++;
    PASSES = PASSES + 1;
    if (PASSES == PASS_LIMIT)
      return;
  }
}
