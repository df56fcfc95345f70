#pragma once
// The recording list (window class "VideoWnd", skin "VideoListUI.xml", title "列表"): the
// recordings of the save folder (RecordingFolder), newest first, with their length, size and
// date. Each row plays its file, renames it, shows it in the file manager or deletes it; a double
// click plays.
//
// The folder is the save folder at the moment the list opens. Each row keeps the full path of its
// file from the scan and follows its own renames, so every action reaches the file the row
// shows, whatever happens to the save folder setting meanwhile. The folder is read off the
// window's thread (a share may be slow); name, size and date show once it is read, the first
// row selected; the lengths are read by MediaInfoPool and filled in as they
// arrive. A video whose length cannot be read (a damaged file) leaves the list; a sound file
// stays with what is known. The folder is watched, so files that others add, remove or rename
// show within a second.
//
// The file a recording is writing (ActiveFile) is neither renamed nor deleted, and its row shows
// the recording's own time, kept up while it runs (the file's own length lags behind the
// recording by what the recorder still holds, and the file is not read again until the folder
// changes); once the file is closed its length is read from it. A failed action
// says why in a message box; the row then stays as it was. UI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/RecordingFolder.h"
#include "ui/CListUI.h"
#include "ui/WindowImplBase.h"

class QFileSystemWatcher;

class VideoList : public ui::WindowImplBase {
    Q_OBJECT
  public:
    // The file a recording is writing now (empty when none is) and the time recorded so far.
    struct Active {
        std::string path;
        std::int64_t recordedMs = 0;
    };
    using ActiveFile = std::function<Active()>;

    // A length read by MediaInfoPool; wParam: the MediaInfoPool::Answer.
    static constexpr unsigned kMsgMediaInfo = ui::WM_USER + 0x316;
    // A reading of the folder, made off the window's thread.
    static constexpr unsigned kMsgFolderRead = ui::WM_USER + 0x317;

    // How the folder is read (RecordingFolder::Scan); tests hold it to see the window answer
    // meanwhile. Empty: the real one again. Called on the reading's own thread.
    using ScanFolder = std::function<bool(const std::string&, std::vector<RecordingEntry>*)>;
    static void SetScanForTest(ScanFolder scan);
    // Timers.
    static constexpr unsigned kTimerRescan = 1;
    static constexpr unsigned kTimerBuild = 2;
    static constexpr unsigned kTimerActive = 3;
    // How often the recording row's time is shown again: a few times a second, so that it turns
    // with the recording's own clock (the bar's and the page's).
    static constexpr int kActiveRefreshMs = 250;
    // A burst of changes in the folder (a recording being joined) is read once, this long after
    // it began.
    static constexpr int kRescanDelayMs = 250;
    // A row's item is built from its skin when the row comes into view (a few milliseconds
    // each: all 500 rows of a full folder at once would hold the window for seconds), together
    // with this many rows before and after the view, and for at most this long per turn of the
    // event loop before the window answers again.
    static constexpr int kBuildMarginRows = 4;
    static constexpr int kBuildBudgetMs = 25;

    explicit VideoList(ActiveFile activeFile = {});
    ~VideoList() override;

    QString GetWindowClassName() const override { return "VideoWnd"; }
    QString GetSkinFile() const override { return "VideoListUI.xml"; }

    // Opens a list over `owner` (the main window's list buttons, the schedule page, the menu) and
    // returns once it is closed. With a list open already, brings that one forward instead.
    static void ShowModalList(QWidget* owner, ActiveFile activeFile);
    // The list after a recording: not modal, beside `owner` (or over it, wholly). With a list open already,
    // brings that one forward and reads its folder again. The list deletes itself when closed
    // (or when `owner` goes).
    // `highlight` names the recording just saved: its row is the one selected.
    static VideoList* ShowModelessList(QWidget* owner, ActiveFile activeFile,
                                       const std::string& highlight = {});
    // The list that is open, if any.
    static VideoList* Current();
    // Beside the visible window `owner` where the screen has room, else covering it wholly;
    // centred on the screen without one.
    void PlaceBy(QWidget* owner);

    // Shows the save folder in the file manager, with "tmplogs.log" (made when missing)
    // selected. Nothing for an empty save folder; false (and a message over `owner`) when the
    // folder does not exist or cannot be shown.
    static bool ShowFolders(QWidget* owner);

    const std::string& Folder() const { return folder_; }
    int RowCount() const { return static_cast<int>(order_.size()); }
    // The file of row `index` as it is now; empty for no such row.
    std::string PathAt(int index) const;
    // The folder has been read once and the rows in view have their items.
    bool ItemsInViewBuilt() const;
    // No reading of the folder is out, every row of the last one is in the list, has its length
    // answer, and the rows in view have their items.
    bool IsSettled() const;

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnFinalMessage() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Row {
        RecordingEntry entry;  // its path follows renames
        QString length;
        bool lengthKnown = false;  // answered (length may still be empty)
    };

    // Reads the folder and brings the rows in line with it, once the reading is back.
    void Rescan();
    void OnFolderRead(bool read, int error, std::vector<RecordingEntry> entries);
    // Makes the rows those of `target_` in its order, keeping rows whose file is unchanged.
    void SyncRows();
    void InsertRow(int index, Row row);
    void RemoveRowAt(int index);
    void RequestLength(std::uint64_t id);
    void OnLength(std::uint64_t id, int result, const engine::MediaFileInfo& info);

    // Builds the items of the rows in view (and kBuildMarginRows around), within the budget;
    // what is left goes on at the next turn.
    void BuildItemsInView();
    bool NeedsItem(int index) const;
    // Puts the row's texts into its item, when it has one.
    void ShowRow(int index);

    int IndexOfId(std::uint64_t id) const;
    int IndexOfPath(const std::string& path, int from) const;
    std::uint64_t IdAt(int index) const;
    Row* RowAt(int index);
    const Row* RowAt(int index) const;

    void Play(int index);
    void Browse(int index);
    void Rename(int index);
    void Delete(int index);
    // The row's file is the one a recording is writing.
    bool IsActive(const std::string& path) const;
    bool IsActive(const std::string& path, const std::string& active) const;
    // The recording row, if shown, with the recording's time.
    void ShowActiveTime();
    void ShowMessage(const QString& text);
    std::function<void()> SayWhenFailed(const QString& text);

    ActiveFile activeFile_;
    ui::WindowHandle window_ = 0;  // where the lengths are posted; kept past Close to cancel them
    std::string folder_;
    ui::CListUI list_;
    QFileSystemWatcher* watcher_ = nullptr;
    std::unordered_map<std::uint64_t, Row> rows_;  // by id
    std::vector<std::uint64_t> order_;             // the ids of the list's rows, in its order
    std::uint64_t nextId_ = 1;
    int rowHeight_ = 0;                   // of an item, for the rows that have none yet
    std::vector<RecordingEntry> target_;  // the last scan, less the unreadable videos
    // Videos whose length could not be read, as they were then: left out until they change.
    std::unordered_map<std::string, RecordingEntry> unreadable_;
    bool scanning_ = false;     // a reading of the folder is out
    bool rescanAgain_ = false;  // the folder changed while it was out
    bool read_ = false;         // the folder has been read once
    bool selectFirst_ = true;   // the first row is selected once it exists
    std::string highlight_;     // the name of the file whose row is selected once it exists
    bool deleteWhenClosed_ = false;
};
