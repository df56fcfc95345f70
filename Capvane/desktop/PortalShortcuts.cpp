/*
 * Runs the portal handshake as a chain of asynchronous steps. A Properties.Get of the interface's
 * version decides whether the portal has GlobalShortcuts at all, CreateSession opens a session,
 * and BindShortcuts offers the shortcuts. Both portal calls return only a request object at first
 * and give their results later in a Response signal on it, so Request listens on the predicted
 * request path and OnResponse reads step_ to tell which step answered. Each end of the chain goes
 * through Finish. Once a session exists, Activated and ShortcutsChanged signals are filtered by
 * session path and mapped to indices by id.
 */
#include "desktop/PortalShortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "app/CLogs.h"

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// Request and session paths are made of our bus name and a token, so a token is never used twice
// in a run: a later window's session must not meet an earlier one the portal has not closed yet.
QString NextToken(const char* prefix) {
    // One counter serves both prefixes. The first object's CreateSession gets session token
    // "capvane_shortcuts_1", its request "capvane_request_2", and the bind request
    // "capvane_request_3".
    static int count = 0;
    return QString("%1_%2").arg(prefix).arg(++count);
}

// One shortcut as the portal passes it: (sa{sv}).
struct WireShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace

// Lets a WireShortcut, and through the registration below a list of them, travel inside a
// QVariant.
Q_DECLARE_METATYPE(WireShortcut)

namespace {

// Writes one shortcut as a D-Bus structure of its id and property map. operator>> reads the same
// layout back, so the two must stay in step.
QDBusArgument& operator<<(QDBusArgument& out, const WireShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, WireShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

void RegisterTypes() {
    // The static's initializer runs once per process, so later constructions skip the
    // registration. It must come before Bind marshals the list and before ReadShortcuts casts one
    // back.
    static const bool done = [] {
        qDBusRegisterMetaType<WireShortcut>();
        qDBusRegisterMetaType<QList<WireShortcut>>();
        return true;
    }();
    (void)done;
}

// A value of a received a{sv}: compound ones stay QDBusArgument until cast.
template <typename T>
T Cast(const QVariant& value) {
    // For example, the "shortcuts" list in a bind response arrives as a QDBusArgument, and
    // qdbus_cast demarshals it into QList<WireShortcut>. Plain values such as strings convert
    // directly.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

QString PathText(const QVariant& value) {
    // A handle may arrive typed as an object path or as a plain string. Only a genuine
    // QDBusObjectPath takes the first branch; anything else goes through toString.
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

PortalShortcuts::PortalShortcuts(std::vector<Shortcut> shortcuts,
                                 std::function<void(int)> activated, std::function<void()> changed)
    : shortcuts_(std::move(shortcuts)),
      activated_(std::move(activated)),
      changed_(std::move(changed)) {
    RegisterTypes();
    // The constructor only starts the chain; state_ stays kAsking until Finish runs.
    CheckInterface();
}

PortalShortcuts::~PortalShortcuts() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A request still pending at destruction is unhooked so its late Response cannot reach a
    // destroyed object.
    if (!requestPath_.isEmpty())
        bus.disconnect(kService, requestPath_, "org.freedesktop.portal.Request", "Response", this,
                       SLOT(OnResponse(QDBusMessage)));
    if (session_.isEmpty()) return;
    bus.disconnect(kService, kObject, kInterface, "Activated", this,
                   SLOT(OnActivated(QDBusMessage)));
    bus.disconnect(kService, kObject, kInterface, "ShortcutsChanged", this,
                   SLOT(OnShortcutsChanged(QDBusMessage)));
    // The desktop forgets the bindings with the session; nothing waits for its answer.
    bus.asyncCall(QDBusMessage::createMethodCall(kService, session_,
                                                 "org.freedesktop.portal.Session", "Close"));
}

QString PortalShortcuts::PreferredTrigger(const QString& stored) {
    const qsizetype comma = stored.indexOf(',');
    // Returns empty when there is no comma (-1), no modifier (",s") or no key ("ALT,"). Only the
    // modifier part is upper-cased: "alt,s" gives "ALT+s".
    if (comma <= 0 || comma + 1 >= stored.size()) return QString();
    return stored.left(comma).toUpper() + "+" + stored.mid(comma + 1);
}

void PortalShortcuts::Finish(State state, const QString& why) {
    state_ = state;
    // Clearing step_ means a stray later Response matches neither branch of OnResponse.
    step_ = Step::kNone;
    if (!why.isEmpty()) CAPVANE_LOG_ALWAYS("global shortcuts: " + why.toStdString());
    if (changed_) changed_();
}

void PortalShortcuts::CheckInterface() {
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kObject,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString(kInterface) << QString("version");
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // A failing Get means the portal, or its GlobalShortcuts interface, is missing, so the
        // object ends in kAbsent rather than kFailed.
        if (w->isError()) {
            Finish(State::kAbsent, "the desktop portal offers none (" + w->error().message() + ")");
            return;
        }
        step_ = Step::kCreate;
        Request("CreateSession",
                {QVariantMap{{"session_handle_token",
                              NextToken("capvane_shortcuts")}}});
    });
}

void PortalShortcuts::Request(const QString& method, QList<QVariant> args) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = NextToken("capvane_request");
    // Requires args to be non-empty with an options map last; BindShortcuts passes an empty map
    // there so the handle token has a place.
    QVariantMap options = args.last().toMap();
    options.insert("handle_token", token);
    args.last() = options;
    // The request's path follows from our name and the token, so its Response is listened for
    // before the call: a desktop may answer before the call returns.
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    requestPath_ = QString("%1/request/%2/%3").arg(kObject, sender, token);
    bus.connect(kService, requestPath_, "org.freedesktop.portal.Request", "Response", this,
                SLOT(OnResponse(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kInterface, method);
    call.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // Only a call error ends the chain here; a successful reply carries nothing used,
                // since the results come through OnResponse.
                if (w->isError()) Finish(State::kFailed, method + ": " + w->error().message());
            });
}

void PortalShortcuts::OnResponse(const QDBusMessage& message) {
    // Each request answers once, so the match is dropped at once and requestPath_ cleared, leaving
    // the destructor nothing to unhook.
    QDBusConnection::sessionBus().disconnect(kService, requestPath_,
                                             "org.freedesktop.portal.Request", "Response", this,
                                             SLOT(OnResponse(QDBusMessage)));
    requestPath_.clear();
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) return Finish(State::kFailed, "a response without results");
    const uint response = args[0].toUInt();
    const QVariantMap results = Cast<QVariantMap>(args[1]);
    // Any nonzero response, a user cancel included, ends in kFailed; the log names the step that
    // was answered.
    if (response != 0)
        return Finish(State::kFailed,
                      QString("the desktop answered %1 (%2)")
                          .arg(response)
                          .arg(step_ == Step::kCreate ? "session" : "bind"));
    if (step_ == Step::kCreate) {
        session_ = PathText(results.value("session_handle"));
        if (session_.isEmpty()) return Finish(State::kFailed, "no session");
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The signals are hooked only once a session exists, since their handlers compare against
        // session_.
        bus.connect(kService, kObject, kInterface, "Activated", this,
                    SLOT(OnActivated(QDBusMessage)));
        bus.connect(kService, kObject, kInterface, "ShortcutsChanged", this,
                    SLOT(OnShortcutsChanged(QDBusMessage)));
        Bind();
    } else if (step_ == Step::kBind) {
        ReadShortcuts(results.value("shortcuts"));
        QStringList named;
        // The log lists each id with its assigned trigger, for example "bound record=ALT+s". An id
        // the desktop left unassigned shows with nothing after "=".
        for (size_t i = 0; i < shortcuts_.size(); ++i)
            named << shortcuts_[i].id + "=" + triggers_.value(static_cast<int>(i));
        Finish(State::kBound, "bound " + named.join(", "));
    }
}

void PortalShortcuts::Bind() {
    QList<WireShortcut> wire;
    for (const Shortcut& shortcut : shortcuts_) {
        QVariantMap properties{{"description", shortcut.description}};
        if (!shortcut.preferred.isEmpty())
            properties.insert("preferred_trigger", shortcut.preferred);
        wire.append({shortcut.id, properties});
    }
    step_ = Step::kBind;
    Request("BindShortcuts", {QVariant::fromValue(QDBusObjectPath(session_)),
                              QVariant::fromValue(wire), QString(), QVariantMap()});
}

void PortalShortcuts::ReadShortcuts(const QVariant& list) {
    triggers_.clear();
    // triggers_ always has one entry per shortcut, in the same order. Ids in the portal's list
    // that match none of ours are ignored, and ours that it omits stay empty.
    for (size_t i = 0; i < shortcuts_.size(); ++i) triggers_ << QString();
    for (const WireShortcut& given : Cast<QList<WireShortcut>>(list))
        for (size_t i = 0; i < shortcuts_.size(); ++i)
            if (shortcuts_[i].id == given.id)
                triggers_[static_cast<int>(i)] =
                    given.properties.value("trigger_description").toString();
}

void PortalShortcuts::OnActivated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // Signals come for every session on the portal object, so those of other sessions are dropped
    // by path.
    if (args.size() < 2 || PathText(args[0]) != session_) return;
    const QString id = args[1].toString();
    for (size_t i = 0; i < shortcuts_.size(); ++i)
        if (shortcuts_[i].id == id && activated_) activated_(static_cast<int>(i));
}

void PortalShortcuts::OnShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || PathText(args[0]) != session_) return;
    ReadShortcuts(args[1]);
    // Only the triggers change here; state_ keeps its value.
    if (changed_) changed_();
}
