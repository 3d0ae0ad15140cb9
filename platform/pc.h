// The PC and DOS services the tool is written against: byte port I/O, the
// interrupt flag and vector table, the Ctrl-Break hook, the millisecond
// delay, the keyboard, a file read as it comes and the end of the program.
// Nothing more. The stand-in PC serves them (platform/machine.cpp).
#pragma once

#include <cstdint>

namespace pc {

using Isr = void (*)();

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

void disable();  // interrupt flag off (cli)
void enable();   // interrupt flag on (sti)

Isr getvect(int vector);              // int 21h, function 35h
void setvect(int vector, Isr isr);    // int 21h, function 25h

// The handler DOS calls on Ctrl-Break or Ctrl-C (int 23h).
void set_break_handler(void (*handler)());

// The step of every wait, in microseconds: a delay counts whole ones.
inline constexpr int32_t kStepUs = 1000;

// Busy delay of whole milliseconds; interrupts are taken meanwhile.
void delay(uint16_t ms);
// The same, but it ends as soon as an interrupt has been serviced.
void delay_or_irq(uint16_t ms);

int kbhit();   // not 0 when a key is waiting
int getch();   // one key without echo: 0 and then a scan code for keys
               // without a character code; -1 once the input has ended
// Not 0 once the keyboard's input has ended (a pipe or a file, not a
// terminal) and every key it gave has been taken: no key will come again.
int input_ended();
// A file the program reads as its bytes come (a pipe): while `fd` is given
// here, a delay ends its sleep once the file has something to read, as it
// does for a key or a byte on a line. -1 when the reading is over.
void watch_input(int fd);

// Ends the program: streams flushed and closed, as exit() does.
[[noreturn]] void exit_program(int status);

}  // namespace pc
