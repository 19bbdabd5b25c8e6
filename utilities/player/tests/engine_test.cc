// Pure rules of the engine: gain curve, strides, ring indexes, seek clamping,
// and the packet queue's accounting.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine.h"

// At 0.5 the gain is 0.125, so 8000 gives 1000. Fractions are cut toward zero: -1.125 becomes -1
// and 0.875 becomes 0. A volume of 0.9997 would cube to 9991 for 10000, yet the sample must stay
// 10000: close to full volume it passes unchanged.
TEST(PlayerRules, GainCurveIsVolumeCubedAndTruncates) {
  struct Case {
    double volume;
    int16_t in, out;
  } cases[] = {{1.0, 32767, 32767}, {1.0, -32768, -32768}, {0.5, 8000, 1000}, {0.5, -9, -1},
               {0.5, 7, 0},        {0.0, 1234, 0},         {0.9997, 10000, 10000}, {0.999, 10000, 9970}};
  for (const Case &c : cases) {
    int16_t s = c.in;
    apply_gain(&s, 1, c.volume);
    EXPECT_EQ(s, c.out) << "volume " << c.volume << " in " << c.in;
  }
}

// A pixel takes 4 bytes: 17 pixels are 68 bytes and round up to 128, while 16 fit 64 exactly.
TEST(PlayerRules, StrideIsSmallestMultipleOf64) {
  std::pair<int, int> cases[] = {{1, 64}, {16, 64}, {17, 128}, {320, 1280}, {321, 1344}, {1920, 7680}};
  for (auto [w, stride] : cases) EXPECT_EQ(frame_stride(w), stride) << w;
}

TEST(PlayerRules, SlotBufferOnlyGrows) {
  FrameSlot s;
  ASSERT_TRUE(grow_slot(&s, 10, 64));
  uint8_t *first = s.pixels;
  EXPECT_EQ(s.capacity, 640);
  ASSERT_TRUE(grow_slot(&s, 5, 64));
  // The smaller frame must reuse the same buffer, not just report the same capacity.
  EXPECT_EQ(s.pixels, first);
  EXPECT_EQ(s.capacity, 640);
  ASSERT_TRUE(grow_slot(&s, 20, 64));
  EXPECT_EQ(s.capacity, 1280);
  g_free(s.pixels);
}

// The lock is held throughout, as ring_advance works on the global ring and does not lock for
// itself.
TEST(PlayerRules, RingIndexesAndAdvance) {
  std::lock_guard<std::mutex> l(engine.lock);
  engine.ring = FrameRing{};
  FrameRing &r = engine.ring;
  r.count = 2;  // two frames waiting, none shown
  EXPECT_EQ(ring_next_index(r), 0);
  EXPECT_EQ(ring_fill_index(r), 2);
  ring_advance();  // first frame on screen: it stays in the count
  EXPECT_EQ(r.has_current, 1);
  EXPECT_EQ(r.read, 0);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(ring_next_index(r), 1);
  // From the second advance on, the frame shown before is given up: read moves on and the count
  // drops to 1.
  ring_advance();
  EXPECT_EQ(r.read, 1);
  EXPECT_EQ(r.count, 1);
  // A full ring of four wraps: after 3 comes 0, and the fill index (3 + 4) mod 4 falls on the
  // frame being read.
  r.read = 3;
  r.count = 4;
  EXPECT_EQ(ring_next_index(r), 0);
  EXPECT_EQ(ring_fill_index(r), 3);
  engine.ring = FrameRing{};
}

// A duration of 0 sets no upper limit, so 100 stays 100, but negative times still become 0.
TEST(PlayerRules, SeekClamping) {
  struct Case {
    double t, duration, out;
  } cases[] = {{5, 3, 3}, {-5, 3, 0}, {1.5, 3, 1.5}, {100, 0, 100}, {-1, 0, 0}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(clamp_seek(c.t, c.duration), c.out) << c.t << " " << c.duration;
}

TEST(PlayerRules, QueueCountsPacketsBytesAndSerials) {
  std::lock_guard<std::mutex> l(engine.lock);
  PacketQueue q;
  AVPacket *a = av_packet_alloc();
  ASSERT_EQ(av_new_packet(a, 100), 0);
  engine.serial = 3;
  queue_push(&q, a);
  engine.serial = 4;
  queue_push(&q, nullptr);  // end marker: no bytes
  EXPECT_EQ(q.count, 2);
  EXPECT_EQ(q.bytes, 100);
  int serial = 0;
  AVPacket *p = queue_pop(&q, &serial);
  EXPECT_EQ(p, a);
  // The serial is the one in force at the push, not the engine's present 4.
  EXPECT_EQ(serial, 3);
  EXPECT_EQ(q.bytes, 0);
  av_packet_free(&p);
  AVPacket *b = av_packet_alloc();
  ASSERT_EQ(av_new_packet(b, 50), 0);
  // The queue owns b from here on, so the test does not free it after the flush.
  queue_push(&q, b);
  queue_flush(&q);
  EXPECT_EQ(q.count, 0);
  EXPECT_EQ(q.bytes, 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  engine.serial = 0;
}
