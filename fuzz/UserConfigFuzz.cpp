// The user's configuration document ("config" in the program's data folder), as an older
// version, another program or a damaged disk left it. A document that is a JSON object loads
// with every member intact and survives a change and a reload; anything else is moved aside
// byte for byte, never lost, and the program goes on with an empty document.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "NoSync.h"
#include "Tessel/AbsUser.h"

using fuzzsupport::Check;

namespace {

class Profile : public AbsUser {
  public:
    using AbsUser::AbsUser;
    using AbsUser::ConfigElement;
    const Json::Value& Document() const { return root; }
};

bool StrictObject(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &out, nullptr) &&
               out.isObject();
    } catch (const Json::Exception&) {  // nested beyond the reader's limit
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string folder = fuzzsupport::Scratch() + "/user";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fuzzsupport::WriteFile(folder + "/config", text);
    const std::wstring wideFolder(folder.begin(), folder.end());

    Json::Value expected;
    const bool valid = text.empty() || StrictObject(text, expected);
    {
        Profile profile(wideFolder);
        if (valid) {
            if (!text.empty()) Check(profile.Document() == expected, "a valid document changed");
        } else {
            Check(profile.Document().isNull(), "a bad document was kept");
            int aside = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().rfind("config.bad-", 0) != 0) continue;
                ++aside;
                Check(fuzzsupport::ReadFile(entry.path()) == text, "the bad document was changed");
            }
            Check(aside == 1, "the bad document was not moved aside");
            expected = Json::Value(Json::objectValue);
        }
        profile.ConfigElement("fuzz", "值 \"quoted\"\n");
        expected["fuzz"] = "值 \"quoted\"\n";
    }
    Profile reloaded(wideFolder);
    Check(reloaded.Document() == expected, "a saved document reads back changed");
    return 0;
}
