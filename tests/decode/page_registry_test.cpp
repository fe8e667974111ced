// The page registry against what names its pages elsewhere: the JSON
// schema's list of page names, and the places in busprobe's menus.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_registry.h"

namespace {

// If the file cannot be opened the text stays empty and the parse throws, so the test fails
// instead of comparing against an empty list.
nlohmann::json schema()
{
    std::ifstream in(VBX_VBXDECODE_SCHEMA);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

}  // namespace

TEST(PageRegistry, SchemaNamesEveryRegisteredPageAndNoOther)
{
    const nlohmann::json document = schema();
    std::set<std::string> in_schema;
    for (const auto &name : document.at("properties").at("pages").at("propertyNames").at("enum"))
        in_schema.insert(name.get<std::string>());
    std::set<std::string> registered;
    for (const PageEntry &page : registered_pages())
        registered.insert(page.key);
    // Equality catches a difference either way, a page missing from the schema or a name that no
    // page has. The sets would hide a key registered twice, which the next test looks for.
    EXPECT_EQ(in_schema, registered);
}

TEST(PageRegistry, KeysAndMenuPlacesAreEachUsedOnce)
{
    std::set<std::string> keys;
    // Submenus go in first as choices of the main menu, so a page placed there cannot take a
    // submenu's number.
    std::set<std::pair<PageMenu, int>> places;
    for (const SubmenuEntry &submenu : submenus())
        EXPECT_TRUE(places.insert({PageMenu::kMain, submenu.choice}).second) << submenu.menu_text;
    for (const PageEntry &page : registered_pages()) {
        EXPECT_TRUE(keys.insert(page.key).second) << page.key;
        EXPECT_TRUE(places.insert({page.menu, page.choice}).second) << page.key;
        EXPECT_GT(page.choice, 0) << page.key << ": choice 0 leaves the menu";
        // Compares addresses: the lookup must return the registry's own entry, not an equal copy.
        EXPECT_EQ(page_named(page.key), &page);
    }
}
