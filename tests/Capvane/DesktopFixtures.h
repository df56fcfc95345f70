#pragma once
// The desktop around the recorder in its tests: programs of the test display (a window manager,
// a system tray), real input through xdotool, the addresses the program would open, and the
// windows it shows modally (acted on from a timer, since their loops run under the test's own).

#include <QApplication>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace apptest {

// xdotool with these arguments; true when it succeeded.
bool Xdotool(const QStringList& args);

// True while another client of the display holds the pointer and the keyboard (as the region
// selector does while it is up): a grab of our own is refused as taken.
bool InputGrabbed();

// A program on the test display for the life of the object (openbox, trayer). Started() says
// whether it took its place: the window manager's check window, the tray's selection.
class DesktopProgram {
  public:
    enum class Kind { kWindowManager, kTray };
    explicit DesktopProgram(Kind kind);
    ~DesktopProgram();
    bool Started() const { return started_; }

  private:
    QProcess process_;
    bool started_ = false;
};

// Stands in for the browser and the file manager: every http, https and file address the
// program opens is kept here.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> urls;

  public slots:
    void Open(const QUrl& url) { urls << url; }
};

// The first shown top-level window of type T, or null.
template <class T>
T* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// Calls `act` once on the first shown top-level window of type T, from a timer: it reaches
// windows whose modal loop runs under the test. It watches while the object lives, so a window
// opened from inside another one's answer is met by an object made before the call that opens
// the first, and nothing acts on a window of a later test.
template <class T>
class WhenShown {
  public:
    explicit WhenShown(std::function<void(T&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done_) return;
            if (T* window = Shown<T>()) {
                done_ = true;
                timer_.stop();
                act_(*window);
            }
        });
        timer_.start(20);
    }
    bool Done() const { return done_; }

  private:
    std::function<void(T&)> act_;
    QTimer timer_;
    bool done_ = false;
};

}  // namespace apptest
