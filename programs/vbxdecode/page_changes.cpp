/*
 * Turns two decoded readings of one page into a list of differences, and tests by fresh reads
 * whether the registers still hold what a page recorded. page_changes runs one PageComparison over
 * the registers and then over the values. Both go through pair_up, which matches entries by a key
 * and hands over the unmatched ones as shown on one side only. Matched registers are compared
 * field by field, and their raw value counts only when no field differs.
 */
#include "page_changes.h"

#include <cstring>

#include "io_vbx.h"
#include "tsi148.h"

namespace vbxdecode {

namespace {


// Pairs the entries of two lists by `same`, each entry of `before` used at
// most once, in the order of `after`; then hands over what only `before`
// has.
template <typename T, typename Same, typename Both, typename Only>
void pair_up(const std::vector<T> &before, const std::vector<T> &after, Same same, Both both,
             Only only)
{
    // Marks the entries of `before` already taken, so repeated entries pair one to one, in order:
    // with A, A before and a single A after, the first A is paired and the second is reported as
    // shown only before.
    std::vector<bool> used(before.size(), false);
    for (const T &a : after) {
        bool found = false;
        for (size_t i = 0; i < before.size() && !found; ++i) {
            if (!used[i] && same(before[i], a)) {
                used[i] = found = true;
                both(before[i], a);
            }
        }
        if (!found)
            only(a, /*in_after=*/true);
    }
    for (size_t i = 0; i < before.size(); ++i)
        if (!used[i])
            only(before[i], /*in_after=*/false);
}

std::string bits_of(const DecodedField &f)
{
    return f.hi == f.lo ? format_text("%u", f.hi) : format_text("%u:%u", f.hi, f.lo);
}

Change::Side field_side(const DecodedField *f)
{
    Change::Side side;
    // A null pointer means that this reading does not show the field; the side then keeps its
    // defaults, with `shown` false.
    if (f)
        side = {true, f->value, f->text};
    return side;
}

std::string register_hex(const DecodedRegister &reg)
{
    // Two digits for a port's byte, eight for a bridge word: the value 5 gives 0x05 for a port and
    // 0x00000005 otherwise.
    return format_text(reg.port ? "0x%02x" : "0x%08x", reg.value);
}

Change::Side register_side(const DecodedRegister *reg)
{
    Change::Side side;
    if (reg)
        side = {true, reg->value, register_hex(*reg)};
    return side;
}

// Collects the changes of one page. registers and values append to the same list, so the order in
// which they are called is the order of the result.
class PageComparison {
public:
    explicit PageComparison(const std::string &page) : page_(page) {}

    void registers(const DecodedPage &before, const DecodedPage &after)
    {
        pair_up(
            before.registers, after.registers,
            [](const DecodedRegister &x, const DecodedRegister &y) { return x.name == y.name; },
            [&](const DecodedRegister &x, const DecodedRegister &y) { both(x, y); },
            [&](const DecodedRegister &r, bool in_after) { one_side(r, in_after); });
    }

    void values(const DecodedPage &before, const DecodedPage &after)
    {
        pair_up(
            before.values, after.values,
            [](const DecodedValue &x, const DecodedValue &y) {
                // Values that share a register name are told apart by their label. strcmp compares
                // the characters, since equal labels may lie at different addresses; neither label
                // may be null.
                return x.name == y.name && std::strcmp(x.label, y.label) == 0;
            },
            [&](const DecodedValue &x, const DecodedValue &y) {
                // The text is compared too, so a value whose number stayed but whose wording
                // changed is still reported.
                if (x.value != y.value || x.text != y.text)
                    add_value(y, &x, &y);
            },
            [&](const DecodedValue &v, bool in_after) {
                add_value(v, in_after ? nullptr : &v, in_after ? &v : nullptr);
            });
    }

    std::vector<Change> changes;

private:
    static bool same_field(const DecodedField &x, const DecodedField &y)
    {
        // A field is the same only with equal bits and label. One whose label differs between the
        // readings therefore gives two changes: the old label no longer shown and the new one
        // appearing.
        return x.hi == y.hi && x.lo == y.lo && std::strcmp(x.label, y.label) == 0;
    }

    void both(const DecodedRegister &before, const DecodedRegister &after)
    {
        // The count before the fields are compared tells afterwards whether one of them differed.
        // If a register goes from 0x10 to 0x11 and no field covers bit 0, the count is unmoved and
        // the register is reported as a whole; had a field changed as well, only that field would
        // be listed.
        const size_t count = changes.size();
        pair_up(
            before.fields, after.fields, same_field,
            [&](const DecodedField &x, const DecodedField &y) {
                if (x.value != y.value || x.text != y.text)
                    add_field(after, y, &x, &y);
            },
            [&](const DecodedField &f, bool in_after) {
                // `after` supplies the register's name even for a field that only `before` shows;
                // the two registers were paired by that name.
                add_field(after, f, in_after ? nullptr : &f, in_after ? &f : nullptr);
            });
        // Bits that no field shows still make the register change.
        if (changes.size() == count && before.value != after.value)
            add_register(after, &before, &after);
    }

    // A register that only one reading shows: its fields, or the register
    // as a whole when it has none.
    void one_side(const DecodedRegister &reg, bool in_after)
    {
        for (const DecodedField &f : reg.fields)
            add_field(reg, f, in_after ? nullptr : &f, in_after ? &f : nullptr);
        if (reg.fields.empty())
            add_register(reg, in_after ? nullptr : &reg, in_after ? &reg : nullptr);
    }

    // The reference points into `changes` and is good only until the next entry is added, so
    // callers fill it in at once.
    Change &add(const DecodedRegister &reg)
    {
        changes.emplace_back();
        Change &c = changes.back();
        c.page = page_;
        c.reg = reg.name;
        c.port = reg.port;
        return c;
    }

    void add_field(const DecodedRegister &reg, const DecodedField &f, const DecodedField *before,
                   const DecodedField *after)
    {
        Change &c = add(reg);
        c.label = f.label;
        c.bits = bits_of(f);
        c.old_side = field_side(before);
        c.new_side = field_side(after);
    }

    void add_register(const DecodedRegister &reg, const DecodedRegister *before,
                      const DecodedRegister *after)
    {
        Change &c = add(reg);
        c.label = "value";
        c.whole_register = true;
        c.old_side = register_side(before);
        c.new_side = register_side(after);
    }

    // Leaves `bits` empty and `whole_register` false, which is how a value differs from a field
    // and from a whole register.
    void add_value(const DecodedValue &v, const DecodedValue *before, const DecodedValue *after)
    {
        changes.emplace_back();
        Change &c = changes.back();
        c.page = page_;
        c.reg = v.name;
        c.label = v.label;
        if (before)
            c.old_side = {true, before->value, before->text};
        if (after)
            c.new_side = {true, after->value, after->text};
    }

    std::string page_;
};

}  // namespace

std::vector<Change> page_changes(const DecodedPage &before, const DecodedPage &after)
{
    PageComparison comparison(after.name);
    comparison.registers(before, after);
    comparison.values(before, after);
    return comparison.changes;
}


bool registers_unchanged(const DecodedPage &page)
{
    // Ends at the first difference or failed port read. A page without registers counts as
    // unchanged.
    for (const DecodedRegister &reg : page.registers) {
        if (reg.port) {
            unsigned char value = 0;
            if (IO_IOPeekUChar(reg.address, &value) != 0 || value != reg.value)
                return false;
        } else if (reg_read_at(reg.address) != reg.value) {
            return false;
        }
    }
    return true;
}

}  // namespace vbxdecode
