#pragma once
// Result codes of the capture engine: 0 or positive succeeds, negative fails. After a failure
// the engine's last error holds the underlying cause (a device probe's or the runner's result).

namespace engine {

enum EngineCode : int {
    kOk = 0,
    kListingStartFailed = -1000,
    kListingWaitFailed = -1001,
    kWatermarkWithoutText = -1010,
    kWatermarkBadPosition = -1011,
    kSystemSoundDeviceFailed = -1020,
    kBuiltInMicrophoneFailed = -1021,
    kExternalMicrophoneFailed = -1022,
    kProbeBadKind = -1023,
    kNoAudioInput = -1024,
    kGameScreenDeviceFailed = -1030,
    kFullScreenDeviceFailed = -1031,
    kNoVideoInput = -1040,
    kRecorderStartFailed = -1041,
    kRecorderStopFailed = -1042,
};

// A short English description of an engine code for logs; "unknown engine code" for others.
const char* DescribeEngineCode(int code);

}  // namespace engine
