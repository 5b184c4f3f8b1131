/* Busy work shaped like a game's frame: calls, stores, a data-dependent branch, a table walk and a
 * short copy loop, a state machine compiled to a jump table, recursion, calls through a table of
 * function pointers, 64-bit arithmetic through the compiler's helper routines and copies of unaligned
 * records (LWL/LWR, SWL/SWR), never idle. Compiled once to cpu_workout.s (see the command at its top);
 * the build only assembles that file. Each pass adds one to the word at 0x80010000 and stores a hash of
 * everything computed so far at 0x80010004; the program returns when the count reaches the word at
 * 0x80020000 (never when it is 0). */

#define PASSES (*(volatile unsigned int *)0x80010000)
#define HASH (*(volatile unsigned int *)0x80010004)
#define PASS_LIMIT (*(volatile unsigned int *)0x80020000)
#define ENTITY_COUNT 24
#define PACKET_BYTES 40

struct entity
{
  int x, y;
  int vx, vy;
  unsigned int flags;
  int life;
};

static struct entity entities[ENTITY_COUNT];
static unsigned char packet[PACKET_BYTES];
static unsigned char copy[PACKET_BYTES];

static const unsigned char crc8_table[16] = {0x00, 0x07, 0x0E, 0x09, 0x1C, 0x1B, 0x12, 0x15,
                                             0x38, 0x3F, 0x36, 0x31, 0x24, 0x23, 0x2A, 0x2D};
static const short wave[32] = {0,    50,   98,   142,  181,  213,  237,  251,  256,  251,  237,
                               213,  181,  142,  98,   50,   0,    -50,  -98,  -142, -181, -213,
                               -237, -251, -256, -251, -237, -213, -181, -142, -98,  -50};

__attribute__((noinline)) static int bounce(int position, int *velocity, int limit)
{
  if (position < 0)
  {
    *velocity = -*velocity;
    return -position;
  }
  if (position > limit)
  {
    *velocity = -*velocity;
    return 2 * limit - position;
  }
  return position;
}

__attribute__((noinline)) static void update_entity(struct entity *e, unsigned int tick)
{
  e->x = bounce(e->x + e->vx, &e->vx, 320 << 4);
  e->y = bounce(e->y + e->vy + (wave[(tick + e->life) & 31] >> 5), &e->vy, 240 << 4);
  if (e->flags & 1u)
  {
    if (--e->life <= 0)
    {
      e->life = 40 + (e->x & 63);
      e->flags ^= 2u;
    }
  }
  else if ((e->x ^ e->y) & 0x100)
  {
    e->flags |= 1u;
  }
}

__attribute__((noinline)) static unsigned int crc8(const unsigned char *data, int length)
{
  unsigned int crc = 0;
  while (length-- > 0)
  {
    crc = (crc << 4) ^ crc8_table[((crc >> 4) ^ (*data >> 4)) & 15];
    crc = (crc << 4) ^ crc8_table[((crc >> 4) ^ *data) & 15];
    crc &= 0xFF;
    data++;
  }
  return crc;
}

__attribute__((noinline)) static void copy_bytes(unsigned char *to, const unsigned char *from, int length)
{
  while (length-- > 0)
    *to++ = *from++;
}

/* The compiler's 64-bit division helpers: the image links no library. */
typedef unsigned long long u64;
typedef long long s64;

__attribute__((noinline)) static u64 divide_u64(u64 n, u64 d, u64 *remainder)
{
  u64 quotient = 0, rest = 0;
  int bit;
  for (bit = 63; bit >= 0; bit--)
  {
    rest = (rest << 1) | ((n >> bit) & 1);
    if (rest >= d)
    {
      rest -= d;
      quotient |= 1ull << bit;
    }
  }
  *remainder = rest;
  return quotient;
}

u64 __udivdi3(u64 n, u64 d)
{
  u64 remainder;
  return divide_u64(n, d, &remainder);
}

u64 __umoddi3(u64 n, u64 d)
{
  u64 remainder;
  divide_u64(n, d, &remainder);
  return remainder;
}

s64 __divdi3(s64 n, s64 d)
{
  u64 remainder;
  const u64 q = divide_u64(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &remainder);
  return ((n < 0) != (d < 0)) ? -(s64)q : (s64)q;
}

/* A parser's state machine: ten dense cases, a jump table. */
__attribute__((noinline)) static unsigned int next_state(unsigned int state, unsigned int input)
{
  switch (state)
  {
    case 0: return (input & 1) ? 3 : 1;
    case 1: return (input >> 1) % 10;
    case 2: return (input ^ 5) % 10;
    case 3: return input > 128 ? 9 : 4;
    case 4: return (input * 3) % 10;
    case 5: return 7;
    case 6: return (input + state) % 10;
    case 7: return input & 7;
    case 8: return (input >> 4) % 10;
    case 9: return 2;
    default: return 0;
  }
}

/* A recursive sum over halves of a buffer. */
__attribute__((noinline)) static unsigned int tree_hash(const unsigned char *data, int low, int high)
{
  unsigned int sum = 0;
  int middle;
  if (high - low <= 3)
  {
    while (low < high)
      sum = sum * 31 + data[low++];
    return sum;
  }
  middle = (low + high) / 2;
  return tree_hash(data, low, middle) * 7 + tree_hash(data, middle, high);
}

/* Operations called through a table. */
__attribute__((noinline)) static unsigned int op_add(unsigned int a, unsigned int b) { return a + b; }
__attribute__((noinline)) static unsigned int op_xor(unsigned int a, unsigned int b) { return a ^ (b << 3); }
__attribute__((noinline)) static unsigned int op_rotate(unsigned int a, unsigned int b)
{
  return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31));
}
__attribute__((noinline)) static unsigned int op_multiply(unsigned int a, unsigned int b) { return a * (b | 1); }
typedef unsigned int (*operation)(unsigned int, unsigned int);
static operation const operations[4] = {op_add, op_xor, op_rotate, op_multiply};

/* Records packed at odd offsets: their words are read and written unaligned. */
struct __attribute__((packed)) record
{
  unsigned char tag;
  unsigned int value;
  unsigned short half;
  unsigned int tail;
};
#define RECORD_COUNT 7
static struct record records[RECORD_COUNT];
static struct record records_copy[RECORD_COUNT];
static char text[48];
static const char greeting[] = "Insert coin - press start";

__attribute__((noinline)) static void copy_records(struct record *to, const struct record *from, int count)
{
  while (count-- > 0)
  {
    to->tag = from->tag;
    to->value = from->value;
    to->half = from->half;
    to->tail = from->tail ^ from->value;
    to++;
    from++;
  }
}

/* A string copy to an odd address, byte by byte, and its length. */
__attribute__((noinline)) static int copy_string(char *to, const char *from)
{
  int length = 0;
  while ((to[length] = from[length]) != 0)
    length++;
  return length;
}

__attribute__((noinline)) static unsigned int mix(unsigned int hash, unsigned int value)
{
  return (hash ^ value) * 0x01000193u;
}

__attribute__((noinline)) static unsigned int more_work(unsigned int tick, unsigned int hash)
{
  unsigned int state = tick % 10;
  u64 wide;
  s64 signed_wide;
  int i;
  for (i = 0; i < ENTITY_COUNT; i++)
  {
    state = next_state(state, packet[i]);
    hash = mix(hash, state);
    hash = operations[(packet[i] ^ i) & 3](hash, packet[i] + i);
  }
  hash = mix(hash, tree_hash(packet, 0, ENTITY_COUNT));

  wide = ((u64)hash << 32) | (tick * 2654435761u);
  hash = mix(hash, (unsigned int)(wide / (tick + 3)));
  hash = mix(hash, (unsigned int)(wide % 1000003u));
  signed_wide = -(s64)wide;
  hash = mix(hash, (unsigned int)(signed_wide / (s64)(tick + 7)));
  hash = mix(hash, (unsigned int)((wide * (u64)(hash | 1)) >> 29));

  for (i = 0; i < RECORD_COUNT; i++)
  {
    records[i].tag = (unsigned char)(hash >> (i * 3));
    records[i].value = hash + (unsigned int)i * 0x01010101u;
    records[i].half = (unsigned short)(tick + i);
    records[i].tail = records[i].value >> 3;
  }
  copy_records(records_copy, records, RECORD_COUNT);
  for (i = 0; i < RECORD_COUNT; i++)
    hash = mix(hash, records_copy[i].value ^ records_copy[i].tail ^ records_copy[i].half ^ records_copy[i].tag);
  hash = mix(hash, (unsigned int)copy_string(text + 1 + (tick & 3), greeting));
  hash = mix(hash, (unsigned int)text[1 + (tick & 3) + (tick % 20)]);
  return hash;
}

void workout_main(void)
{
  unsigned int hash = 0x811C9DC5u;
  unsigned int tick = 0;
  int i;
  for (i = 0; i < ENTITY_COUNT; i++)
  {
    entities[i].x = i * 211;
    entities[i].y = i * 97;
    entities[i].vx = (i & 7) * 5 - 17;
    entities[i].vy = (i & 3) * 9 - 13;
    entities[i].flags = i & 1;
    entities[i].life = 10 + i;
  }

  for (;;)
  {
    for (i = 0; i < ENTITY_COUNT; i++)
    {
      update_entity(&entities[i], tick);
      packet[i] = (unsigned char)(entities[i].x >> 4);
    }
    packet[ENTITY_COUNT] = (unsigned char)crc8(packet, ENTITY_COUNT);
    copy_bytes(copy, packet, PACKET_BYTES);
    if (copy[ENTITY_COUNT] & 1)
      tick += 3;
    else
      tick++;
    hash = more_work(tick, hash);
    HASH = hash;
    PASSES = PASSES + 1;
    if (PASSES == PASS_LIMIT)
      return;
  }
}
