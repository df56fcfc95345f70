#pragma once
// What the camera windows need from the main window: the recording facade, the cameras found,
// the camera page's recording start, the save folder. UI thread only.

#include <string>
#include <vector>

#include "recording/RecordingControls.h"

class CDrRecordingSetting;

class CameraHost : public RecordingControls {
  public:
    virtual CDrRecordingSetting& CameraFacade() = 0;
    // The cameras' names, in the order the engine lists them.
    virtual std::vector<std::string> CameraNames() const = 0;
    // Starts a camera recording with the camera page's choices (format, sound, watermark);
    // false when it was refused (its message shown). The outcome comes with a state change.
    virtual bool StartCameraRecording() = 0;
    // The main window's folder chooser; the chosen folder becomes COMMON/SAVEPATH.
    virtual void ChooseSaveFolder() = 0;
    // The file of the latest recording.
    virtual const std::string& OutputFile() const = 0;
};
