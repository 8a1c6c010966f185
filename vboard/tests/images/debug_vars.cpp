// Globals of every shape that the debugger access by name reads and writes: nested structs
// behind typedefs, arrays of one and two dimensions, volatile and const qualifiers, enums,
// pointers, bit fields, integers of every width and sign, float and double. The main loop
// counts passes so that a run shows values that move. The values below are checked by the
// tests of vboard/tests/debug and vboard/tests/cli; keep them in step.
#include <stdint.h>

extern "C" {

typedef struct {
  uint8_t Hours;
  uint8_t Minutes;
  uint8_t Seconds;
} Clock_t;

typedef struct {
  uint8_t WeekDay;
  uint8_t Month;
  uint8_t Date;
  uint16_t Year;
} Calendar_t;

typedef struct {
  volatile uint32_t *Instance;
  struct {
    uint32_t Prescaler;
    uint32_t NbrOfConversion;
  } Init;
  Calendar_t DateToUpdate;
  Clock_t Clock;
} Handle_t;

typedef enum { STATE_RESET = 0, STATE_READY = 1, STATE_BUSY = 2 } State_t;

struct Flags {
  uint32_t low : 4;
  uint32_t mid : 9;
  uint32_t high : 3;
  int32_t sign : 5;
};

Handle_t hdev = {
    reinterpret_cast<volatile uint32_t *>(0x40000400u), {71, 4}, {2, 7, 31, 2018}, {14, 59, 20}};
uint32_t samples[4] = {100, 2048, 4095, 7};
uint8_t grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
volatile uint8_t level = 200;
volatile int8_t offset = -5;
int16_t trim = -1234;
volatile float ratio = 0.942f;
double precise = 2.718281828459045;
volatile State_t state = STATE_BUSY;
Flags flags = {5, 300, 6, -3};
const uint32_t lookup[3] = {11, 22, 33};
uint32_t *cursor = &samples[2];
bool armed = true;
uint64_t big = 0x123456789ABCDEF0ull;
volatile uint32_t passes;
Handle_t *const handle_ref = &hdev;
uint32_t discarded;  // referenced by nothing: the linker drops it, its debug entry stays

}  // extern "C"

// The linker drops unreferenced data sections; main refers to this list, which refers to all.
static const volatile void *const everything[] = {
    &hdev,  samples, grid,   &level,  &offset, &trim, &ratio,  &precise,
    &state, &flags,  lookup, &cursor, &armed,  &big,  &passes, &handle_ref};

int main() {
  __asm__ volatile("" : : "r"(everything) : "memory");
  for (;;) {
    passes = passes + 1;
    hdev.Clock.Seconds = static_cast<uint8_t>(passes % 60u);
  }
}
