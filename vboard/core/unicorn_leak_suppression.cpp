// LeakSanitizer's suppressions for every program that links the board (the host build runs
// under AddressSanitizer). Unicorn 2 (Debian's libunicorn 2.0) allocates a page's code
// bitmap in tb_invalidate_phys_page_fast when a store hits a page that holds translated
// code (code run from SRAM next to the data it writes) and never frees it when the engine
// closes: 128 bytes a page, owned by the library, that the board cannot reach or release.
// Compiled into each program (an interface source of vboard_core): from a static library
// the linker would leave it out, as nothing refers to it.
// The list of suppressions used is not printed at exit: a clean run keeps its stderr empty
// (LSAN_OPTIONS=print_suppressions=1 shows it).
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
  return "leak:tb_invalidate_phys_page_fast_arm\n";
}
extern "C" const char *__lsan_default_options();
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
#endif
