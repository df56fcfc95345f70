// The recording list on the test display: a save folder made with the real ffmpeg, the real
// VideoList clicked, the desktop stood in for (xdg-open, a file manager on a private bus).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "AppTestSupport.h"
#include "MediaTools.h"
#include "Tessel/DesktopHooks.h"
#include "app/AppServices.h"
#include "app/MainWnd.h"
#include "engine/MediaInfo.h"
#include "library/EnterText.h"
#include "library/MediaInfoPool.h"
#include "library/RecordingFolder.h"
#include "library/VideoList.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/EngineHost.h"
#include "ui/CComboUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/CListUI.h"
#include "ui/SystemDialogs.h"

namespace {

namespace fs = std::filesystem;
using apptest::WaitFor;
using namespace std::chrono_literals;
using engine::MediaInfo;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Ffmpeg(const std::vector<std::string>& args) {
    std::string command = "ffmpeg -hide_banner -v error -y";
    for (const std::string& a : args) command += " '" + a + "'";
    return std::system((command + " </dev/null").c_str()) == 0;
}

// Answers the system's yes/no question from a queue and notes what was asked.
class Answers : public ui::SystemDialogs::Provider {
  public:
    Answers() { ui::SystemDialogs::SetProvider(this); }
    ~Answers() override { ui::SystemDialogs::SetProvider(nullptr); }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void Message(QWidget*, const QString&, const QString&) override {}
    bool AskYesNo(QWidget*, const QString& text, const QString& caption) override {
        asked << caption + ": " + text;
        const bool yes = !yes_.empty() && yes_.front();
        if (!yes_.empty()) yes_.pop_front();
        return yes;
    }
    void Queue(bool yes) { yes_.push_back(yes); }
    QStringList asked;

  private:
    std::deque<bool> yes_;
};

// The file manager's ShowItems on the private bus, noting the items it was asked to show.
class FileManagerStandIn : public QDBusVirtualObject {
  public:
    bool Register() {
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(apptest::DesktopStandIns::Instance().BusAddress()),
            "file-manager-stand-in"));
        return bus_->registerVirtualObject("/org/freedesktop/FileManager1", this) &&
               bus_->registerService("org.freedesktop.FileManager1");
    }
    void Unregister() { bus_->unregisterService("org.freedesktop.FileManager1"); }
    ~FileManagerStandIn() override {
        if (bus_) bus_->unregisterObject("/org/freedesktop/FileManager1");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "ShowItems" || message.arguments().size() != 2) return false;
        shown << message.arguments()[0].toStringList();
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    QStringList shown;

  private:
    std::unique_ptr<QDBusConnection> bus_;
};

// Runs `act` on the first visible EnterText, from the event loop of the modal dialog.
void OnRenameDialog(std::function<void(EnterText*)> act) {
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, waited] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<EnterText*>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
        if ((*waited += 20) > 10000) timer->deleteLater();
    });
    timer->start(20);
}

void ClickWidget(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class VideoListTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
        AppServices::Instance().InstallDesktopHooks();
        folder_ = root_ + "/rec.mp3s";  // ".mp3" in the path is no reason to list a file
        fs::create_directories(folder_);
        UseFolder(folder_);
    }
    void TearDown() override {
        if (!g_haveDisplay) return;
        list_.reset();
        tessel::SetDesktopHooks(nullptr);
        ::unsetenv("CAPVANE_TEST_OPEN_FAILS");
        VideoList::SetScanForTest(nullptr);
        TempHomeTest::TearDown();
    }

    static void UseFolder(const std::string& folder) {
        platform::IniFile(platform::SettingsFile()).Write("COMMON", "SAVEPATH", folder);
    }
    std::string In(const std::string& name) const { return folder_ + "/" + name; }

    // The recordings and the other things a save folder collects.
    void MakeFolder() {
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1.2",
                            "-c:v", "mpeg4", In("20260501093000.mp4")}));
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2.5",
                            "-c:v", "mpeg4", In("20260502101500.mp4")}));
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "3.2",
                            "-c:v", "mpeg4", In("20260502113000.mkv")}));
        ASSERT_TRUE(Ffmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1.5", In("20260502120000.wav")}));
        fs::copy_file(In("20260501093000.mp4"), In("Clip.MP4"));
        std::ofstream(In("broken.mp4")) << "not a movie";
        std::ofstream(In("broken.wav")) << "not a sound";
        for (const char* name : {"a.mp4.txt", "a.mp3.txt", ".hidden.mp4", "readonly.mp4",
                                 "20260502101500.capvane-part2.mp4"})
            fs::copy_file(In("20260501093000.mp4"), In(name));
        fs::permissions(In("readonly.mp4"), fs::perms::owner_read | fs::perms::group_read);
        fs::create_symlink(In("20260501093000.mp4"), In("link.mp4"));
        fs::create_directory(In("folder.mp4"));
    }

    VideoList* Open() {
        list_ = std::make_unique<VideoList>([this] { return VideoList::Active{active_}; });
        if (!list_->Create(nullptr, "列表", ui::UI_WNDSTYLE_DIALOG)) return nullptr;
        list_->ShowWindow(true, true);
        // The rows in view get their controls at the next turns of the event loop.
        if (!WaitFor([&] { return list_->ItemsInViewBuilt(); }, 5000)) return nullptr;
        return list_.get();
    }
    bool Settled() {
        return WaitFor([&] { return list_->IsSettled(); }, 15000);
    }

    ui::CListUI Rows() const { return list_->FindControl<ui::CListUI>("List_records"); }
    QString Cell(int row, const char* name) const {
        return list_->FindSubControl(Rows().GetItemAt(row), name).GetText();
    }
    int RowNamed(const QString& name) const { return RowOfFile(name.toStdString()); }
    // The row of a file by its name's bytes (which need not be UTF-8).
    int RowOfFile(const std::string& name) const {
        for (int i = 0; i < list_->RowCount(); ++i)
            if (fs::path(list_->PathAt(i)).filename() == name) return i;
        return -1;
    }
    QStringList Names() const {
        QStringList names;
        for (int i = 0; i < list_->RowCount(); ++i)
            names << QString::fromStdString(fs::path(list_->PathAt(i)).filename());
        return names;
    }
    void ClickRow(const QString& row, const char* button) {
        ClickRowOfFile(row.toStdString(), button);
    }
    void ClickRowOfFile(const std::string& name, const char* button) {
        const int index = RowOfFile(name);
        ASSERT_GE(index, 0) << name;
        // A row the folder's reading just moved gets its controls again at the next turn.
        ASSERT_TRUE(WaitFor([&] { return list_->ItemsInViewBuilt(); }, 5000));
        ASSERT_EQ(Cell(index, "lblfilename"), QString::fromStdString(name));
        ClickWidget(list_->FindSubControl(Rows().GetItemAt(index), button).Widget());
    }

    std::string folder_;
    std::string active_;  // the file "being recorded"
    std::unique_ptr<VideoList> list_;
};

TEST_F(VideoListTest, ListedExtensionsCoverEveryFormatTheModePagesOffer) {
    std::unique_ptr<QWidget> skin(ui::CDialogBuilder::Create("MainPages.xml"));
    ASSERT_NE(skin, nullptr);
    int combos = 0;
    for (auto* combo : skin->findChildren<QComboBox*>()) {
        if (!combo->objectName().endsWith("combovideoformat")) continue;
        ++combos;
        const auto kind =
            combo->objectName() == "adcombovideoformat" ? MediaInfo::kAudio : MediaInfo::kVideo;
        for (int i = 0; i < combo->count(); ++i) {
            const std::string name = "x." + combo->itemText(i).toUpper().toStdString();
            EXPECT_EQ(RecordingFolder::KindOfName(name), kind) << name;
        }
    }
    EXPECT_EQ(combos, 5);
}

TEST_F(VideoListTest, ListsRecordingsNewestFirstWithLengthSizeAndDate) {
    MakeFolder();
    ASSERT_NE(Open(), nullptr);
    // Name, size and date at once, the first row selected.
    EXPECT_GE(Rows().GetCount(), 6);
    EXPECT_EQ(Rows().GetCurSel(), 0);
    ASSERT_TRUE(Settled());

    struct Expected {
        const char* name;
        const char* length;  // "" for a sound file whose length cannot be read
    };
    // Descending by name; no damaged video, dot-file, read-only file, link, folder, working
    // file or name that merely holds a listed extension.
    const Expected expected[] = {{"broken.wav", ""},
                                 {"Clip.MP4", "00:00:01"},
                                 {"20260502120000.wav", "00:00:01"},
                                 {"20260502113000.mkv", "00:00:03"},
                                 {"20260502101500.mp4", "00:00:02"},
                                 {"20260501093000.mp4", "00:00:01"}};
    ASSERT_EQ(Rows().GetCount(), static_cast<int>(std::size(expected)))
        << Names().join(", ").toStdString();
    for (int i = 0; i < Rows().GetCount(); ++i) {
        const Expected& e = expected[i];
        struct stat st {};
        ASSERT_EQ(::stat(In(e.name).c_str(), &st), 0);
        EXPECT_EQ(Cell(i, "lblfilename"), e.name);
        EXPECT_EQ(Cell(i, "lblperiod"), e.length) << e.name;
        EXPECT_EQ(Cell(i, "lblfilelength"),
                  QString::fromStdString(MediaInfo::FormatSize(uint64_t(st.st_size))));
        EXPECT_EQ(Cell(i, "lbldate"), QString::fromStdString(MediaInfo::FormatTime(st.st_mtime)));
        EXPECT_EQ(list_->PathAt(i), In(e.name));
    }
    EXPECT_FALSE(list_->FindControl("minbtn").IsVisible());
    EXPECT_EQ(list_->windowTitle(), "列表");
}

TEST_F(VideoListTest, RenameKeepsTheExtensionAndNeverReplacesAFile) {
    MakeFolder();
    Answers answers;
    apptest::MessageCatcher messages;
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Settled());
    const std::string taken = Read(In("20260501093000.mp4"));
    const std::string moving = Read(In("20260502101500.mp4"));

    struct Case {
        const char* row;
        const char* input;
        const char* message;  // "" for none
        bool dialogStays;
        const char* file;  // what the row's file is called afterwards
    };
    const Case cases[] = {
        {"Clip.MP4", "demo", "", false, "demo.MP4"},
        {"demo.MP4", "a:b", "文件名不能包含下列任何字符:/\\?:*\"<>|", true, "demo.MP4"},
        {"demo.MP4", "", "", true, "demo.MP4"},
        {"demo.MP4", ".demo", "文件名不能以“.”开头", true, "demo.MP4"},
        {"demo.MP4", "demo", "", false, "demo.MP4"},
        // A taken name is refused with the dialog still open and the typed name in it.
        {"20260502101500.mp4", "20260501093000", "重命名失败: 已有同名的文件", true,
         "20260502101500.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " -> " + c.input);
        const int before = messages.Texts().size();
        bool stayed = false;
        QString offered, kept;
        OnRenameDialog([&](EnterText* dialog) {
            auto* edit = qobject_cast<QLineEdit*>(dialog->FindControl("entedtmessage").Widget());
            offered = edit->text();
            edit->setText(QString::fromUtf8(c.input));
            ClickWidget(dialog->FindControl("entbtnok").Widget());
            stayed = dialog->isVisible();
            kept = edit->text();
            if (stayed) QTest::keyClick(edit, Qt::Key_Escape);
        });
        ClickRow(QString::fromUtf8(c.row), "btnfilerename");
        EXPECT_EQ(offered, fs::path(c.row).stem().string().c_str());
        EXPECT_EQ(stayed, c.dialogStays);
        if (stayed) {
            EXPECT_EQ(kept, QString::fromUtf8(c.input));
        }
        if (*c.message) {
            ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() > before; }, 3000));
            EXPECT_EQ(messages.Texts().last(), QString::fromUtf8(c.message));
        } else {
            QTest::qWait(50);
            EXPECT_EQ(messages.Texts().size(), before) << messages.Texts().join("; ").toStdString();
        }
        EXPECT_TRUE(fs::exists(In(c.file)));
        EXPECT_GE(RowNamed(QString::fromUtf8(c.file)), 0);
    }
    // The caption's close button gives up, like 取消.
    bool closed = false;
    OnRenameDialog([&](EnterText* dialog) {
        auto* edit = qobject_cast<QLineEdit*>(dialog->FindControl("entedtmessage").Widget());
        edit->setText("other");
        QWidget* close = dialog->FindControl("closebtn").Widget();
        ASSERT_TRUE(close && close->isVisible());
        ClickWidget(close);
        closed = !dialog->isVisible();
    });
    ClickRow("demo.MP4", "btnfilerename");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(fs::exists(In("demo.MP4")));
    EXPECT_FALSE(fs::exists(In("other.MP4")));
    EXPECT_FALSE(fs::exists(In("Clip.MP4")));
    EXPECT_EQ(Read(In("20260501093000.mp4")), taken);
    EXPECT_EQ(Read(In("20260502101500.mp4")), moving);
}

TEST_F(VideoListTest, DeleteAsksFirstAndKeepsTheRowWhenItFails) {
    MakeFolder();
    // The folder's readings, counted as they start.
    std::atomic<int> readings{0};
    VideoList::SetScanForTest([&](const std::string& folder, std::vector<RecordingEntry>* out) {
        ++readings;
        return RecordingFolder::Scan(folder, out);
    });
    Answers answers;
    apptest::MessageCatcher messages;
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Settled());

    answers.Queue(false);
    ClickRow("Clip.MP4", "btndel");
    EXPECT_EQ(answers.asked, QStringList{"提醒: 确定要删除文件吗"});
    EXPECT_TRUE(fs::exists(In("Clip.MP4")));
    EXPECT_GE(RowNamed("Clip.MP4"), 0);

    const int before = readings;
    answers.Queue(true);
    ClickRow("Clip.MP4", "btndel");
    EXPECT_FALSE(fs::exists(In("Clip.MP4")));
    EXPECT_EQ(RowNamed("Clip.MP4"), -1);
    // The folder's reading that the delete brings (the watch saw the file go) is back.
    ASSERT_TRUE(WaitFor([&] { return readings > before && list_->IsSettled(); }, 5000));

    // The name is a folder now (root may unlink any file): the unlink fails and the row stays.
    // The folder watch is held back so that only the delete acts on the row.
    list_->findChild<QFileSystemWatcher*>()->blockSignals(true);
    fs::remove(In("20260502101500.mp4"));
    fs::create_directory(In("20260502101500.mp4"));
    answers.Queue(true);
    ClickRow("20260502101500.mp4", "btndel");
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 3000));
    EXPECT_EQ(messages.Texts().last(), "删除失败: 这是一个文件夹");
    EXPECT_GE(RowNamed("20260502101500.mp4"), 0);
    EXPECT_TRUE(fs::is_directory(In("20260502101500.mp4")));
}

TEST_F(VideoListTest, PlayAndShowGoThroughTheDesktop) {
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v",
                        "mpeg4", In("with blank.mp4")}));
    // "caf\xe9" is no UTF-8: the name is bytes, and those bytes are the file to open.
    for (const char* name : {"it's \"quoted\".mp4", "-leading.mp4", "caf\xe9.mp4"})
        fs::copy_file(In("with blank.mp4"), In(name));
    apptest::MessageCatcher messages;
    ASSERT_NE(Open(), nullptr);
    auto& desktop = apptest::DesktopStandIns::Instance();

    // Play: one argument, a file URL, whatever the name holds.
    const struct {
        const char* row;
        const char* url;
    } plays[] = {{"with blank.mp4", "/with%20blank.mp4"},
                 {"it's \"quoted\".mp4", "/it's%20%22quoted%22.mp4"},
                 {"-leading.mp4", "/-leading.mp4"},
                 {"caf\xe9.mp4", "/caf%E9.mp4"}};
    for (const auto& p : plays) {
        const size_t before = desktop.Opened().size();
        ClickRowOfFile(p.row, "btnplay");
        ASSERT_TRUE(WaitFor([&] { return desktop.Opened().size() > before; }, 5000)) << p.row;
        EXPECT_EQ(desktop.Opened().back(), "1\tfile://" + folder_ + p.url);
    }

    // Show: the file manager is asked to select the file; without one the folder opens.
    FileManagerStandIn fileManager;
    ASSERT_TRUE(fileManager.Register());
    ClickRow("with blank.mp4", "btnbrowse");
    ASSERT_TRUE(WaitFor([&] { return !fileManager.shown.isEmpty(); }, 5000));
    EXPECT_EQ(fileManager.shown,
              QStringList{QString::fromStdString("file://" + folder_ + "/with%20blank.mp4")});
    fileManager.shown.clear();
    ClickRowOfFile("caf\xe9.mp4", "btnbrowse");
    ASSERT_TRUE(WaitFor([&] { return !fileManager.shown.isEmpty(); }, 5000));
    EXPECT_EQ(fileManager.shown,
              QStringList{QString::fromStdString("file://" + folder_ + "/caf%E9.mp4")});
    fileManager.shown.clear();
    EXPECT_TRUE(VideoList::ShowFolders(nullptr));
    ASSERT_TRUE(WaitFor([&] { return fileManager.shown.size() == 1; }, 5000));
    EXPECT_EQ(fileManager.shown.last(),
              QString::fromStdString("file://" + folder_ + "/tmplogs.log"));
    EXPECT_TRUE(fs::exists(In("tmplogs.log")));

    fileManager.Unregister();
    const size_t before = desktop.Opened().size();
    ClickRow("with blank.mp4", "btnbrowse");
    ASSERT_TRUE(WaitFor([&] { return desktop.Opened().size() > before; }, 15000));
    EXPECT_EQ(desktop.Opened().back(), "1\tfile://" + folder_);
    EXPECT_TRUE(messages.Texts().isEmpty());

    // A launcher that fails (no application for the file, one that did not start) is said, for
    // the player and for the folder shown without a file manager.
    ::setenv("CAPVANE_TEST_OPEN_FAILS", "4", 1);
    const struct {
        const char* button;
        const char* message;
    } failures[] = {{"btnplay", "无法打开文件: with blank.mp4"}, {"btnbrowse", "无法打开文件夹"}};
    for (const auto& f : failures) {
        const int said = messages.Texts().size();
        ClickRow("with blank.mp4", f.button);
        ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() > said; }, 15000)) << f.button;
        EXPECT_EQ(messages.Texts().last(), QString::fromUtf8(f.message));
    }
    const int said = messages.Texts().size();
    EXPECT_TRUE(VideoList::ShowFolders(nullptr));  // opened, then failed
    ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() > said; }, 15000));
    EXPECT_EQ(messages.Texts().last(), "无法打开文件夹");
    ::unsetenv("CAPVANE_TEST_OPEN_FAILS");

    // Nothing to open with: said so.
    tessel::SetDesktopHooks(nullptr);
    const int saidBefore = messages.Texts().size();
    ClickRow("with blank.mp4", "btnplay");
    ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() > saidBefore; }, 3000));
    EXPECT_EQ(messages.Texts().last(), "无法打开文件: with blank.mp4");
}

// A folder that takes its time to read (a share on a slow network) holds its reading, not the
// window: the list opens and handles its events while the reading is out; the rows come after.
TEST_F(VideoListTest, ASlowFolderLeavesTheWindowAnswering) {
    MakeFolder();
    std::atomic<bool> release{false}, returned{false};
    VideoList::SetScanForTest([&](const std::string& folder, std::vector<RecordingEntry>* out) {
        for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(5ms);
        const bool read = RecordingFolder::Scan(folder, out);
        returned = true;
        return read;
    });
    list_ = std::make_unique<VideoList>([this] { return VideoList::Active{active_}; });
    ASSERT_TRUE(list_->Create(nullptr, "列表", ui::UI_WNDSTYLE_DIALOG));
    list_->ShowWindow(true, true);
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(5);
    ASSERT_TRUE(WaitFor([&] { return turns >= 10 && list_->isVisible(); }, 5000));
    EXPECT_FALSE(returned);  // all that while the reading was held
    EXPECT_EQ(list_->RowCount(), 0);
    EXPECT_FALSE(list_->IsSettled());
    release = true;
    ASSERT_TRUE(Settled());
    EXPECT_GE(list_->RowCount(), 6);
}

TEST_F(VideoListTest, OutsideChangesShowUpAndRowsKeepTheirOwnPaths) {
    MakeFolder();
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Settled());
    // Another save folder with a file of the same name: the open list still acts on its own.
    const std::string other = root_ + "/other";
    fs::create_directories(other);
    fs::copy_file(In("Clip.MP4"), other + "/Clip.MP4");
    UseFolder(other);

    fs::copy_file(In("20260502101500.mp4"), In("20260503080000.mp4"));
    fs::rename(In("20260501093000.mp4"), In("20260430235959.mp4"));
    fs::remove(In("broken.wav"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Names() == QStringList{"Clip.MP4",           "20260503080000.mp4",
                                          "20260502120000.wav", "20260502113000.mkv",
                                          "20260502101500.mp4", "20260430235959.mp4"};
        },
        5000))
        << Names().join(", ").toStdString();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Cell(1, "lblperiod"), "00:00:02");

    Answers answers;
    answers.Queue(true);
    ClickRow("Clip.MP4", "btndel");
    EXPECT_FALSE(fs::exists(In("Clip.MP4")));
    EXPECT_TRUE(fs::exists(other + "/Clip.MP4"));
}

TEST_F(VideoListTest, MissingFolderGivesAnEmptyListAndALogLine) {
    platform::IniFile(platform::SettingsFile()).Write("COMMON", "DEBUGLOG", "1");
    UseFolder(root_ + "/gone");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Rows().GetCount(), 0);
    std::string log;
    for (const auto& entry : fs::directory_iterator(root_ + "/home/Logs"))
        log += Read(entry.path());
    EXPECT_NE(log.find("cannot read the save folder '" + root_ + "/gone'"), std::string::npos)
        << log;
}

TEST_F(VideoListTest, ClosingDuringManyReadsWaitsForNothingAndLeavesNothing) {
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v",
                        "mpeg4", In("20260101000000.mp4")}));
    for (int i = 1; i < 500; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "20260101%06d.mp4", i);
        fs::copy_file(In("20260101000000.mp4"), In(name));
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_NE(Open(), nullptr);
        QTest::qWait(round * 100);
        list_->Close();
        ASSERT_TRUE(WaitFor([&] { return !list_->IsCreated(); }, 3000));
        // What was still queued is dropped; only the reads under way finish.
        EXPECT_LE(MediaInfoPool::Instance().Outstanding(), size_t(MediaInfoPool::kThreads));
        ASSERT_TRUE(WaitFor([] { return MediaInfoPool::Instance().Outstanding() == 0; }, 15000));
        QTest::qWait(50);  // answers posted to the closed list are freed with their messages
        EXPECT_EQ(MediaInfoPool::LiveAnswers(), 0);
        list_.reset();
    }
    // A list left open fills every row; the last one shows once it is scrolled into view.
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return list_->IsSettled(); }, 60000));
    EXPECT_EQ(Rows().GetCount(), 500);
    EXPECT_TRUE(Rows().GetItemAt(499).IsNull());
    Rows().SelectItem(499);
    ASSERT_TRUE(WaitFor([&] { return !Rows().GetItemAt(499).IsNull(); }, 3000));
    EXPECT_EQ(Cell(499, "lblfilename"), "20260101000000.mp4");
    EXPECT_EQ(Cell(499, "lblperiod"), "00:00:01");
}

class VideoListE2E : public VideoListTest {};

// A real double click from the display (serial: the pointer is shared) plays the row's file
// under the name it has now.
TEST_F(VideoListE2E, DoubleClickPlaysTheRowsFileUnderItsNewName) {
    MakeFolder();
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Settled());
    OnRenameDialog([](EnterText* dialog) {
        dialog->FindControl("entedtmessage").SetText("demo");
        ClickWidget(dialog->FindControl("entbtnok").Widget());
    });
    ClickRow("Clip.MP4", "btnfilerename");
    ASSERT_TRUE(fs::exists(In("demo.MP4")));
    const size_t opened = apptest::DesktopStandIns::Instance().Opened().size();
    ASSERT_TRUE(WaitFor([&] { return list_->ItemsInViewBuilt(); }, 5000));
    const int row = RowNamed("demo.MP4");
    QWidget* name = list_->FindSubControl(Rows().GetItemAt(row), "lblfilename").Widget();
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    const QPoint at = name->mapToGlobal(name->rect().center());
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(at.x()) + " " +
                           std::to_string(at.y()) + " click --repeat 2 --delay 60 1")
                              .c_str()),
              0);
    ASSERT_TRUE(WaitFor(
        [&] { return apptest::DesktopStandIns::Instance().Opened().size() > opened; }, 5000));
    EXPECT_EQ(apptest::DesktopStandIns::Instance().Opened().back(),
              "1\tfile://" + folder_ + "/demo.MP4");
}

TEST_F(VideoListE2E, TheFileBeingRecordedIsLeftAloneAndListedAfterTheStop) {
    apptest::MessageCatcher messages;
    Answers answers;
    auto host = std::make_unique<EngineHost>();
    auto window = std::make_unique<MainWnd>(host.get());
    ASSERT_TRUE(window->Create(nullptr, "Quillo录屏软件"));
    window->ShowWindow(true, true);
    ASSERT_TRUE(WaitFor([&] { return window->PagesBuilt(); }, 10000));
    window->SelectPage(5);
    auto format = window->FindControl<ui::CComboUI>("adcombovideoformat");
    format.SelectItem(format.FindItem("wav"));
    ClickWidget(window->FindControl("adbtnplaypause").Widget());
    ASSERT_TRUE(WaitFor([&] { return window->RecordState() == MainWnd::kRecording; }, 15000));
    const QString file = QString::fromStdString(fs::path(window->OutputFile()).filename());

    // The list the main window opens refuses to rename or delete the file being recorded.
    QTimer::singleShot(300, [&] {
        VideoList* list = VideoList::Current();
        ASSERT_NE(list, nullptr);
        struct Closer {
            VideoList* list;
            ~Closer() { list->Close(); }
        } closer{list};
        ASSERT_TRUE(WaitFor([&] { return list->ItemsInViewBuilt(); }, 5000));
        auto rows = list->FindControl<ui::CListUI>("List_records");
        int row = -1;
        for (int i = 0; i < rows.GetCount(); ++i)
            if (list->PathAt(i) == window->OutputFile()) row = i;
        ASSERT_GE(row, 0);
        ClickWidget(list->FindSubControl(rows.GetItemAt(row), "btnfilerename").Widget());
        ClickWidget(list->FindSubControl(rows.GetItemAt(row), "btndel").Widget());
    });
    window->OpenRecordingList();
    EXPECT_EQ(messages.Texts(),
              (QStringList{"正在录制的文件不能重命名", "正在录制的文件不能删除"}));
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_TRUE(fs::exists(window->OutputFile()));

    QTest::qWait(1500);
    ClickWidget(window->FindControl("adbtnstop").Widget());
    // Once the file is closed the list opens by itself, beside the main window or covering it
    // whole (never half over it), with its length.
    ASSERT_TRUE(WaitFor([] { return VideoList::Current() != nullptr; }, 20000));
    VideoList* list = VideoList::Current();
    const QRect placed = list->geometry(), main = window->geometry();
    EXPECT_TRUE(!placed.intersects(main) || placed.contains(main))
        << "list over part of the window";
    ASSERT_TRUE(WaitFor([&] { return list->IsSettled(); }, 15000));
    auto rows = list->FindControl<ui::CListUI>("List_records");
    ASSERT_EQ(rows.GetCount(), 1);
    EXPECT_EQ(list->FindSubControl(rows.GetItemAt(0), "lblfilename").GetText(), file);
    const double seconds = testtools::Duration(window->OutputFile());
    ASSERT_GT(seconds, 1.0);
    EXPECT_EQ(list->FindSubControl(rows.GetItemAt(0), "lblperiod").GetText().toStdString(),
              MediaInfo::FormatLength(static_cast<int64_t>(std::floor(seconds * 1000))));
    // The list goes with the main window.
    window->Shutdown();
    window.reset();
    EXPECT_EQ(VideoList::Current(), nullptr);
    host.reset();
}

// The row of the file being recorded shows the recording's own time as it goes on, not the
// length the unfinished file gives (seconds behind, and read only once).
TEST_F(VideoListE2E, TheRowBeingRecordedFollowsTheRecordingsTime) {
    auto host = std::make_unique<EngineHost>();
    auto window = std::make_unique<MainWnd>(host.get());
    ASSERT_TRUE(window->Create(nullptr, "Quillo录屏软件"));
    window->ShowWindow(true, true);
    ASSERT_TRUE(WaitFor([&] { return window->PagesBuilt(); }, 10000));
    window->SelectPage(5);
    ClickWidget(window->FindControl("adbtnplaypause").Widget());
    ASSERT_TRUE(WaitFor([&] { return window->RecordState() == MainWnd::kRecording; }, 15000));

    // What the row shows against the recorded time, at two moments seconds apart.
    std::vector<std::pair<std::string, std::string>> seen;
    QTimer::singleShot(0, [&] {
        VideoList* list = VideoList::Current();
        ASSERT_NE(list, nullptr);
        struct Closer {
            VideoList* list;
            ~Closer() { list->Close(); }
        } closer{list};
        ASSERT_TRUE(WaitFor([&] { return list->ItemsInViewBuilt(); }, 5000));
        auto rows = list->FindControl<ui::CListUI>("List_records");
        ASSERT_EQ(rows.GetCount(), 1);
        auto shown = [&] {
            return list->FindSubControl(rows.GetItemAt(0), "lblperiod").GetText().toStdString();
        };
        for (std::int64_t atMs : {3000, 6000}) {
            ASSERT_TRUE(WaitFor([&] { return window->RecordedMs() >= atMs; }, 20000));
            // Either second of the moment: the recording's clock may turn between the two reads.
            const std::string before = MediaInfo::FormatLength(window->RecordedMs());
            const bool follows = WaitFor(
                [&] {
                    const std::string now = MediaInfo::FormatLength(window->RecordedMs());
                    return shown() == now || shown() == before;
                },
                1000);
            seen.push_back({shown(), follows ? "" : before});
        }
    });
    window->OpenRecordingList();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [shown, lagged] : seen)
        EXPECT_TRUE(lagged.empty()) << "the row shows " << shown << " at " << lagged;
    window->StopActive(false);
    ASSERT_TRUE(WaitFor([&] { return !window->IsBusy() && !window->IsRecording(); }, 20000));
    window->Shutdown();
    window.reset();
    host.reset();
}

}  // namespace
