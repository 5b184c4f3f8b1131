/* Busy work shaped like a game's frame: calls, stores, a data-dependent branch, a table walk and a
 * short copy loop, never idle. Compiled once to cpu_workout.s (see the command at its top); the build
 * only assembles that file. Each pass adds one to the word at 0x80010000; the program returns when that
 * count reaches the word at 0x80020000 (never when it is 0). */

#define PASSES (*(volatile unsigned int *)0x80010000)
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

void workout_main(void)
{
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
    PASSES = PASSES + 1;
    if (PASSES == PASS_LIMIT)
      return;
  }
}
