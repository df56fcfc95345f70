/*
 * Plain copyable value type holding a field's kind, key and value, with getter/setter pairs and no
 * checks on what is stored.
 */
#pragma once
// One field of a multipart form: literal content, or the path of a local file whose bytes are
// uploaded.

#include <string>

#include "NetworkExport.h"

namespace Http {

class NETWORK_API UploadedData {
  public:
    // The router reads a FILE_PATH value as a file name and sends any other value as literal
    // bytes.
    enum FIELD { CONTENTS = 0, FILE_PATH = 1 };

    UploadedData() = default;
    UploadedData(FIELD field, const std::string& key, const std::string& value);
    UploadedData(const UploadedData&) = default;
    UploadedData(UploadedData&&) noexcept = default;
    UploadedData& operator=(const UploadedData&) = default;
    UploadedData& operator=(UploadedData&&) noexcept = default;
    ~UploadedData();

    FIELD Field() const { return field; }
    void Field(FIELD value) { field = value; }
    const std::string& Key() const { return key; }
    void Key(const std::string& value) { key = value; }
    const std::string& Value() const { return value; }
    void Value(const std::string& text) { value = text; }

    // All three members must match, so the same key and value with a different kind are unequal.
    bool operator==(const UploadedData& other) const {
        return field == other.field && key == other.key && value == other.value;
    }

  private:
    // A default-constructed field is literal content with an empty key and value.
    FIELD field = CONTENTS;
    std::string key;
    std::string value;
};

}  // namespace Http
