/* Busy work of a second shape: handlers called through a table of function pointers, multiply and
 * divide, shifts, compare-and-branch loops over small arrays and stores into them, never idle.
 * Compiled once to cpu_dispatch_workout.s (see the command at its top); the build only assembles
 * that file. Each pass adds one to the word at 0x80010000; the program returns when that count
 * reaches the word at 0x80020000 (never when it is 0). */

#define PASSES (*(volatile unsigned int *)0x80010000)
#define PASS_LIMIT (*(volatile unsigned int *)0x80020000)
#define VALUE_COUNT 16

typedef int (*operation)(int, int);

static int values[VALUE_COUNT];
static short filtered[VALUE_COUNT];
static unsigned int history[8];
static unsigned char histogram[16];

__attribute__((noinline)) static int scale(int a, int b) { return (a * b) >> 6; }
__attribute__((noinline)) static int ratio(int a, int b) { return a / b + a % b; }
__attribute__((noinline)) static int mix(int a, int b) { return (a << 3) ^ (b >> 2) ^ (a + b); }

__attribute__((noinline)) static int clamp(int a, int b)
{
  if (a > (b << 8))
    return b << 8;
  if (a < -(b << 8))
    return -(b << 8);
  return a;
}

__attribute__((noinline)) static int wrap(int a, int b)
{
  return (int)((unsigned int)a % (unsigned int)(b | 1));
}

static operation const operations[8] = {scale, ratio, mix, clamp, wrap, mix, scale, clamp};

__attribute__((noinline)) static unsigned int checksum(const int *data, int count)
{
  unsigned int sum = 0;
  int i;
  for (i = 0; i < count; i++)
    sum = (sum << 5) + (sum >> 27) + (unsigned int)data[i];
  return sum;
}

__attribute__((noinline)) static void smooth(short *out, const int *in, int count)
{
  int i;
  for (i = 0; i < count; i++)
    out[i] = (short)((in[i] * 3 + in[(i + 1) & (VALUE_COUNT - 1)]) >> 4);
}

__attribute__((noinline)) static void count_levels(const short *in, int count)
{
  int i;
  for (i = 0; i < count; i++)
  {
    int level = in[i] >> 10;
    if (level < 0)
      level = -level;
    if (level > 15)
      level = 15;
    histogram[level]++;
  }
}

void workout_main(void)
{
  unsigned int seed = 12345;
  unsigned int pass = 0;
  int i;
  for (i = 0; i < VALUE_COUNT; i++)
    values[i] = i * 1000 - 7000;

  for (;;)
  {
    for (i = 0; i < VALUE_COUNT; i++)
    {
      seed = seed * 1103515245u + 12345u;
      values[i] = operations[(seed >> 16) & 7](values[i] + (int)(seed >> 24), (int)((seed >> 8) & 255) + 1);
    }
    smooth(filtered, values, VALUE_COUNT);
    count_levels(filtered, VALUE_COUNT);
    history[pass & 7] = checksum(values, VALUE_COUNT);
    pass++;
    PASSES = PASSES + 1;
    if (PASSES == PASS_LIMIT)
      return;
  }
}
