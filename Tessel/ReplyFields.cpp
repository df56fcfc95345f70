/*
 * Implements the reply readers that never throw. Each one checks the JsonCpp type with an is*()
 * call before calling the matching as*(). Member hands back one shared static null value whenever
 * a lookup is impossible.
 */
#include "ReplyFields.h"

namespace tessel::reply {

const Json::Value& Member(const Json::Value& object, const char* key) {
    // A static, so the returned reference stays valid after the call; every miss yields this same
    // null object.
    static const Json::Value null;
    if (!object.isObject()) return null;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

bool AsBool(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isIntegral()) return value.asLargestInt() != 0;
    if (value.isString()) return value.asString() == "true" || value.asString() == "1";
    return false;
}

std::string AsText(const Json::Value& value) { return value.isString() ? value.asString() : ""; }

std::string AsId(const Json::Value& value) {
    if (value.isString()) return value.asString();
    // isInt64 is tested first, so any value up to INT64_MAX prints as signed; only larger values
    // reach the unsigned branch.
    if (value.isIntegral() && value.isInt64()) return std::to_string(value.asInt64());
    if (value.isIntegral() && value.isUInt64()) return std::to_string(value.asUInt64());
    return {};
}

std::optional<std::int64_t> AsCount(const Json::Value& value) {
    if (value.isIntegral() && value.isInt64() && value.asInt64() >= 0) return value.asInt64();
    if (!value.isString()) return std::nullopt;
    const std::string text = value.asString();
    // At most 18 digits keeps n below 10^18, so the loop cannot overflow int64. Leading zeros are
    // accepted: "0123" reads as 123.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool Succeeded(const Json::Value& root) { return AsBool(Member(root, "success")); }

}  // namespace tessel::reply
