// A check of a JSON value against a JSON Schema, for the keywords that
// vbxdecode.schema.json uses (type, const, enum, required, properties,
// additionalProperties, propertyNames, items, minItems, maxItems, minimum,
// maximum, pattern, oneOf, and $ref into #/$defs). A keyword it does not
// know is an error, so that the schema cannot outgrow the check unseen.
#ifndef VBX_TEST_SCHEMA_CHECK_H
#define VBX_TEST_SCHEMA_CHECK_H

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

// Walks schema and value together, and appends to errors_ instead of stopping at the first
// mismatch, so one call can report several violations. Most keywords pass over a value of a kind
// they do not concern; a wrong kind is for "type" to report.
class SchemaCheck {
public:
    using json = nlohmann::json;

    explicit SchemaCheck(json root) : root_(std::move(root)) {}

    // The violations of `value`, each with where it was found.
    std::vector<std::string> violations(const json &value)
    {
        // Lets one object check several documents without carrying over the violations of the
        // last.
        errors_.clear();
        check(root_, value, "document");
        return errors_;
    }

private:
    void fail(const std::string &where, const std::string &what)
    {
        errors_.push_back(where + ": " + what);
    }

    static bool has_type(const json &value, const std::string &type)
    {
        if (type == "object")
            return value.is_object();
        if (type == "array")
            return value.is_array();
        if (type == "string")
            return value.is_string();
        // True for signed and unsigned integers, but not for a number parsed as floating point,
        // such as 1.0.
        if (type == "integer")
            return value.is_number_integer();
        if (type == "boolean")
            return value.is_boolean();
        // A type name not listed above fits no value, so using it in the schema shows up as a
        // violation.
        return false;
    }

    // Tries a schema without reporting. The errors gathered so far are set aside, check() fills
    // the empty list, and the swap back drops what the trial found. The location can be empty
    // because those messages are never shown.
    bool passes(const json &schema, const json &value)
    {
        std::vector<std::string> saved;
        saved.swap(errors_);
        check(schema, value, "");
        const bool ok = errors_.empty();
        errors_.swap(saved);
        return ok;
    }

    void check(const json &schema, const json &value, const std::string &where)
    {
        // Definitions are skipped here because they apply only where a $ref leads to them.
        static const std::set<std::string> annotations = {"$schema", "title", "description",
                                                          "$defs"};
        for (const auto &[keyword, rule] : schema.items()) {
            if (annotations.count(keyword))
                continue;
            if (keyword == "$ref") {
                const std::string prefix = "#/$defs/";
                const std::string ref = rule.get<std::string>();
                // The name is what follows the prefix: "#/$defs/page" gives "page". contains() has
                // to come before the lookup below, since operator[] on a non-const object would
                // add a null entry for a missing name. Keywords beside the $ref are still applied
                // by the loop.
                if (ref.rfind(prefix, 0) != 0 ||
                    !root_["$defs"].contains(ref.substr(prefix.size())))
                    fail(where, "unknown $ref " + ref);
                else
                    check(root_["$defs"][ref.substr(prefix.size())], value, where);
            } else if (keyword == "type") {
                if (!has_type(value, rule.get<std::string>()))
                    fail(where, "not of type " + rule.get<std::string>() + ": " + value.dump());
            } else if (keyword == "const") {
                if (value != rule)
                    fail(where, value.dump() + " is not " + rule.dump());
            } else if (keyword == "enum") {
                if (std::find(rule.begin(), rule.end(), value) == rule.end())
                    fail(where, value.dump() + " is none of " + rule.dump());
            } else if (keyword == "minimum" || keyword == "maximum") {
                // Both bounds are inclusive: with a minimum of 0, the value 0 passes because 0 < 0
                // is false.
                if (value.is_number() && (keyword == "minimum" ? value < rule : rule < value))
                    fail(where, value.dump() + " beyond the " + keyword + " " + rule.dump());
            } else if (keyword == "pattern") {
                // A search, not a full match, so a pattern must carry its own ^ and $ to bind the
                // whole string.
                if (value.is_string() && !std::regex_search(value.get<std::string>(),
                                                            std::regex(rule.get<std::string>())))
                    fail(where, value.dump() + " does not match " + rule.get<std::string>());
            } else if (keyword == "minItems" || keyword == "maxItems") {
                const size_t n = rule.get<size_t>();
                if (value.is_array() &&
                    (keyword == "minItems" ? value.size() < n : value.size() > n))
                    fail(where, "array of " + std::to_string(value.size()) + " entries, " +
                                    keyword + " " + rule.dump());
            } else if (keyword == "items") {
                if (value.is_array())
                    for (size_t i = 0; i < value.size(); ++i)
                        check(rule, value[i], where + "[" + std::to_string(i) + "]");
            } else if (keyword == "required") {
                for (const json &key : rule)
                    if (value.is_object() && !value.contains(key.get<std::string>()))
                        fail(where, "no member " + key.dump());
            } else if (keyword == "properties") {
                // An absent member is passed over here; only "required" makes it a violation.
                if (value.is_object())
                    for (const auto &[key, sub] : rule.items())
                        if (value.contains(key))
                            check(sub, value[key], where + "." + key);
            } else if (keyword == "additionalProperties") {
                if (!value.is_object())
                    continue;
                for (const auto &[key, member] : value.items()) {
                    // Only members not named by "properties" of this same schema count as
                    // additional. For those, false rejects the member, a schema is applied to it,
                    // and true lets it through.
                    if (schema.contains("properties") && schema["properties"].contains(key))
                        continue;
                    if (rule.is_boolean() && !rule.get<bool>())
                        fail(where, "unexpected member \"" + key + "\"");
                    else if (rule.is_object())
                        check(rule, member, where + "." + key);
                }
            } else if (keyword == "propertyNames") {
                // Each key is wrapped as a JSON string so that keywords such as enum and pattern
                // can be applied to it like to a value.
                if (value.is_object())
                    for (const auto &[key, member] : value.items())
                        check(rule, json(key), where + " key " + key);
            } else if (keyword == "oneOf") {
                // Every alternative is tried, without stopping at the first fit, because two fits
                // are as much a violation as none.
                int passed = 0;
                for (const json &sub : rule)
                    passed += passes(sub, value);
                if (passed != 1)
                    fail(where, std::to_string(passed) + " of the oneOf schemas fit, not one");
            } else {
                fail(where, "the check does not know the keyword " + keyword);
            }
        }
    }

    // Kept whole, so that a $ref met at any depth can be looked up from the top.
    json root_;
    std::vector<std::string> errors_;
};

#endif
