#include "engine/EngineCodes.h"

namespace engine {

const char* DescribeEngineCode(int code) {
    switch (code) {
        case kOk: return "success";
        case kListingStartFailed: return "device listing: the recorder could not be started";
        case kListingWaitFailed: return "device listing: waiting for the recorder failed";
        case kWatermarkWithoutText: return "watermark without text or picture";
        case kWatermarkBadPosition: return "watermark position outside 0-3";
        case kSystemSoundDeviceFailed: return "the system-sound device cannot be opened";
        case kBuiltInMicrophoneFailed:
            return "the built-in microphone cannot be opened and there is no other";
        case kExternalMicrophoneFailed: return "the microphone cannot be opened";
        case kProbeBadKind: return "device probe with an unknown device kind";
        case kNoAudioInput: return "sound was wanted but no sound input could be added";
        case kGameScreenDeviceFailed: return "game mode: the screen device cannot be opened";
        case kFullScreenDeviceFailed: return "full screen: the screen device cannot be opened";
        case kNoVideoInput: return "recording with video but no video input prepared";
        case kRecorderStartFailed: return "the recorder could not be started";
        case kRecorderStopFailed:
            return "the recorder had to be stopped by force or its file could not be finished";
        default: return "unknown engine code";
    }
}

}  // namespace engine
