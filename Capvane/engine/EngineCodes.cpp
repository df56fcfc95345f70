/*
 * Gives each engine code a fixed English text for logs, and nests an earlier camera failure into a
 * new result. The camera codes are grouped by hundreds: -20xx opening the device, -22xx checks
 * before recording, -25xx preparing inputs, -26xx running, and -27xx the output file.
 */
#include "engine/EngineCodes.h"

namespace engine {

// Returns string literals of static storage; the caller neither copies nor frees them.
const char* DescribeEngineCode(int code) {
    switch (code) {
        // Only 0 matches here; a positive code, though it counts as success, falls to the default.
        case kOk:
            return "success";
        case kListingStartFailed:
            return "device listing: the recorder could not be started";
        case kListingWaitFailed:
            return "device listing: waiting for the recorder failed";
        case kWatermarkWithoutText:
            return "watermark without text or picture";
        case kWatermarkBadPosition:
            return "watermark position outside 0-3";
        case kSystemSoundDeviceFailed:
            return "the system-sound device cannot be opened";
        case kBuiltInMicrophoneFailed:
            return "the built-in microphone cannot be opened and there is no other";
        case kExternalMicrophoneFailed:
            return "the microphone cannot be opened";
        case kProbeBadKind:
            return "device probe with an unknown device kind";
        case kNoAudioInput:
            return "sound was wanted but no sound input could be added";
        case kGameScreenDeviceFailed:
            return "game mode: the screen device cannot be opened";
        case kFullScreenDeviceFailed:
            return "full screen: the screen device cannot be opened";
        case kRegionOffScreen:
            return "the region lies outside the screen";
        case kScreenShareCancelled:
            return "the screen share was cancelled in the desktop's dialog";
        case kScreenShareFailed:
            return "the desktop cannot share its screen (no portal with ScreenCast)";
        // These three codes are described as outcomes rather than failures, since the file is kept
        // or the recording goes on.
        case kScreenShareEnded:
            return "the desktop stopped sharing the screen: the recording ended there";
        case kPipeWireNotRunning:
            return "PipeWire is not running: a Wayland desktop's screen cannot be recorded";
        case kNoInput:
            return "nothing to record: neither the screen nor a sound";
        case kOutputFolderUnusable:
            return "the save folder does not exist or cannot be written";
        case kDiskFull:
            return "the disk is full: the recording holds what came before";
        case kMicrophoneLost:
            return "the microphone went away; the recording goes on without it";
        case kSoundServerLost:
            return "the sound server went away; the recording goes on, silent until it is back";
        case kNoVideoInput:
            return "recording with video but no video input prepared";
        case kRecorderStartFailed:
            return "the recorder could not be started";
        case kRecorderStopFailed:
            return "the recorder had to be stopped by force or its file could not be finished";
        case kCameraNoName:
            return "camera: no device name";
        case kCameraAlreadyOpen:
            return "camera: already open";
        case kCameraDecoderFailed:
            return "camera: its decoder cannot be opened";
        case kCameraOpenFailed:
            return "camera: the device cannot be opened";
        case kCameraStreamInfoFailed:
            return "camera: the device's stream cannot be read";
        case kCameraNoVideoStream:
            return "camera: the device has no video stream";
        case kCameraNoWatermarkSet:
            return "camera: recording started before its watermark was set";
        case kCameraNotOpen:
            return "camera: recording started without an open preview";
        case kCameraSystemSoundFailed:
            return "camera: the system sound cannot be captured";
        case kCameraMicrophoneOpenFailed:
            return "camera: the microphone cannot be opened";
        case kCameraMicrophoneDecoderFailed:
            return "camera: the microphone cannot be decoded";
        case kCameraWatermarkFailed:
            return "camera: the watermark cannot be prepared";
        case kCameraFilterGraphFailed:
            return "camera: the watermark filter cannot be built";
        case kCameraHeaderFailed:
            return "camera: the file header cannot be written";
        case kCameraSystemSoundFilterFailed:
            return "camera: system sound conversion failed";
        case kCameraMicrophoneFilterFailed:
            return "camera: microphone conversion failed";
        case kCameraReadFailed:
            return "camera: reading the device failed (unplugged?)";
        case kCameraDecodeFailed:
            return "camera: decoding a picture failed";
        case kCameraPreviewStartFailed:
            return "camera: the preview could not start";
        case kCameraPreviewWindowFailed:
            return "camera: the preview window could not be made";
        case kCameraNoOutputFormat:
            return "camera: no container for the file name";
        case kCameraNoVideoOutputStream:
            return "camera: the video stream cannot be created";
        case kCameraNoEncoder:
            return "camera: no H.264 encoder";
        case kCameraEncoderOpenFailed:
            return "camera: the video encoder cannot be opened";
        case kCameraSystemSoundEncoderFailed:
            return "camera: the system sound encoder failed";
        case kCameraSystemSoundStreamFailed:
            return "camera: the system sound stream failed";
        case kCameraMicrophoneEncoderFailed:
            return "camera: the microphone encoder failed";
        case kCameraMicrophoneStreamFailed:
            return "camera: the microphone stream failed";
        case kCameraOutputFileFailed:
            return "camera: the output file cannot be opened";
        // This also catches results of CameraFailure that lie below the table, e.g. -4004.
        default:
            return "unknown engine code";
    }
}

// Nests the earlier cause: lastError -2004 with code -2600 gives -4004, and a further failure
// turns that into -6004. A lastError of 0 or more yields code unchanged.
int CameraFailure(int lastError, int code) { return lastError < 0 ? lastError - 2000 : code; }

}  // namespace engine
