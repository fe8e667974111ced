#include "diff.h"

#include <functional>

namespace vbxdecode {

namespace {

constexpr const char *kNotShown = "(not shown)";

// Pairs the entries of two lists by key, each entry of `b` used at most
// once, in the order of `a`; then hands over what only `b` has.
template <typename T, typename Key>
void pair_up(const std::vector<T> &a, const std::vector<T> &b, Key key,
             const std::function<void(const T &, const T &)> &both,
             const std::function<void(const T &, bool in_a)> &only)
{
    std::vector<bool> used(b.size(), false);
    for (const T &x : a) {
        bool found = false;
        for (size_t i = 0; i < b.size() && !found; ++i) {
            if (!used[i] && key(b[i]) == key(x)) {
                used[i] = found = true;
                both(x, b[i]);
            }
        }
        if (!found)
            only(x, true);
    }
    for (size_t i = 0; i < b.size(); ++i)
        if (!used[i])
            only(b[i], false);
}

class Differ {
public:
    Differ(const std::string &a_name, const std::string &b_name) : a_name_(a_name), b_name_(b_name)
    {
    }

    void identification(const Document &a, const Document &b)
    {
        using Entry = std::pair<std::string, std::string>;
        pair_up<Entry>(
            a.identification, b.identification, [](const Entry &e) { return e.first; },
            [&](const Entry &x, const Entry &y) {
                changed("identification " + x.first, x.second, y.second);
            },
            [&](const Entry &e, bool in_a) { only("identification " + e.first, in_a); });
    }

    void pages(const Document &a, const Document &b)
    {
        pair_up<DocumentPage>(
            a.pages, b.pages, [](const DocumentPage &p) { return p.name; },
            [&](const DocumentPage &x, const DocumentPage &y) { page(x, y); },
            [&](const DocumentPage &p, bool in_a) { only(p.name + ": page", in_a); });
    }

    std::vector<std::string> lines;

private:
    void page(const DocumentPage &a, const DocumentPage &b)
    {
        const std::string &name = a.name;
        pair_up<DocumentRegister>(
            a.registers, b.registers, [](const DocumentRegister &r) { return r.name; },
            [&](const DocumentRegister &x, const DocumentRegister &y) {
                reg(name + " " + x.name, x, y);
            },
            [&](const DocumentRegister &r, bool in_a) {
                only(name + " " + r.name + ": register", in_a);
            });
        pair_up<DocumentValue>(
            a.values, b.values, [](const DocumentValue &v) { return v.name + '\n' + v.label; },
            [&](const DocumentValue &x, const DocumentValue &y) {
                changed(name + " " + x.name + " " + x.label, x.text, y.text);
            },
            [&](const DocumentValue &v, bool in_a) {
                shown_on_one_side(name + " " + v.name + " " + v.label, v.text, in_a);
            });
    }

    void reg(const std::string &where, const DocumentRegister &a, const DocumentRegister &b)
    {
        const size_t before = lines.size();
        pair_up<DocumentField>(
            a.fields, b.fields, [](const DocumentField &f) { return f.label + '\n' + f.bits; },
            [&](const DocumentField &x, const DocumentField &y) {
                changed(where + " " + x.label, x.text, y.text);
            },
            [&](const DocumentField &f, bool in_a) {
                shown_on_one_side(where + " " + f.label, f.text, in_a);
            });
        // Bits that no field shows still make the registers differ.
        if (lines.size() == before)
            changed(where + " value", a.value_hex, b.value_hex);
    }

    void changed(const std::string &what, const std::string &old_text, const std::string &new_text)
    {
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
