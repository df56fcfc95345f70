/*
 * Keeps the five mode pages' control names in one table and moves values between those controls
 * and the settings file. Restore fills the controls at start-up, and Save writes them back in a
 * single rewrite. SyncSlider and FollowCombo keep the sound sliders of every page in step with
 * each other and with their combos. Each lookup goes through the window's FindControl with a name
 * from the table, and a page numbered 1 to 5 uses table row number minus one.
 */
#include "app/ModePages.h"

#include <deque>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CProgressUI.h"
#include "ui/WindowImplBase.h"

namespace {

// Rows follow the page numbers of ModePages::Page, minus one. Within a row the names follow the
// field order of Controls, so an entry in the wrong position ties a name to the wrong role.
// nullptr marks a control that the page does not have.
const std::array<ModePages::Controls, 5> kPages = {{
    {"PGGAMEMODE", "gmcombovideoformat", "gmcombovideotype", "gmcombovideofpss", "gmcombovideo",
     "gmcombosysaudio", "gmcombomic", "gmsldsystemaudio", "gmsldmicrophone", "gmlblsavepath",
     "gmbtnbrowse", "gmbtnrec", "gmbtnplaypause", "gmbtnstop", "gmlblrecstate"},
    {"PGFULLSCREEN", "fscombovideoformat", "fscombovideotype", "fscombovideofps", "fscombovideo",
     "fscombosysaudio", "fscombomic", "fssldsystemaudio", "fssldmicrophone", "fslblsavepath",
     "fsbtnbrowse", "fsbtnrec", "fsbtnplaypause", "fsbtnstop", "fslblrecstate"},
    {"PGREGION", "rncombovideoformat", "rncombovideotype", "rncombovideofps", "rncombovideo",
     "rncombosysaudio", "rncombomic", "rnssldsystemaudio", "rnsldmicrophone", "rnlblsavepath",
     "rnbtnbrowse", "rnbtnrec", "rnbtnplaypause", "rnbtnstop", "rnlblrecstate"},
    {"PGVIDEO", "vdcombovideoformat", nullptr, nullptr, nullptr, "vdcombosysaudio", "vdcombomic",
     "vdsldsystemaudio", "vdsldmicrophone", "vdlblsavepath", "vdbtnbrowse", "vdbtnrec", nullptr,
     nullptr, nullptr},
    {"PGAUDIO", "adcombovideoformat", nullptr, nullptr, nullptr, "adcombosysaudio", "adcombomic",
     "adsldsystemaudio", "adsldmicrophone", "adlblsavepath", "adbtnbrowse", "adbtnrec",
     "adbtnplaypause", "adbtnstop", "adlblrecstate"},
}};

// These are the texts that SystemSoundOn, MicrophoneOn and FollowCombo compare against, ignoring
// case.
const QString kOn = QStringLiteral("开启");
const QString kOff = QStringLiteral("关闭");

// Selects the item reading `value`, item 0 when none does; an empty value changes nothing.
void SelectStored(ui::CComboUI combo, const std::string& value) {
    // A missing control is skipped. FindItem gives a negative index for text that is not in the
    // list, so a stored value the combo no longer offers falls back to item 0.
    if (!combo || value.empty()) return;
    const int index = combo.FindItem(QString::fromStdString(value));
    combo.SelectItem(index < 0 ? 0 : index, false);
}

}  // namespace

const ModePages::Controls* ModePages::For(int page) {
    // Page 1 maps to row 0 and page 5 to row 4; home (0), schedule (6) and any other number give
    // nullptr.
    return page >= kGame && page <= kAudio ? &kPages[page - 1] : nullptr;
}

const std::array<ModePages::Controls, 5>& ModePages::All() { return kPages; }

int ModePages::PageOfControl(const QString& name) {
    // Searches every role of every row and skips nullptr entries; the section name is not among
    // the searched names, so it never matches.
    for (size_t i = 0; i < kPages.size(); ++i) {
        const Controls& c = kPages[i];
        for (const char* n : {c.format, c.quality, c.fps, c.camera, c.systemAudio, c.microphone,
                              c.systemSlider, c.microphoneSlider, c.saveLabel, c.browse, c.record,
                              c.playPause, c.stop, c.recordState})
            if (n && name == QLatin1String(n)) return int(i) + 1;
    }
    return -1;
}

void ModePages::Restore() const {
    SettingsStore settings;
    // The shared levels go onto every page's sliders first, so a page whose own section stores no
    // level still shows the shared one.
    const int system = SettingsStore::TextToInt(settings.GetSystemAudio());
    const int microphone = SettingsStore::TextToInt(settings.GetMicrophone());
    for (const Controls& c : kPages) {
        window_.FindControl<ui::CSliderUI>(c.systemSlider).SetValue(system);
        window_.FindControl<ui::CSliderUI>(c.microphoneSlider).SetValue(microphone);
    }
    // A key never stored keeps the control as the skin and the shared levels left it: a first
    // start records sound at the shared level, not at a level of 0 that drops the source.
    const platform::IniFile ini(settings.FileName());
    for (const Controls& c : kPages) {
        // The default "\x01" is returned only for a key that was never written, and it serves
        // purely as a marker for that case.
        auto stored = [&](const char* key) { return ini.Read(c.section, key, "\x01"); };
        auto select = [&](const char* control, const char* key) {
            const std::string value = stored(key);
            // A combo that the page lacks (nullptr in the table, like quality and fps on page 4)
            // skips its key.
            if (control && value != "\x01")
                SelectStored(window_.FindControl<ui::CComboUI>(control), value);
        };
        auto level = [&](const char* control, const char* key) {
            const std::string value = stored(key);
            if (value != "\x01")
                window_.FindControl<ui::CSliderUI>(control).SetValue(
                    SettingsStore::TextToInt(value));
        };
        select(c.format, "Format");
        select(c.quality, "Resolution");
        select(c.fps, "Fps");
        select(c.systemAudio, "Audio");
        select(c.microphone, "Mic");
        level(c.systemSlider, "AudioValue");
        level(c.microphoneSlider, "MicValue");
        // These run after the stored choices are applied, so a sound combo restored to "关闭" hides
        // its slider.
        FollowCombo(c.systemAudio);
        FollowCombo(c.microphone);
    }
}

void ModePages::Save() const {
    // About forty keys: one rewrite of the file, not one flushed rewrite per key.
    std::deque<std::string> values;  // stable addresses for the entries' views
    std::vector<platform::IniFile::Entry> entries;
    // With about forty values, a vector would reallocate and move the strings as it grew, leaving
    // earlier entries referring to freed text; emplace_back on a deque never moves existing
    // elements.
    auto put = [&](const char* section, const char* key, std::string value) {
        entries.push_back({section, key, values.emplace_back(std::move(value))});
    };
    for (const Controls& c : kPages) {
        auto text = [&](const char* key, const char* name) {
            // Roles the page lacks (nullptr) and controls the skin lacks are left out of the
            // rewrite.
            if (name && window_.FindControl(name))
                put(c.section, key, window_.FindControl(name).GetText().toStdString());
        };
        auto level = [&](const char* key, const char* name) {
            if (window_.FindControl(name))
                put(c.section, key,
                    std::to_string(window_.FindControl<ui::CSliderUI>(name).GetValue()));
        };
        text("Format", c.format);
        text("Resolution", c.quality);
        text("Fps", c.fps);
        text("Camera", c.camera);
        text("Audio", c.systemAudio);
        text("Mic", c.microphone);
        level("AudioValue", c.systemSlider);
        level("MicValue", c.microphoneSlider);
    }
    // When no control was found, nothing is written and the file is not touched.
    if (!entries.empty()) platform::IniFile(SettingsStore().FileName()).Write(entries);
}

bool ModePages::SyncSlider(const QString& name, int value) const {
    bool system = false, microphone = false;
    // A match on a system slider wins, and the microphone match is then ignored. For example,
    // moving a page's system slider to 40 sets all five system sliders to 40 with tooltip "40" and
    // stores "40" as the shared system level.
    for (const Controls& c : kPages) {
        system = system || name == QLatin1String(c.systemSlider);
        microphone = microphone || name == QLatin1String(c.microphoneSlider);
    }
    if (!system && !microphone) return false;
    for (const Controls& c : kPages) {
        auto slider =
            window_.FindControl<ui::CSliderUI>(system ? c.systemSlider : c.microphoneSlider);
        slider.SetValue(value);
        slider.SetAttribute("tooltip", QString::number(value));
    }
    SettingsStore settings;
    if (system)
        settings.SetSystemAudio(std::to_string(value));
    else
        settings.SetMicrophone(std::to_string(value));
    return true;
}

bool ModePages::FollowCombo(const QString& name) const {
    for (const Controls& c : kPages) {
        // The first row that owns the combo decides. Its slider is hidden only when the combo text
        // equals "关闭" (ignoring case), so any other text, including "开启", shows it.
        const char* slider = name == QLatin1String(c.systemAudio)  ? c.systemSlider
                             : name == QLatin1String(c.microphone) ? c.microphoneSlider
                                                                   : nullptr;
        if (!slider) continue;
        const bool off =
            window_.FindControl(name).GetText().compare(kOff, Qt::CaseInsensitive) == 0;
        window_.FindControl(slider).SetVisible(!off);
        return true;
    }
    return false;
}

void ModePages::SetSaveFolder(const QString& folder) const {
    for (const Controls& c : kPages) {
        auto label = window_.FindControl(c.saveLabel);
        label.SetText(folder);
        label.SetToolTip(folder);
    }
}

bool ModePages::SystemSoundOn(int page) const {
    const Controls* c = For(page);
    // Reports on only for the text "开启" (ignoring case); a page outside 1 to 5 reads as off.
    return c &&
           window_.FindControl(c->systemAudio).GetText().compare(kOn, Qt::CaseInsensitive) == 0;
}

bool ModePages::MicrophoneOn(int page) const {
    const Controls* c = For(page);
    return c && window_.FindControl(c->microphone).GetText().compare(kOn, Qt::CaseInsensitive) == 0;
}

int ModePages::SystemSoundLevel(int page) const {
    const Controls* c = For(page);
    // Pages outside 1 to 5 report a level of 0.
    return c ? window_.FindControl<ui::CSliderUI>(c->systemSlider).GetValue() : 0;
}

int ModePages::MicrophoneLevel(int page) const {
    const Controls* c = For(page);
    return c ? window_.FindControl<ui::CSliderUI>(c->microphoneSlider).GetValue() : 0;
}
