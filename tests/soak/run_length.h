// How long the long runs run: their full length in the soak (`make soak`, SOAK_FULL=1), and a
// shortened form of each in `make test` that still crosses what the full one checks first.
#ifndef RUN_LENGTH_H
#define RUN_LENGTH_H

#ifndef SOAK_FULL
#define SOAK_FULL 0
#endif

constexpr bool kSoak = SOAK_FULL != 0;

template <typename T>
constexpr T soak_or(T full, T shortened) {
  return kSoak ? full : shortened;
}

#endif  // RUN_LENGTH_H
