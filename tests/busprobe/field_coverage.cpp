// Compiled, not run: a Field whose table has a text for every value of its
// bits compiles; with VBX_SHORT_TABLE, one whose table misses a value must
// not, and with VBX_SPLIT_MASK neither must one whose mask is not one run
// of bits.
#include "decode.h"

namespace {

constexpr const char *kFour[] = {"zero", "one", "two", "three"};
constexpr Field kWhole = {"whole", 0x30u, texts(kFour)};
static_assert(kWhole.mask == 0x30u);

#ifdef VBX_SHORT_TABLE
constexpr const char *kThree[] = {"zero", "one", "two"};
constexpr Field kShort = {"short", 0x30u, texts(kThree)};
#endif

#ifdef VBX_SPLIT_MASK
constexpr Field kSplit = {"split", 0x11u, texts(kFour)};
#endif

}  // namespace
