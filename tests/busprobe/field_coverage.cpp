// Compiled, not run: a Field whose table has a text for every value of its
// bits compiles; with VBX_SHORT_TABLE, one whose table misses a value must not.
#include "decode.h"

namespace {

constexpr const char *kFour[] = {"zero", "one", "two", "three"};
constexpr Field kWhole = {"whole ", 5, 4, texts(kFour)};
constexpr Field kWholeByMask = {"mask ", 0x30u, texts(kFour)};
static_assert(kWhole.hi == kWholeByMask.hi && kWhole.lo == kWholeByMask.lo);

#ifdef VBX_SHORT_TABLE
constexpr const char *kThree[] = {"zero", "one", "two"};
constexpr Field kShort = {"short ", 5, 4, texts(kThree)};
#endif

}  // namespace
