#pragma once
// Reading the members of a server reply by their type, never throwing: the server is outside
// input, and JsonCpp throws (or asserts) when a value of one type is read as another, or when a
// member is looked up in something that is not an object. Each reader gives an empty result
// for a member that is missing or of another type.

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

#include "TesselExport.h"

namespace tessel::reply {

// object[key] when `object` is an object holding it, else a null value.
TESSEL_API const Json::Value& Member(const Json::Value& object, const char* key);

// A boolean, or the numbers and texts servers write for one (1, "1", "true"); false otherwise.
TESSEL_API bool AsBool(const Json::Value& value);

// A text; empty for anything else.
TESSEL_API std::string AsText(const Json::Value& value);

// An id, which servers write as a text or as an integer (given in decimal); empty for anything
// else.
TESSEL_API std::string AsId(const Json::Value& value);

// A whole number >= 0, also written as a decimal text ("size": 123 or "123"); nothing for
// anything else.
TESSEL_API std::optional<std::int64_t> AsCount(const Json::Value& value);

// The reply's "success" is true.
TESSEL_API bool Succeeded(const Json::Value& root);

}  // namespace tessel::reply
