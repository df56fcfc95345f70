/*
 * Defines the form field's member-wise constructor and defaulted destructor.
 */
#include "UploadedData.h"

namespace Http {

UploadedData::UploadedData(FIELD field, const std::string& key, const std::string& value)
    : field(field), key(key), value(value) {}

UploadedData::~UploadedData() = default;

}  // namespace Http
