#pragma once
// What to fetch: the URL, the form fields of a POST, and the caller's user-data record, which the
// request owns from construction on and frees exactly once (with the deleter given with it, or
// plain operator delete when none was given). A request moves but never copies, so no two
// objects can free the same record.

#include <vector>

#include "NetworkExport.h"
#include "URL.h"
#include "UploadedData.h"

namespace Http {

// Frees a user-data record; nullptr means plain operator delete (no destructor runs, which suits
// only records without members that own memory).
using UserDataDeleter = void (*)(void*);

class NETWORK_API Request {
  public:
    // A fixed underlying type: a caller's stray value (checked below) is then a value of the
    // type, not undefined behaviour that lets the compiler drop the check.
    enum TYPE : int { GET = 0, POST = 1 };

    Request(const URL& url, void* userData, UserDataDeleter deleter = nullptr);
    Request(const URL& url, const std::vector<UploadedData>& fields, void* userData,
            UserDataDeleter deleter = nullptr);
    Request(Request&& other) noexcept;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    Request& operator=(Request&&) = delete;
    virtual ~Request();

    // Both check that the stored type is GET or POST; anything else is a programming error.
    void Type(TYPE value);
    TYPE Type() const;

    bool Unhandled() const { return unhandled; }
    void Unhandled(bool value) { unhandled = value; }

    URL& Url() { return url; }
    const URL& Url() const { return url; }
    void Url(const URL& value) { url = value; }

    std::vector<UploadedData>& Uploadeddatas() { return uploadedDatas; }
    const std::vector<UploadedData>& Uploadeddatas() const { return uploadedDatas; }

    void* UserData() const { return userData; }
    // Replaces the pointer without freeing the old record, which the caller takes back.
    void UserData(void* record) { userData = record; }
    UserDataDeleter Deleter() const { return deleter; }

    bool operator==(const Request& other) const;

  private:
    URL url;
    bool unhandled = true;
    void* userData = nullptr;
    UserDataDeleter deleter = nullptr;
    std::vector<UploadedData> uploadedDatas;
    TYPE type = GET;
};

}  // namespace Http
