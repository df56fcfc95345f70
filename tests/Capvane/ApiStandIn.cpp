#include "ApiStandIn.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <atomic>
#include <filesystem>

#include "MediaTools.h"
#include "Tessel/HttpAction.h"
#include "ui/WindowImplBase.h"

namespace apptest {

ApiStandIn::ApiStandIn() {
    // Every GET path lands in Handle, which tells requests apart by index.php's "type" or by path
    // rather than by httplib routes.
    server_.Server().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { Handle(request, response); });
    server_.Start();
    // Short limits: a stalled answer fails within a second or two, not after half a minute.
    Http::RouterLimits limits;
    // Connecting may take up to 3000 ms; after that, less than one byte in one second counts as
    // stalled.
    limits.connectTimeoutMs = 3000;
    limits.lowSpeedBytesPerSecond = 1;
    limits.lowSpeedSeconds = 1;
    router_.Limits(limits);
    HttpAction* action = HttpAction::GetInstance();
    // The client keeps using this router until the destructor gives it nullptr; ComeBack points
    // its host at this server.
    action->UseRouter(&router_);
    ComeBack();

    ReplyJson("Polling", R"({"success":true,"result":{"status":"wait"}})");
    ReplyJson("getMsm", R"({"success":true})");
    ReplyJson("Upgrade", R"({"success":false,"result":{"version":"0.0.0.1"}})");
    Reply("checkCode", [](const httplib::Request& request, httplib::Response& response) {
        // Only the exact value "1234" succeeds; any other code, or none (get_param_value gives an
        // empty string), gets status false with an error message.
        const bool good = request.get_param_value("code") == "1234";
        response.set_content(good ? R"({"success":true,"result":{"status":true,"user_id":"u42",)"
                                    R"("open_key":"key42"}})"
                                  : R"({"success":true,"result":{"status":false,)"
                                    R"("error_msg":"验证码错误"}})",
                             "application/json");
    });
    Reply("GetUserInfo", [this](const httplib::Request& request, httplib::Response& response) {
        // The id is put into the answer as sent: user_id=42 gives uid "42" and username "user-42".
        const std::string uid = request.get_param_value("user_id");
        response.set_content(R"({"success":true,"result":{"uid":")" + uid +
                                 R"(","username":"user-)" + uid +
                                 R"(","nickname":"小明","open_key":"key42","open_id":null,)"
                                 R"("photo":")" +
                                 FileUrl("photo.png") + R"("}})",
                             "application/json");
    });
    Reply("GetCode", [this](const httplib::Request&, httplib::Response& response) {
        // Handlers run on the server's threads, so the counter is read and bumped under the mutex:
        // the first GetCode gets 0, the next 1, and so on.
        int code;
        {
            std::lock_guard lock(mutex_);
            code = codes_++;
        }
        const std::string name = "qr-" + std::to_string(code) + ".png";
        // The picture is registered before the answer names it, so a client that fetches the URL
        // at once finds it; code 0 gives files/qr-0.png and guid "g0".
        Serve(name, QrPng(QrText(code)));
        response.set_content(R"({"success":true,"result":")" + FileUrl(name) + R"(","guid":"g)" +
                                 std::to_string(code) + "\"}",
                             "application/json");
    });
    Serve("photo.png", QuadrantPhoto());
}

ApiStandIn::~ApiStandIn() {
    router_.Shutdown();  // closes its connections, so the server need not wait for them
    // router_ is still alive while HttpAction holds it; it is unhooked here once the router and
    // server have stopped, before the members are destroyed.
    server_.Stop();
    HttpAction::GetInstance()->UseRouter(nullptr);
}

void ApiStandIn::GoDown() {
    // The client's requests then fail at connecting instead of reaching this server, until
    // ComeBack restores the host.
    HttpAction::GetInstance()->Server(
        {.host = "127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/"});
}

void ApiStandIn::ComeBack() { HttpAction::GetInstance()->Server({.host = server_.Host()}); }

void ApiStandIn::Reply(const std::string& type, Handler handler) {
    std::lock_guard lock(mutex_);
    // A later Reply for the same type replaces the earlier one; a request already running keeps
    // the copy Handle took.
    replies_[type] = std::move(handler);
}

void ApiStandIn::ReplyJson(const std::string& type, const std::string& json, int status) {
    // json and status are captured by value, so the caller's strings need not outlive the reply.
    Reply(type, [json, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(json, "application/json");
    });
}

void ApiStandIn::Serve(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    // Serving a name again replaces its bytes.
    files_[name] = std::move(bytes);
}

std::string ApiStandIn::FileUrl(const std::string& name) const {
    return server_.Base() + "files/" + name;
}

void ApiStandIn::Handle(const httplib::Request& request, httplib::Response& response) {
    // For /index.php the type is the "type" parameter; any other request is known by its path, so
    // "/files/photo.png" logs as that path, and a Reply under that path wins over the served file.
    Seen seen{request.path == "/index.php" ? request.get_param_value("type") : request.path,
              {request.params.begin(), request.params.end()}};
    // The handler and the file's bytes are copied out under the lock and used after it is
    // released, so a slow or stalled handler does not block other requests or the test's Reply,
    // Serve and Requests calls.
    Handler handler;
    std::string file;
    bool haveFile = false;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
        if (auto it = replies_.find(seen.type); it != replies_.end()) {
            handler = it->second;
        } else if (request.path.rfind("/files/", 0) == 0) {
            // substr(7) drops the seven characters of "/files/", leaving the name given to Serve.
            if (auto it = files_.find(request.path.substr(7)); it != files_.end()) {
                file = it->second;
                haveFile = true;
            }
        }
    }
    // A reply for the type comes first; an index.php type with none gets a plain success; other
    // paths are a served file or a 404.
    if (handler) return handler(request, response);
    if (request.path == "/index.php")
        return response.set_content(R"({"success":true})", "application/json");
    if (!haveFile) {
        response.status = 404;
        return response.set_content("<html>not found</html>", "text/html");
    }
    response.set_content(file, "application/octet-stream");
}

// A copy, so callers scan it without the lock while the server keeps appending.
std::vector<ApiStandIn::Seen> ApiStandIn::Requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

int ApiStandIn::Count(const std::string& type) const {
    int n = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    for (const Seen& seen : Requests()) n += seen.type == type;
    return n;
}

std::string ApiStandIn::LastParam(const std::string& type, const std::string& param) const {
    std::string value;
    // Later matches overwrite earlier ones, leaving the value from the most recent request of that
    // type that carried the parameter.
    for (const Seen& seen : Requests())
        if (seen.type == type)
            if (auto it = seen.params.find(param); it != seen.params.end()) value = it->second;
    return value;
}

DesktopStandIn::DesktopStandIn(const std::string& root, bool registered) : root_(root) {
    namespace fs = std::filesystem;
    // Each variable's old value, or its absence, is saved before it changes so the destructor can
    // set it back or unset it.
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "PATH"}) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (std::string(name) == "PATH") {
            // The system's own xdg-open (xdg-utils, in /usr/bin), ahead of the test program's
            // stand-in that only notes its arguments: here the desktop's lists decide.
            ::setenv(name, (std::string("/usr/bin:") + (old ? old : "")).c_str(), 1);
            continue;
        }
        // XDG_DATA_DIRS and XDG_CONFIG_DIRS each get their own empty folder, such as
        // <root>/system-XDG_DATA_DIRS.
        const std::string empty = root_ + "/system-" + name;
        fs::create_directories(empty);
        ::setenv(name, empty.c_str(), 1);
    }
    // XDG_DATA_HOME and XDG_CONFIG_HOME must already be set when this runs.
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(data + "/applications");
    fs::create_directories(config);
    // Writes a shell script under root_ with "#!/bin/sh" in front, gives its owner read, write and
    // run permission only, and returns its path.
    const auto script = [this](const std::string& name, const std::string& body) {
        const std::string path = root_ + "/" + name;
        testsupport::WriteFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // The installer copies its argument to handed.deb and writes the path to handed.path, waits in
    // 0.1 s steps while "hold" exists (200 steps at most), and touches installer.ended last, so
    // InstallerEnded means the whole script ran.
    const std::string installer =
        script("installer.sh",
               "cp \"$1\" '" + root_ + "/handed.deb'\necho \"$1\" > '" + root_ +
                   "/handed.path'\n"
                   // While a test holds it ("hold" exists, at most 20 s), it stays open.
                   "i=0; while [ -e '" + root_ + "/hold' ] && [ $i -lt 200 ]; do sleep 0.1; "
                   "i=$((i+1)); done\ntouch '" + root_ + "/installer.ended'\n");
    // Appends each address it is given to "opened", one a line.
    const std::string browser = script("browser.sh", "echo \"$1\" >> '" + root_ + "/opened'\n");
    testsupport::WriteFile(data + "/applications/standin-browser.desktop",
                           "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + browser +
                               " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
    std::string defaults =
        "[Default Applications]\nx-scheme-handler/https=standin-browser.desktop\n";
    if (registered) {
        testsupport::WriteFile(
            data + "/applications/standin-installer.desktop",
            "[Desktop Entry]\nType=Application\nName=Installer\nExec=" + installer +
                " %f\nMimeType=application/vnd.debian.binary-package;\n"
                "NoDisplay=true\n");
        // Added to the same [Default Applications] group, so mimeapps.list then names both the
        // browser and the installer.
        defaults += "application/vnd.debian.binary-package=standin-installer.desktop\n";
    } else {
        // xdg-mime also finds an application by the types its desktop file lists.
        fs::remove(data + "/applications/standin-installer.desktop");
    }
    testsupport::WriteFile(config + "/mimeapps.list", defaults);
}

DesktopStandIn::~DesktopStandIn() {
    // Restores each saved variable, or removes it when it had no value before.
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::string DesktopStandIn::Handed() const { return testsupport::ReadFile(root_ + "/handed.deb"); }
std::string DesktopStandIn::HandedPath() const {
    // The script's echo ends the path with a newline, trimmed here.
    std::string path = testsupport::ReadFile(root_ + "/handed.path");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}
bool DesktopStandIn::InstallerEnded() const {
    return std::filesystem::exists(root_ + "/installer.ended");
}
std::string DesktopStandIn::Opened() const { return testsupport::ReadFile(root_ + "/opened"); }

std::string QrPng(const std::string& text) {
    static std::atomic<int> pictures{0};  // the server answers on several threads
    // The process id and a counter keep names apart across test processes and concurrent calls.
    const std::string path =
        std::filesystem::temp_directory_path() /
        ("capvane-qr-" + std::to_string(::getpid()) + "-" + std::to_string(pictures++) + ".png");
    // "-s 6" sets each module to 6 pixels and "-m 2" a two-module margin.
    const auto result = testtools::RunTool("qrencode", {"-o", path, "-s", "6", "-m", "2", text});
    std::string bytes = testsupport::ReadFile(path);
    std::filesystem::remove(path);
    // The bytes are returned whatever qrencode did; a nonzero exit is recorded as a test failure
    // with its output.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return bytes;
}

std::string PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string QuadrantPhoto() {
    // 640 by 640 pixels split at 320 into four equal squares.
    QImage photo(640, 640, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.fillRect(0, 0, 320, 320, QColor(255, 0, 0));
    painter.fillRect(320, 0, 320, 320, QColor(0, 255, 0));
    painter.fillRect(0, 320, 320, 320, QColor(0, 0, 255));
    painter.fillRect(320, 320, 320, 320, QColor(255, 255, 0));
    painter.end();
    return PngBytes(photo);
}

void ClickControl(QWidget* window, const char* name) {
    // A window that is not a WindowImplBase and a missing control both fail the assertion naming
    // the control; ASSERT_NE returns from this function, so no click happens.
    auto* base = qobject_cast<ui::WindowImplBase*>(window);
    QWidget* control = base ? base->FindControl(name).Widget() : nullptr;
    ASSERT_NE(control, nullptr) << name;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

}  // namespace apptest
