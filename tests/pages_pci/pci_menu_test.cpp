// The PCI submenu's choices and defaults, with scripted console input.
#include <string>

#include "busprobe.h"
#include "menu_child.h"
#include "register_block_fixture.h"
#include "startup_texts.h"

namespace {

using startup::kPciMenu;

// Keeps the text of both pages as printed outside the menu, so that the tests can tell which page
// a choice ran and how often.
class PciMenu : public RegisterBlockTest {
protected:
    void SetUp() override
    {
        RegisterBlockTest::SetUp();
        set(0x004, 0x30100006);
        set(0x280, 0x80000001);  // an error captured, so the two pages differ
        // Both pages are captured after the registers are set, because the child runs must print
        // from the same values.
        decode_ = output_of(pcidecode);
        error_ = output_of(pcierror);
    }
    std::string decode_, error_;
};

TEST_F(PciMenu, ReturnAtFirstRunsTheRegisterPage)
{
    // The menu text comes before each answer is read, so two answers give two menus, the second
    // one left by 0.
    const ChildRun run = run_in_child(pcimenu, "\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kPciMenu + decode_ + kPciMenu);
}

TEST_F(PciMenu, ReturnRepeatsTheLastChoice)
{
    const ChildRun run = run_in_child(pcimenu, "2\n\n1\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kPciMenu + error_ + kPciMenu + error_ + kPciMenu + decode_ + kPciMenu);
}

TEST_F(PciMenu, OtherNumbersRunNothing)
{
    // The empty line after 3 must run nothing either: a rejected number does not bring back the
    // default 1.
    const ChildRun run = run_in_child(pcimenu, "3\n\n-1\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kPciMenu + kPciMenu + kPciMenu + kPciMenu);
}

TEST_F(PciMenu, EveryVisitStartsAtOne)
{
    // Both visits share one child process, so a choice remembered from the first would show. The
    // empty line in the second visit must give page 1, not 2.
    const ChildRun run = run_in_child(
        [] {
            pcimenu();
            pcimenu();
        },
        "2\n0\n\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kPciMenu + error_ + kPciMenu + kPciMenu + decode_ + kPciMenu);
}

}  // namespace
