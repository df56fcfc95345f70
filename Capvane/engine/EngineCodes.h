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
    kRegionOffScreen = -1032,
    // A Wayland desktop's screen: the user cancelled the share dialog (no file is made), the
    // desktop cannot share it (no portal; the last error holds the portal's reason), or PipeWire,
    // which carries every shared screen, is not running (the dialog is not shown then).
    kScreenShareCancelled = -1033,
    kScreenShareFailed = -1034,
    // Not a failure: the desktop stopped sharing its screen (the user revoked it, the monitor
    // went), so the recording ended there; its file is kept.
    kScreenShareEnded = -1035,
    kPipeWireNotRunning = -1036,
    kNoVideoInput = -1040,
    kRecorderStartFailed = -1041,
    kRecorderStopFailed = -1042,
    kNoInput = -1043,
    kOutputFolderUnusable = -1044,
    kDiskFull = -1045,
    // Not a failure: the recording goes on without the microphone, which went away.
    kMicrophoneLost = -1046,
    // Not a failure either: the sound server went away (and may come back); silence stands in
    // for its sound meanwhile.
    kSoundServerLost = -1047,
    // Camera recorder.
    kCameraNoName = -2000,
    kCameraAlreadyOpen = -2002,
    kCameraDecoderFailed = -2003,
    kCameraOpenFailed = -2004,
    kCameraStreamInfoFailed = -2005,
    kCameraNoVideoStream = -2006,
    kCameraNoWatermarkSet = -2200,
    kCameraNotOpen = -2201,
    kCameraSystemSoundFailed = -2503,
    kCameraMicrophoneOpenFailed = -2506,
    kCameraMicrophoneDecoderFailed = -2507,
    kCameraWatermarkFailed = -2508,
    kCameraFilterGraphFailed = -2509,
    kCameraHeaderFailed = -2511,
    kCameraSystemSoundFilterFailed = -2512,
    kCameraMicrophoneFilterFailed = -2513,
    kCameraReadFailed = -2600,
    kCameraDecodeFailed = -2601,
    kCameraPreviewStartFailed = -2602,
    kCameraPreviewWindowFailed = -2603,
    kCameraNoOutputFormat = -2700,
    kCameraNoVideoOutputStream = -2701,
    kCameraNoEncoder = -2702,
    kCameraEncoderOpenFailed = -2703,
    kCameraSystemSoundEncoderFailed = -2704,
    kCameraSystemSoundStreamFailed = -2705,
    kCameraMicrophoneEncoderFailed = -2706,
    kCameraMicrophoneStreamFailed = -2707,
    kCameraOutputFileFailed = -2708,
};

// A short English description of an engine code for logs; "unknown engine code" for others.
const char* DescribeEngineCode(int code);

// Records a failure of a camera thread in `lastError`: `code`, or the last error minus 2000 when
// a failure is already there (so an earlier cause stays readable).
int CameraFailure(int lastError, int code);

}  // namespace engine
