#include "library/VideoList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_set>

#include "Tessel/File.h"
#include "app/CLogs.h"
#include "app/MsgMessageBox.h"
#include "library/EnterText.h"
#include "library/MediaInfoPool.h"
#include "platform/RenameFile.h"
#include "recording/RecordingPaths.h"
#include "settings/SettingsStore.h"
#include "ui/CDialogBuilder.h"
#include "ui/SystemDialogs.h"

namespace {

constexpr const char* kTitle = "列表";

QPointer<VideoList>& OpenList() {
    static QPointer<VideoList> list;
    return list;
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Why a file operation failed, in the user's words.
QString Reason(int error) {
    switch (error) {
        case EEXIST:
        case ENOTEMPTY:
            return QStringLiteral("已有同名的文件");
        case ENOENT:
            return QStringLiteral("文件已不存在");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有权限");
        case EROFS:
            return QStringLiteral("文件所在的位置是只读的");
        case ENAMETOOLONG:
            return QStringLiteral("文件名太长");
        case EISDIR:
            return QStringLiteral("这是一个文件夹");
        case EBUSY:
            return QStringLiteral("文件正在使用中");
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

void Message(QWidget* owner, const QString& text) {
    MsgMessageBox(owner, text, QString()).ShowModal();
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The name of a file, without its folder: how a row and a recording's path are compared.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

VideoList::VideoList(ActiveFile activeFile) : activeFile_(std::move(activeFile)) {}

VideoList::~VideoList() {
    if (window_) MediaInfoPool::Instance().Cancel(window_);
}

void VideoList::ShowModalList(QWidget* owner, ActiveFile activeFile) {
    if (VideoList* open = Current()) {
        open->ShowWindow(true, true);
        return;
    }
    VideoList list(std::move(activeFile));
    if (!list.Create(owner, QString::fromUtf8(kTitle), ui::UI_WNDSTYLE_DIALOG)) return;
    OpenList() = &list;
    list.PlaceBy(owner);
    list.ShowModal();
}

VideoList* VideoList::ShowModelessList(QWidget* owner, ActiveFile activeFile,
                                       const std::string& highlight) {
    if (VideoList* open = Current()) {
        open->highlight_ = FileName(highlight);
        open->Rescan();
        open->ShowWindow(true, true);
        return open;
    }
    auto* list = new VideoList(std::move(activeFile));
    list->deleteWhenClosed_ = true;
    list->highlight_ = FileName(highlight);
    if (!list->Create(owner, QString::fromUtf8(kTitle), ui::UI_WNDSTYLE_DIALOG)) {
        delete list;
        return nullptr;
    }
    OpenList() = list;
    // Nobody else owns it: it goes with the window it belongs to.
    if (owner) connect(owner, &QObject::destroyed, list, [list] { delete list; });
    list->PlaceBy(owner);
    list->ShowWindow(true, true);
    return list;
}

void VideoList::PlaceBy(QWidget* owner) {
    QWidget* over = owner ? owner->window() : nullptr;
    if (!over || !over->isVisible()) {
        CenterWindow();
        return;
    }
    const QRect main = over->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(main.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    const QSize margins = frame - size();
    // Beside the window where the screen has room, right first: both stay whole to the eye.
    constexpr int kGap = 8;
    const int top =
        qBound(work.top(), main.top(), qMax(work.top(), work.bottom() + 1 - frame.height()));
    for (int x : {main.right() + 1 + kGap, main.left() - kGap - frame.width()}) {
        const QRect place(QPoint(x, top), frame);
        if (work.contains(place)) {
            move(place.topLeft());
            return;
        }
    }
    // Else over it, covering it wholly: centred on it, the list shorter than the window left a
    // strip of the window cut through its bottom row.
    const QSize cover = frame.expandedTo(main.size());
    for (QWidget* w : {static_cast<QWidget*>(this), SkinRoot()}) {
        if (!w) continue;
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->setMinimumSize(w == this ? cover - margins : QSize(0, 0));
    }
    resize(cover - margins);
    move(main.x() - (cover.width() - main.width()) / 2,
         main.y() - (cover.height() - main.height()) / 2);
}

VideoList* VideoList::Current() {
    VideoList* list = OpenList().data();
    return list && list->IsCreated() ? list : nullptr;
}

bool VideoList::ShowFolders(QWidget* owner) {
    const std::string folder = WithoutTrailingSlash(SettingsStore().GetSavePath());
    if (folder.empty()) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Message(owner, QStringLiteral("保存路径不存在"));
        return false;
    }
    // The file manager opens the folder with the marker file selected; a folder that takes no
    // marker is simply opened.
    const bool marked = RecordingPaths::CheckWritable(folder);
    const auto failed = [owner = QPointer<QWidget>(owner)] {
        Message(owner, QStringLiteral("无法打开文件夹"));
    };
    const bool shown = marked ? File::OpenDirAndSelectFile(folder + "/tmplogs.log", failed)
                              : File::OpenFileBySystem(folder, failed) > 32;
    if (!shown) failed();
    return shown;
}

void VideoList::InitWindow() {
    window_ = GetHWND();
    list_ = FindControl<ui::CListUI>("List_records");
    FindControl("minbtn").SetVisible(false);
    folder_ = WithoutTrailingSlash(SettingsStore().GetSavePath());
    FindControl("vllblfolder").SetPlainText(Text(folder_));
    FindControl("vllblfolder").SetToolTip(Text(folder_));
    // The height the rows keep until their items are built.
    if (std::unique_ptr<QWidget> probe{
            ui::CDialogBuilder::Create("videoListItem.xml", GetSkinFolder())})
        rowHeight_ = probe->sizeHint().expandedTo(probe->minimumSize()).height();
    if (auto* view = qobject_cast<QAbstractScrollArea*>(list_.Widget())) {
        auto later = [this] { SetTimer(kTimerBuild, 0); };
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, later);
        connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, later);
    }
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Once for a burst of changes, and never later than this after the first.
        if (!HasTimer(kTimerRescan)) SetTimer(kTimerRescan, kRescanDelayMs);
    });
    Rescan();
    if (activeFile_) SetTimer(kTimerActive, kActiveRefreshMs);
}

namespace {

// What a reading of the folder found, posted to the list.
struct FolderReading {
    bool read = false;
    int error = 0;
    std::vector<RecordingEntry> entries;
};

VideoList::ScanFolder& FolderScanner() {
    static VideoList::ScanFolder scan = RecordingFolder::Scan;
    return scan;
}

}  // namespace

void VideoList::SetScanForTest(ScanFolder scan) {
    FolderScanner() = scan ? std::move(scan) : ScanFolder(RecordingFolder::Scan);
}

// The folder is read on a thread of its own: a save folder on a network share may take its time
// (or hang), and the window answers meanwhile. One reading at a time; changes that come during
// one are read once it is back. A reading still out when the list closes is posted to no window.
void VideoList::Rescan() {
    if (scanning_) {
        rescanAgain_ = true;
        return;
    }
    scanning_ = true;
    std::thread([window = window_, folder = folder_, scan = FolderScanner()] {
        auto reading = std::make_unique<FolderReading>();
        reading->read = scan(folder, &reading->entries);
        reading->error = reading->read ? 0 : errno;
        platform::PostMessage(window, kMsgFolderRead, platform::MessagePayload(std::move(reading)),
                              0);
    }).detach();
}

void VideoList::OnFolderRead(bool read, int error, std::vector<RecordingEntry> entries) {
    scanning_ = false;
    if (!read) {
        CAPVANE_LOG("recording list: cannot read the save folder '" + folder_ +
                    "': " + std::strerror(error));
    } else if (watcher_->directories().isEmpty()) {
        watcher_->addPath(Text(folder_));
    }
    // A video found unreadable is not tried again until its file changes.
    std::erase_if(entries, [this](const RecordingEntry& e) {
        auto it = unreadable_.find(e.path);
        return it != unreadable_.end() && it->second.SameFileUnchanged(e);
    });
    target_ = std::move(entries);
    read_ = true;
    SyncRows();
    if (rescanAgain_) {
        rescanAgain_ = false;
        Rescan();
    }
}

void VideoList::SyncRows() {
    std::unordered_set<std::string> wanted;
    for (const RecordingEntry& e : target_) wanted.insert(e.path);
    for (int i = RowCount() - 1; i >= 0; --i)
        if (!wanted.count(RowAt(i)->entry.path)) RemoveRowAt(i);

    for (size_t k = 0; k < target_.size(); ++k) {
        const RecordingEntry& want = target_[k];
        const int index = static_cast<int>(k);
        if (const Row* here = RowAt(index); here && here->entry.path == want.path) {
            if (here->entry.SameFileUnchanged(want)) continue;
            RemoveRowAt(index);  // changed: made again below, its length read again
        }
        Row row{want, QString(), false};
        // A row further down for this file (its name now sorts higher) moves up with what it
        // knows.
        if (const int from = IndexOfPath(want.path, index + 1); from >= 0) {
            const Row* old = RowAt(from);
            if (old->entry.SameFileUnchanged(want)) {
                row.length = old->length;
                row.lengthKnown = old->lengthKnown;
            }
            RemoveRowAt(from);
        }
        InsertRow(index, std::move(row));
    }
    while (RowCount() > static_cast<int>(target_.size())) RemoveRowAt(RowCount() - 1);
    // The file the list was opened for, once its row is there; else the first row.
    int chosen = -1;
    for (int i = 0; !highlight_.empty() && i < RowCount() && chosen < 0; ++i)
        if (FileName(RowAt(i)->entry.path) == highlight_) chosen = i;
    if (chosen >= 0) {
        highlight_.clear();
        selectFirst_ = false;
        list_.SelectItem(chosen);
    } else if (selectFirst_ && RowCount() > 0) {
        list_.SelectItem(0);
        selectFirst_ = false;
    }
    // At the next turn: the window is laid out by then, and answers meanwhile.
    SetTimer(kTimerBuild, 0);
}

void VideoList::InsertRow(int index, Row row) {
    if (!list_.AddEmptyAt(index, rowHeight_)) return;
    const std::uint64_t id = nextId_++;
    order_.insert(order_.begin() + index, id);
    const bool known = row.lengthKnown;
    rows_.emplace(id, std::move(row));
    if (!known) RequestLength(id);
}

void VideoList::RemoveRowAt(int index) {
    rows_.erase(IdAt(index));
    order_.erase(order_.begin() + index);
    list_.RemoveAt(index);
}

void VideoList::RequestLength(std::uint64_t id) {
    const Row& row = rows_.at(id);
    MediaInfoPool::Instance().Request(window_, kMsgMediaInfo, id, row.entry.path, row.entry.kind);
}

void VideoList::OnLength(std::uint64_t id, int result, const engine::MediaFileInfo& info) {
    const int index = IndexOfId(id);
    if (index < 0) return;  // the row went meanwhile
    Row& row = rows_.at(id);
    if (result != 0 && row.entry.kind == engine::MediaInfo::kVideo && !IsActive(row.entry.path)) {
        // A video that cannot be read is no recording to offer; a sound file stays with its
        // size and date, and the file being recorded stays whatever it holds so far.
        unreadable_[row.entry.path] = row.entry;
        const std::string path = row.entry.path;
        std::erase_if(target_, [&](const RecordingEntry& e) { return e.path == path; });
        RemoveRowAt(index);
        SetTimer(kTimerBuild, 0);  // rows move up into view
        return;
    }
    // The recording's own time stands for the file being written (ShowActiveTime).
    if (IsActive(row.entry.path)) return ShowActiveTime();
    row.length = Text(info.length);
    row.lengthKnown = true;
    ShowRow(index);
}

void VideoList::ShowActiveTime() {
    const Active active = activeFile_ ? activeFile_() : Active();
    if (active.path.empty()) return;
    // By its path first; the file compared by identity (a save folder reached through a link)
    // only when no row has it.
    int index = -1;
    for (int i = 0; i < RowCount() && index < 0; ++i)
        if (RowAt(i)->entry.path == active.path) index = i;
    for (int i = 0; i < RowCount() && index < 0; ++i)
        if (IsActive(RowAt(i)->entry.path, active.path)) index = i;
    if (index < 0) return;
    Row& row = rows_.at(IdAt(index));
    const QString length = Text(engine::MediaInfo::FormatLength(active.recordedMs));
    if (row.lengthKnown && row.length == length) return;
    row.length = length;
    row.lengthKnown = true;
    ShowRow(index);
}

bool VideoList::NeedsItem(int index) const {
    return index >= 0 && index < RowCount() && list_.GetItemAt(index).IsNull();
}

void VideoList::BuildItemsInView() {
    KillTimer(kTimerBuild);
    auto [first, last] = list_.GetVisibleRange();
    if (first < 0) {
        if (RowCount() == 0) return;
        first = last = 0;  // not laid out yet: the top
    }
    QElapsedTimer spent;
    spent.start();
    // What is in view first, top down, then the margins.
    std::vector<int> wanted;
    for (int i = first; i <= last; ++i) wanted.push_back(i);
    for (int d = 1; d <= kBuildMarginRows; ++d) {
        wanted.push_back(last + d);
        wanted.push_back(first - d);
    }
    for (int index : wanted) {
        if (!NeedsItem(index)) continue;
        if (spent.elapsed() >= kBuildBudgetMs) {
            SetTimer(kTimerBuild, 0);
            return;
        }
        QWidget* item = ui::CDialogBuilder::Create("videoListItem.xml", GetSkinFolder());
        if (!item) return;
        const Row& row = *RowAt(index);
        ui::CControlUI control(item);
        control.SetTag(static_cast<quintptr>(IdAt(index)));
        control.SetUserData(Text(row.entry.path));
        FindSubControl(control, "lblfilelength")
            .SetPlainText(Text(engine::MediaInfo::FormatSize(row.entry.size)));
        FindSubControl(control, "lbldate")
            .SetPlainText(Text(engine::MediaInfo::FormatTime(row.entry.modified)));
        if (!list_.SetItemAt(index, item)) return;
        ShowRow(index);
    }
}

void VideoList::ShowRow(int index) {
    ui::CControlUI item = list_.GetItemAt(index);
    const Row* row = RowAt(index);
    if (item.IsNull() || !row) return;
    const QString name = Text(row->entry.name);
    item.SetUserData(Text(row->entry.path));
    FindSubControl(item, "lblfilename").SetPlainText(name);
    FindSubControl(item, "lblfilename").SetToolTip(name);
    FindSubControl(item, "lblperiod").SetPlainText(row->length);
}

int VideoList::IndexOfId(std::uint64_t id) const {
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == id) return static_cast<int>(i);
    return -1;
}

int VideoList::IndexOfPath(const std::string& path, int from) const {
    for (int i = from; i < RowCount(); ++i)
        if (RowAt(i)->entry.path == path) return i;
    return -1;
}

std::uint64_t VideoList::IdAt(int index) const {
    return index >= 0 && index < RowCount() ? order_[index] : 0;
}

VideoList::Row* VideoList::RowAt(int index) {
    auto it = rows_.find(IdAt(index));
    return it == rows_.end() ? nullptr : &it->second;
}

const VideoList::Row* VideoList::RowAt(int index) const {
    auto it = rows_.find(IdAt(index));
    return it == rows_.end() ? nullptr : &it->second;
}

std::string VideoList::PathAt(int index) const {
    const Row* row = RowAt(index);
    return row ? row->entry.path : std::string();
}

bool VideoList::ItemsInViewBuilt() const {
    if (!read_ || HasTimer(kTimerBuild)) return false;
    const auto [first, last] = list_.GetVisibleRange();
    for (int i = std::max(first, 0); i <= last; ++i)
        if (NeedsItem(i)) return false;
    return true;
}

bool VideoList::IsSettled() const {
    if (scanning_ || rescanAgain_ || RowCount() != static_cast<int>(target_.size()) ||
        !ItemsInViewBuilt())
        return false;
    for (const auto& [id, row] : rows_)
        if (!row.lengthKnown) return false;
    return true;
}

void VideoList::Notify(ui::TNotifyUI& msg) {
    const QString name = msg.pSender.GetName();
    if (msg.sType == "itemactivate") {
        Play(list_.GetItemIndex(msg.pSender));
        return;
    }
    if (msg.sType != "click") return;
    if (name == "closebtn") {
        Close(ui::IDCANCEL);
        return;
    }
    const int index = list_.GetItemIndex(msg.pSender);
    if (index < 0) return;
    list_.SelectItem(index);
    if (name == "btnplay")
        Play(index);
    else if (name == "btnbrowse")
        Browse(index);
    else if (name == "btnfilerename")
        Rename(index);
    else if (name == "btndel")
        Delete(index);
}

void VideoList::keyPressEvent(QKeyEvent* event) {
    const int current = list_.GetCurSel();
    switch (event->key()) {
        case Qt::Key_Escape:
            Close(ui::IDCANCEL);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Play(current);
            return;
        case Qt::Key_F2:
            Rename(current);
            return;
        case Qt::Key_Delete:
            Delete(current);
            return;
        default:
            WindowImplBase::keyPressEvent(event);
    }
}

// The launcher or file manager may fail after the call returned: it is said then, by the list
// if it is still open.
std::function<void()> VideoList::SayWhenFailed(const QString& text) {
    return [self = QPointer<VideoList>(this), text] {
        if (self) self->ShowMessage(text);
    };
}

void VideoList::Play(int index) {
    const std::string path = PathAt(index);
    if (path.empty()) return;
    const auto failed =
        SayWhenFailed(QStringLiteral("无法打开文件: ") + Text(rows_.at(IdAt(index)).entry.name));
    if (File::OpenFileBySystem(path, failed) <= 32) failed();
}

void VideoList::Browse(int index) {
    const std::string path = PathAt(index);
    if (path.empty()) return;
    const auto failed = SayWhenFailed(QStringLiteral("无法打开文件夹"));
    if (!File::OpenDirAndSelectFile(path, failed)) failed();
}

void VideoList::Rename(int index) {
    const Row* row = RowAt(index);
    if (!row) return;
    const std::uint64_t id = IdAt(index);
    const std::string from = row->entry.path;
    const std::string name = row->entry.name;
    const QString refused = QStringLiteral("正在录制的文件不能重命名");
    if (IsActive(from)) {
        ShowMessage(refused);
        return;
    }
    // The extension stays as it is on disk; the user edits what comes before it.
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // The rename is made while the dialog is open, so that a refusal leaves it with the name.
    std::string newName, to;
    const auto rename = [&](const QString& typed) -> QString {
        newName = typed.toStdString() + extension;
        // EnterText refuses a "/": a name never becomes a path.
        if (newName == name || newName.find('/') != std::string::npos) return {};
        if (IsActive(from)) return refused;  // a recording started while the dialog was open
        to = from.substr(0, from.rfind('/') + 1) + newName;
        if (const int error = platform::RenameNoReplace(from, to)) {
            to.clear();
            return QStringLiteral("重命名失败: ") + Reason(error);
        }
        return {};
    };
    EnterText dialog(this, Text(name.substr(0, name.size() - extension.size())), rename);
    if (dialog.ShowModal() != EnterText::kAccepted || to.empty()) return;
    const int now = IndexOfId(id);
    if (now < 0) return;  // the folder's next reading shows it
    Row& moved = rows_.at(id);
    moved.entry.name = newName;
    moved.entry.path = to;
    ShowRow(now);
}

void VideoList::Delete(int index) {
    const Row* row = RowAt(index);
    if (!row) return;
    const std::uint64_t id = IdAt(index);
    const std::string path = row->entry.path;
    const QString refused = QStringLiteral("正在录制的文件不能删除");
    if (IsActive(path)) {
        ShowMessage(refused);
        return;
    }
    if (!ui::SystemDialogs::AskYesNo(this, QStringLiteral("确定要删除文件吗"),
                                     QStringLiteral("提醒")))
        return;
    if (IsActive(path)) {
        ShowMessage(refused);
        return;
    }
    // unlink, not remove: a folder that took the file's name is no file to delete.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        ShowMessage(QStringLiteral("删除失败: ") + Reason(errno));
        return;
    }
    std::erase_if(target_, [&](const RecordingEntry& e) { return e.path == path; });
    if (const int now = IndexOfId(id); now >= 0) RemoveRowAt(now);
}

bool VideoList::IsActive(const std::string& path) const {
    return IsActive(path, activeFile_ ? activeFile_().path : std::string());
}

bool VideoList::IsActive(const std::string& path, const std::string& active) const {
    if (active.empty()) return false;
    if (active == path) return true;
    struct stat a {
    }, b{};
    return ::stat(active.c_str(), &a) == 0 && ::lstat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void VideoList::ShowMessage(const QString& text) { Message(this, text); }

ui::LRESULT VideoList::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                           bool& handled) {
    handled = true;
    switch (message) {
        case kMsgFolderRead: {
            if (auto* reading = reinterpret_cast<FolderReading*>(wParam))
                OnFolderRead(reading->read, reading->error, std::move(reading->entries));
            return 0;
        }
        case kMsgMediaInfo: {
            const auto* answer = reinterpret_cast<const MediaInfoPool::Answer*>(wParam);
            // Without the media module nothing is known: the row stays, without a length.
            if (answer) OnLength(answer->ticket, answer->read ? answer->result : 0, answer->info);
            return 0;
        }
        case ui::WM_TIMER:
            if (wParam == kTimerRescan) {
                KillTimer(kTimerRescan);
                Rescan();
            } else if (wParam == kTimerBuild) {
                BuildItemsInView();
            } else if (wParam == kTimerActive) {
                ShowActiveTime();
            }
            return 0;
        default:
            return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
    }
}

void VideoList::OnFinalMessage() {
    // Lengths still waiting are of no use now; one being read finds the window gone.
    MediaInfoPool::Instance().Cancel(window_);
    window_ = 0;
    if (deleteWhenClosed_) deleteLater();
}
