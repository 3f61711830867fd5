#pragma once

// A key of the settings file "orbette.xml": its path below the document
// element SETTINGS and the value a reader takes when the element is absent.
// The keys below are element texts, read with SettingsFile::LoadGlobalSetting.
struct SettingsKey {
    const char* path;
    const char* defaultValue;
};

namespace SettingsKeys {

// Media root folder; empty means "media" in the user's data folder.
inline constexpr SettingsKey MediaPath{"LOCAL/MEDIAPATH", ""};
// First part of the window title; an empty text also gives the default.
inline constexpr SettingsKey Caption{"LOCAL/CAPTION", "Zelvo Orbette"};
// "1"/"True" shows the tips window, "0"/"False" does not.
inline constexpr SettingsKey Tips{"LOCAL/TIPS", "1"};
// "ADVANCED" (any letter case) selects the advanced capture menus.
inline constexpr SettingsKey CaptureOptions{"LOCAL/CAPTUREOPTIONS", ""};
inline constexpr SettingsKey Help{"LOCAL/HELP", "https://www.zelvo.com/orbette/help/"};
inline constexpr SettingsKey Upgrade{"LOCAL/UPGRADE", "https://www.zelvo.com/orbette/download/"};
// A topic is appended to this address.
inline constexpr SettingsKey Feedback{"LOCAL/FEEDBACK", "https://www.zelvo.com/orbette/faq/"};
inline constexpr SettingsKey ReportBug{"LOCAL/REPORTBUG", "https://www.zelvo.com/orbette/bugreport/"};
// Empty means the user's login name.
inline constexpr SettingsKey Presenter{"LOCAL/PRESENTER", ""};
// "AVI" or "DirectShow".
inline constexpr SettingsKey SyncType{"LOCAL/SYNCTYPE", "AVI"};
// "True" or "False", compared in upper case.
inline constexpr SettingsKey DvAudio{"LOCAL/DVAUDIO", "False"};
// Empty: no frame rate imposed.
inline constexpr SettingsKey Fps{"LOCAL/FPS", ""};
// "1" audio, "0" video, "-1" none. Absent means "keep the capture control's
// current value", so readers pass that value as the default.
inline constexpr SettingsKey MasterStream{"LOCAL/MASTERSTREAM", ""};
// "0" none, "1" capture, "2" full, "3" none buffered; absent as for MasterStream.
inline constexpr SettingsKey InterleaveMode{"LOCAL/INTERLEAVEMODE", ""};
inline constexpr SettingsKey CaptureFormat{"LOCAL/CAPTUREFORMAT", "0"};
// "ON" (any letter case) switches the graph editor option on.
inline constexpr SettingsKey GraphEdit{"LOCAL/GRAPHEDIT", "Off"};
// "on" (any letter case) turns the publishing plug-in's debug log on.
inline constexpr SettingsKey Logging{"LOCAL/LOGGING", "off"};
// Folder of the project file last chosen, ending in a separator.
inline constexpr SettingsKey MruProjectPath{"MRU/PROJECTPATH", ""};
inline constexpr SettingsKey MruProject{"MRU/PROJECT", ""};
inline constexpr SettingsKey MruTheme{"MRU/THEME", ""};
inline constexpr SettingsKey MruDeploymentEnvironmentId{"MRU/DEPLOYMENTENVIRONMENTID", ""};

// The default encodings of a published presentation: "1" selected, "0" not.
inline constexpr SettingsKey EncoderKeys[] = {
    {"ENCODER/WM_28", "False"},         {"ENCODER/WM_56", "False"},
    {"ENCODER/WM_100", "False"},        {"ENCODER/WM_300", "False"},
    {"ENCODER/H264_28", "False"},       {"ENCODER/H264_56", "False"},
    {"ENCODER/H264_100", "False"},      {"ENCODER/H264_300", "False"},
    {"ENCODER/FLASH_28", "False"},      {"ENCODER/FLASH_56", "False"},
    {"ENCODER/FLASH_100", "False"},     {"ENCODER/FLASH_300", "False"},
    {"ENCODER/PODCAST_AUDIO", "False"}, {"ENCODER/PODCAST_VIDEO", "False"},
    {"ENCODER/MOBILE_WMV", "False"},
};

// A stored help address equal to this retired one is replaced by Help's default.
inline constexpr const char* RetiredHelpAddress = "http://www.zelvo.com/orbette/help.htm";

// Attribute keys, with the defaults their readers use.
inline constexpr const char* ShowAttribute = "show";  // on SETTINGS; default "false"
inline constexpr const char* UiFormatAttribute = "format";  // on LOCAL/UI; default ""
inline constexpr const char* StartupTypeAttribute = "type";  // on LOCAL/STARTUP; default "1"
// The interface format that selects the customer edition.
inline constexpr const char* CustomerEditionFormat = "tavrel_simple";

}  // namespace SettingsKeys
