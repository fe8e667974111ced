// The VME access library built for the virtual board, on the host's
// simulated /dev/io_vbx (one process, the simulator library linked first):
// it finds the bridge by its PCI identity and maps BAR0; what needs the
// virtual board's aperture and a guest (master windows, safe accesses) is
// tested by scripts/vmtest's virtual-board phase.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vbx_error.h"
#include "vbxsim_api.h"
#include "vme_vbx.h"

namespace {

constexpr unsigned int kBadWindow = 0x304;
constexpr unsigned int kOutsideSpace = 0x305;
constexpr unsigned int kBadHandle = 0x307;
constexpr unsigned int kMasterMapFailed = 0x30A;
constexpr unsigned int kBadInterruptList = 0x30C;
constexpr unsigned int kNoInterruptPath = 0x314;
constexpr unsigned int kNoBridge = 0x315;
constexpr unsigned int kNoInterruptDevice = 0x316;

std::string text_of(unsigned int code)
{
    char buffer[VBX_ERROR_STRING_SIZE] = {};
    vbx_error_string(buffer, code);
    return buffer;
}

class Virtual : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vbxsim_load_text("", "empty board"), 0) << vbxsim_last_error();
    }
    void TearDown() override { VME_Close(); }
    void open_on(const char *board)
    {
        ASSERT_EQ(vbxsim_load_text(board, "board"), 0) << vbxsim_last_error();
        ASSERT_EQ(VME_Open(), 0u);
    }
};

TEST_F(Virtual, FindsTheBridgeAndMapsItsRegisterBar)
{
    open_on("[tsi148]\n0x010 = 0xfeb00004\n0x104 = 0x12340000\n");
    unsigned long long pointer = 0;
    ASSERT_EQ(VME_Tsi148Map(&pointer), 0u);
    const auto *block = reinterpret_cast<volatile uint32_t *>(pointer);
    EXPECT_EQ(block[0], 0x014810e3u);
    EXPECT_EQ(__builtin_bswap32(block[0x104 / 4]), 0x12340000u);
}

TEST_F(Virtual, ABoardWithoutTheBridgesBarIsNoVirtualBoard)
{
    ASSERT_EQ(vbxsim_load_text("[tsi148]\n0x010 = 0x00000004\n", "no BAR"), 0);
    EXPECT_EQ(VME_Open(), kNoBridge);
    EXPECT_NE(text_of(kNoBridge).find("No Tsi148 bridge"), std::string::npos);
}

TEST_F(Virtual, MasterWindowsAreCheckedAsTheDriverChecksThemAndNeedTheAperture)
{
    open_on("[tsi148]\n0x010 = 0xfeb00004\n");
    struct Case {
        VME_MasterMap_t map;
        unsigned int code;
    };
    const Case cases[] = {
        {{0x10000, 0x1000, 0, 0}, kBadWindow},
        {{0x10000, 0x1000, 3, 0}, kBadWindow},
        {{0x10000, 0, VME_AM_A24, 0}, kBadWindow},
        {{0x10000, 0x1000, VME_AM_A24, 1}, kBadWindow},
        {{0xfff000, 0x2000, VME_AM_A24, 0}, kOutsideSpace},
        // A board under the preload has no aperture BAR to place a window in.
        {{0x10000, 0x1000, VME_AM_A24, 0}, kMasterMapFailed},
    };
    for (const Case &c : cases) {
        VME_MasterMap_t map = c.map;
        int handle = -1;
        EXPECT_EQ(VME_MasterMap(&map, &handle), c.code) << std::hex << c.map.vmebus_address;
    }
    unsigned int value = 0;
    EXPECT_EQ(VME_ReadSafeUInt(0, 0, &value), kBadHandle);
    EXPECT_EQ(VME_MasterUnmap(0), kBadHandle);
}

// Whether this process runs under KVM, told by its signature in CPUID's
// hypervisor leaves (a build machine may itself be a KVM guest).
bool under_kvm()
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (!(c & (1u << 31)))
        return false;
    __cpuid(0x40000000, a, b, c, d);
    return b == 0x4b4d564b && c == 0x564b4d56 && d == 0x4d;  // "KVMKVMKVM\0\0\0"
}

// Under software emulation no interrupt can reach the guest; under KVM
// the wait needs the bridge bound to uio_pci_generic, which the
// simulated bridge of this host test never is.
TEST_F(Virtual, InterruptWaitsSayWhyTheVirtualBoardCannotDeliverThem)
{
    open_on("[tsi148]\n0x010 = 0xfeb00004\n");
    VME_InterruptList_t list{};
    list.number_of_items = 1;
    list.list_of_items[0] = {130, {}, 1, VME_INT_ROAK};
    int handle = -1;
    ASSERT_EQ(VME_InterruptLink(&list, &handle), 0u);
    VME_InterruptInfo_t info{};
    EXPECT_EQ(VME_InterruptWait(handle, 1, &info),
              under_kvm() ? kNoInterruptDevice : kNoInterruptPath);
    EXPECT_NE(text_of(kNoInterruptPath).find("cannot deliver VMEbus interrupts"),
              std::string::npos);
    EXPECT_NE(text_of(kNoInterruptDevice).find("uio_pci_generic"), std::string::npos);
    EXPECT_EQ(VME_InterruptUnlink(handle), 0u);
    EXPECT_EQ(VME_InterruptWait(handle, 1, &info), kBadHandle);
    list.list_of_items[0].level = 8;
    EXPECT_EQ(VME_InterruptLink(&list, &handle), kBadInterruptList);
}

}  // namespace
