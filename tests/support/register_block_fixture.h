// A bridge register block in ordinary memory, for driving the inspector's
// decoders in one process: point `tsi` at it, set registers through the
// byte-order rule, run a decoder and take what it printed (output_of).
#ifndef VBX_TEST_REGISTER_BLOCK_FIXTURE_H
#define VBX_TEST_REGISTER_BLOCK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>

#include "captured_output.h"
#include "tsi148.h"

class RegisterBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(block_, 0, sizeof block_);
        tsi = reinterpret_cast<Tsi148Registers *>(block_);
        tsibase = reinterpret_cast<unsigned long long>(block_);
    }
    void TearDown() override { tsi = nullptr; }

    // Set a register as the decoder will read it (the rule is applied).
    void set(uint32_t offset, uint32_t value) { reg_write_at(offset, value); }
    // Set the word as the hardware stores it (no rule applied).
    void set_raw(uint32_t offset, uint32_t word) { block_[offset / 4] = word; }
    uint32_t raw(uint32_t offset) const { return block_[offset / 4]; }

private:
    alignas(4096) uint32_t block_[1024];
};

#endif
