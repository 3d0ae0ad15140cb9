#include "platform/model/pic8259.h"

#include <gtest/gtest.h>

namespace {

TEST(Pic8259, MaskAndPriorityChooseTheLine) {
  struct {
    uint8_t mask, raised;
    int irq;
  } cases[] = {
      {0xB8, 0x10, -1},  // as the BIOS leaves it: IRQ 4 masked
      {0xA8, 0x10, 4},   // unmasked
      {0xA8, 0x08, -1},  // IRQ 3 still masked
      {0x00, 0x18, 3},   // both: the lower number wins
      {0x08, 0x18, 4},   // IRQ 3 masked: 4 goes
      {0x00, 0x00, -1},  // nothing raised
      {0xFF, 0xFF, -1},  // everything masked
      {0x00, 0x81, 0},
  };
  for (auto& c : cases) {
    pc::Pic8259 pic;
    pic.write(0x21, c.mask);
    EXPECT_EQ(pic.read(0x21), c.mask);
    EXPECT_EQ(pic.next_irq(c.raised), c.irq) << "mask " << int{c.mask} << " raised " << int{c.raised};
  }
}

TEST(Pic8259, NothingPassesWhileOneIsInServiceUntilItsEoi) {
  struct {
    uint8_t command;
    bool ends;
  } cases[] = {
      {0x20, true},   // non-specific EOI
      {0x64, true},   // specific EOI, IRQ 4
      {0x63, true},   // specific EOI, IRQ 3
      {0x0B, false},  // OCW3: read the in-service register
      {0x40, false},
      {0x00, false},
  };
  for (auto& c : cases) {
    pc::Pic8259 pic;
    pic.write(0x21, 0x00);
    ASSERT_EQ(pic.next_irq(0x10), 4);
    pic.acknowledge();
    EXPECT_TRUE(pic.in_service());
    EXPECT_EQ(pic.next_irq(0x10), -1) << "the same line again";
    EXPECT_EQ(pic.next_irq(0x08), -1) << "another one";
    pic.write(0x20, c.command);
    EXPECT_EQ(pic.in_service(), !c.ends) << int{c.command};
    EXPECT_EQ(pic.next_irq(0x10), c.ends ? 4 : -1) << int{c.command};
  }
}

TEST(Pic8259, PortsAndVectors) {
  pc::Pic8259 pic;
  EXPECT_TRUE(pc::Pic8259::claims(0x20));
  EXPECT_TRUE(pc::Pic8259::claims(0x21));
  EXPECT_FALSE(pc::Pic8259::claims(0x22));
  EXPECT_FALSE(pc::Pic8259::claims(0xA0));
  EXPECT_EQ(pic.read(0x21), 0xB8) << "the BIOS's mask: serial lines off";
  EXPECT_EQ(pc::Pic8259::vector_of(4), 0x0C);
  EXPECT_EQ(pc::Pic8259::vector_of(3), 0x0B);
}

}  // namespace
