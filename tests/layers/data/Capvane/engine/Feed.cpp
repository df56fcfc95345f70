#include "engine/Feed.h"

#include <string>

#include "Capvane/recording/RecordingPaths.h"
#include "platform/Paths.h"
