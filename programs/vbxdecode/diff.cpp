/*
 * Compares two documents level by level and collects a text line for each difference. A Differ
 * goes over the identification and then the pages; a matched page leads down to its registers and
 * values, a matched register to its fields. Every level uses pair_up, which decides what belongs
 * together and calls back with either a pair or an entry that one side lacks. The callbacks append
 * to one shared list, so the order of the calls is the order of the output.
 */
#include "diff.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace vbxdecode {

namespace {

constexpr const char *kNotShown = "(not shown)";

// Pairs the entries of two lists by key and occurrence (the second entry
// of a key in `a` with the second of that key in `b`: a register read twice
// on a page), in the order of `a`; then hands over what only `b` has. One
// look-up per entry: linear in the lists.
template <typename T, typename Key>
void pair_up(const std::vector<T> &a, const std::vector<T> &b, Key key,
             const std::function<void(const T &, const T &, size_t occurrence)> &both,
             const std::function<void(const T &, size_t occurrence, bool in_a)> &only)
{
    // The positions in b are stored in ascending order, so the index into a key's vector is the
    // occurrence number.
    std::unordered_map<std::string, std::vector<size_t>> in_b;  // key: its entries of b
    for (size_t i = 0; i < b.size(); ++i)
        in_b[key(b[i])].push_back(i);
    std::unordered_map<std::string, size_t> seen_in_a;
    std::vector<bool> used(b.size(), false);
    for (const T &x : a) {
        const std::string k = key(x);
        const size_t occurrence = seen_in_a[k]++;
        const auto found = in_b.find(k);
        // With edpat twice in a and once in b, the first pairs at occurrence 0; the second has
        // occurrence 1, which is not below the size 1, and is handed over as only in a.
        if (found != in_b.end() && occurrence < found->second.size()) {
            used[found->second[occurrence]] = true;
            both(x, b[found->second[occurrence]], occurrence);
        } else {
            only(x, occurrence, true);
        }
    }
    // Counts the paired entries of b too, so that a leftover keeps its true number: with one edpat
    // in a and two in b, the leftover is occurrence 1 and prints as "(read 2)".
    std::unordered_map<std::string, size_t> seen_in_b;
    for (size_t i = 0; i < b.size(); ++i) {
        const size_t occurrence = seen_in_b[key(b[i])]++;
        if (!used[i])
            only(b[i], occurrence, false);
    }
}

// "edpat", and for a later read of it on the same page "edpat (read 2)".
std::string nth(const std::string &name, size_t occurrence)
{
    return occurrence == 0 ? name : name + " (read " + std::to_string(occurrence + 1) + ")";
}

class Differ {
public:
    Differ(const std::string &a_name, const std::string &b_name) : a_name_(a_name), b_name_(b_name)
    {
    }

    void identification(const Document &a, const Document &b)
    {
        using Entry = std::pair<std::string, std::string>;
        // The occurrence is dropped here because read_identification adds each label once.
        pair_up<Entry>(
            a.identification, b.identification, [](const Entry &e) { return e.first; },
            [&](const Entry &x, const Entry &y, size_t) {
                changed("identification " + x.first, x.second, y.second);
            },
            [&](const Entry &e, size_t, bool in_a) { only("identification " + e.first, in_a); });
    }

    void pages(const Document &a, const Document &b)
    {
        // A page on one side alone gives a single line; its registers and values are not listed.
        pair_up<DocumentPage>(
            a.pages, b.pages, [](const DocumentPage &p) { return p.name; },
            [&](const DocumentPage &x, const DocumentPage &y, size_t) { page(x, y); },
            [&](const DocumentPage &p, size_t, bool in_a) { only(p.name + ": page", in_a); });
    }

    std::vector<std::string> lines;

private:
    void page(const DocumentPage &a, const DocumentPage &b)
    {
        const std::string &name = a.name;
        pair_up<DocumentRegister>(
            a.registers, b.registers, [](const DocumentRegister &r) { return r.name; },
            [&](const DocumentRegister &x, const DocumentRegister &y, size_t occurrence) {
                reg(name + " " + nth(x.name, occurrence), x, y);
            },
            [&](const DocumentRegister &r, size_t occurrence, bool in_a) {
                only(name + " " + nth(r.name, occurrence) + ": register", in_a);
            });
        // The newline in the key keeps name "ab" with label "c" apart from name "a" with label
        // "bc".
        pair_up<DocumentValue>(
            a.values, b.values, [](const DocumentValue &v) { return v.name + '\n' + v.label; },
            [&](const DocumentValue &x, const DocumentValue &y, size_t occurrence) {
                changed(name + " " + nth(x.name, occurrence) + " " + x.label, x.text, y.text);
            },
            [&](const DocumentValue &v, size_t occurrence, bool in_a) {
                shown_on_one_side(name + " " + nth(v.name, occurrence) + " " + v.label, v.text,
                                  in_a);
            });
    }

    void reg(const std::string &where, const DocumentRegister &a, const DocumentRegister &b)
    {
        // The length tells, after the fields are compared, whether any of them added a line; if
        // one did, the raw value is not reported as well.
        const size_t before = lines.size();
        // The bits are part of the key: a label at "14:12" in a and at "13:12" in b does not pair
        // and gives two lines, each with "(not shown)" on one side.
        pair_up<DocumentField>(
            a.fields, b.fields, [](const DocumentField &f) { return f.label + '\n' + f.bits; },
            [&](const DocumentField &x, const DocumentField &y, size_t) {
                changed(where + " " + x.label, x.text, y.text);
            },
            [&](const DocumentField &f, size_t, bool in_a) {
                shown_on_one_side(where + " " + f.label, f.text, in_a);
            });
        // Bits that no field shows still make the registers differ.
        if (lines.size() == before)
            changed(where + " value", a.value_hex, b.value_hex);
    }

    void changed(const std::string &what, const std::string &old_text, const std::string &new_text)
    {
        // Equal texts add nothing, which is what lets reg see that all its fields agree.
        if (old_text != new_text)
            lines.push_back(what + ": " + old_text + " -> " + new_text);
    }

    void shown_on_one_side(const std::string &what, const std::string &text, bool in_a)
    {
        lines.push_back(what + ": " + (in_a ? text : kNotShown) + " -> " +
                        (in_a ? kNotShown : text));
    }

    void only(const std::string &what, bool in_a)
    {
        lines.push_back(what + " only in " + (in_a ? a_name_ : b_name_));
    }

    std::string a_name_, b_name_;
};

}  // namespace

std::vector<std::string> differences(const Document &a, const Document &b,
                                     const std::string &a_name, const std::string &b_name)
{
    Differ differ(a_name, b_name);
    differ.identification(a, b);
    differ.pages(a, b);
    return differ.lines;
}

}  // namespace vbxdecode
