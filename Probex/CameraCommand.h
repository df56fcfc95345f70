#pragma once
// "Probex camera": records a camera (or an FFmpeg test source) through the engine's camera
// recorder, without a preview window. On standard input "p" pauses and resumes, "q" stops;
// prints the recorded seconds. A camera that vanishes ends the recording with its code (the
// file is finished all the same).

#include "ProbexOptions.h"
#include "engine/RecordingSetting.h"

int RunCamera(engine::RecordingSetting& rec, const probex::ProbexOptions& options);
