/*
 * Keeps the user's JSON configuration. Construction creates the data folder and loads the file;
 * each setter changes the root under the mutex and saves at once, and the destructor retries a
 * save that failed. A missing file is a fresh start. An unreadable or non-object file is renamed
 * aside with a time suffix. If that rename fails, saveBlocked stops every later save, so the bad
 * file is never written over.
 */
#include "AbsUser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

#include "File.h"
#include "VersionInfo.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

std::string Narrow(const std::wstring& text) { return platform::WideToUtf8(text); }

// Strict: no comments, the root must be an object or array, nothing after it. Nesting beyond
// the reader's stack limit, which it reports by throwing, is unreadable too.
bool ParseStrict(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

// One line of compact JSON, members in key order, text as UTF-8.
std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // Year, month and day, a dash, then hour, minute and second, all as digits; the result fits
    // the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

AbsUser::AbsUser() : AbsUser(DefaultDataDirectory()) {}

AbsUser::AbsUser(const std::wstring& directory) : dataDirectory(directory) {
    const std::string folder = Narrow(dataDirectory);
    // When MakeDirs returns true, the folder's mode is set to 0700 explicitly.
    if (platform::MakeDirs(folder, 0700)) ::chmod(folder.c_str(), 0700);
    Load();
}

AbsUser::~AbsUser() {
    std::lock_guard lock(mutex);
    if (unsaved) SaveLocked();
}

std::wstring AbsUser::DefaultDataDirectory() {
    std::wstring name = VersionInfo::GetInstance()->InternalName();
    if (name.empty()) name = platform::Utf8ToWide(platform::ProgramName());
    return platform::Utf8ToWide(platform::DataHome()) + L"/" + name;
}

std::wstring AbsUser::ConfigFile() const { return dataDirectory + L"/config"; }

void AbsUser::Load() {
    const std::string file = Narrow(ConfigFile());
    std::string text;
    bool bad = false;
    if (!platform::ReadWholeFile(file, text)) {
        // errno is read right after the failed read; ENOENT means there is no file yet.
        bad = errno != ENOENT;  // missing is a fresh start; anything else is kept aside
    } else if (!text.empty()) {
        Json::Value parsed;
        if (ParseStrict(text, parsed) && parsed.isObject())
            root = std::move(parsed);
        else
            bad = true;
    }
    if (!bad) return;
    // The root goes back to null, which a later save writes as {}.
    root = Json::Value();
    const std::string aside = file + ".bad-" + TimeStamp();
    if (::rename(file.c_str(), aside.c_str()) != 0) saveBlocked = true;
}

void AbsUser::SaveLocked() {
    // Cleared first so that a blocked save does not leave the destructor retrying.
    unsaved = false;
    if (saveBlocked) return;
    const std::string folder = Narrow(dataDirectory);
    platform::MakeDirs(folder, 0700);
    // Nothing stored yet (null root) is written as an empty object.
    const Json::Value& document = root.isNull() ? Json::Value(Json::objectValue) : root;
    // A write that failed (a full disk) is tried again by the destructor.
    unsaved = !platform::WriteFileAtomically(Narrow(ConfigFile()), Compact(document) + "\n", 0600);
}

void AbsUser::SaveConfig() {
    std::lock_guard lock(mutex);
    SaveLocked();
}

void AbsUser::ConfigElement(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex);
    // On a null root, assigning a member turns it into an object.
    root[key] = value;
    SaveLocked();
}

std::string AbsUser::ConfigElement(const std::string& key) const {
    std::lock_guard lock(mutex);
    // The root may still be null before anything is stored.
    if (!root.isObject()) return {};
    const Json::Value& member = root[key];
    return member.isString() ? member.asString() : std::string();
}

void AbsUser::Savepath(const std::wstring& path) { ConfigElement("savepath", Narrow(path)); }

std::wstring AbsUser::Savepath() const {
    std::lock_guard lock(mutex);
    return SavepathLocked();
}

std::wstring AbsUser::SavepathLocked() const {
    if (root.isObject()) {
        const Json::Value& stored = root["savepath"];
        if (stored.isString() && !stored.asString().empty())
            return platform::Utf8ToWide(stored.asString());
    }
    // Created on every call that finds no stored folder, but never written into the document.
    const std::wstring fallback = dataDirectory + L"/file";
    File::CreateDeepDirectory(fallback);
    return fallback;
}

// Any non-string or empty "uid" counts as signed out.
bool AbsUser::IsUnlog() const { return ConfigElement("uid").empty(); }
