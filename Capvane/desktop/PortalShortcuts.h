#pragma once
// Global shortcuts on a Wayland desktop, through the desktop portal's GlobalShortcuts interface:
// a client there grabs no keys itself; it asks the desktop for named shortcuts with a preferred
// trigger, the desktop decides (it may ask the user, assign another key or none) and tells the
// client when one is pressed.
//
// Spoken with QtDBus, every call asynchronous from the UI thread's event loop: the desktop may
// keep a bind request open while it asks the user, and the window must go on meanwhile. A
// desktop without the interface (no portal, or a portal whose backend lacks it) ends in kAbsent.
// The portal session lives as long as this object. UI thread only.

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class PortalShortcuts : public QObject {
    Q_OBJECT
  public:
    enum class State { kAsking, kAbsent, kBound, kFailed };

    struct Shortcut {
        QString id;           // stable across runs: the desktop keeps its choice by it
        QString description;  // shown by the desktop
        QString preferred;    // the trigger we would like, in the portal's form ("ALT+s")
    };

    // Binds `shortcuts` in the background; `activated(index)` runs (on this thread) each time
    // the desktop reports the shortcut at `index` pressed, `changed()` whenever State or the
    // triggers change.
    PortalShortcuts(std::vector<Shortcut> shortcuts, std::function<void(int)> activated,
                    std::function<void()> changed);
    ~PortalShortcuts() override;

    State GetState() const { return state_; }
    // What the desktop assigned, by the index given (empty: none), once bound.
    const QStringList& Triggers() const { return triggers_; }

    // "ALT,s" as the settings keep a shortcut, in the portal's trigger form: "ALT+s".
    static QString PreferredTrigger(const QString& stored);

  private slots:
    void OnResponse(const QDBusMessage& message);
    void OnActivated(const QDBusMessage& message);
    void OnShortcutsChanged(const QDBusMessage& message);

  private:
    // Calls the portal's `method` with `args`, whose last is the options map that gets the
    // request's handle token; its Response comes to OnResponse with `step` current.
    void Request(const QString& method, QList<QVariant> args);
    void CheckInterface();
    void Bind();
    void ReadShortcuts(const QVariant& list);
    void Finish(State state, const QString& why);

    enum class Step { kNone, kCreate, kBind } step_ = Step::kNone;
    std::vector<Shortcut> shortcuts_;
    std::function<void(int)> activated_;
    std::function<void()> changed_;
    State state_ = State::kAsking;
    QString session_;      // the portal session's object path
    QString requestPath_;  // the request whose Response is awaited
    QStringList triggers_;
};
