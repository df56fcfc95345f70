#pragma once
// Windows on Qt's Wayland platform. A compositor tells no client when it has stopped showing a
// surface; what a client can learn is that the compositor has handled every request sent before
// a point, after which no frame it draws shows a window hidden before that point.

#include <QObject>
#include <functional>

namespace ui::wayland {

// The program runs on Qt's Wayland platform.
bool Active();

// Calls `then` (on `context`'s thread, from its event loop) once the compositor has handled every
// request the program has made so far, the hiding of its windows among them; at once where no
// compositor can be reached.
void WhenCaughtUp(QObject* context, std::function<void()> then);

}  // namespace ui::wayland
