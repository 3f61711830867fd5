#pragma once

// The plug-in's reader of the authoring program's settings file
// "orbette.xml" (application folder + "/orbette.xml"): the selected hosting
// account, the media folder, the logging switch, the most recently used
// theme and deployment environment, and the fifteen encoder defaults. The
// getters return what the last ReadSettings found and never touch the file.
//
// It writes three things back: the selected account's activated mark and
// the two most-recently-used values. Every write loads the file afresh under
// the settings lock (the authoring program's "orbette.xml.lock"), changes
// its own elements and saves the whole file through a temporary file, so
// that no one's changes are lost and a failed save leaves the old file.

#include <QString>

#include <array>

class Settings {
public:
    enum EncoderDefault {
        WM_28, WM_56, WM_100, WM_300,
        H264_28, H264_56, H264_100, H264_300,
        FLASH_28, FLASH_56, FLASH_100, FLASH_300,
        PODCAST_AUDIO, PODCAST_VIDEO, MOBILE_WMV,
        EncoderDefaultCount
    };
    // The element names under SETTINGS/ENCODER, in the order above.
    static const std::array<const char*, EncoderDefaultCount> kEncoderElements;

    // (Re)reads the file of the application folder `m_appPath`. A file that
    // is missing or not well-formed shows "Project settings file is corrupt"
    // and leaves every value but the application folder as it was. A digest
    // still held in the file is moved into the keyring when one runs;
    // otherwise the file is kept readable by its owner alone.
    void ReadSettings(const QString& m_appPath);
    // ReadSettings without the message: false when the file does not load.
    bool ReadSettingsQuietly(const QString& m_appPath);

    bool isLoginValid() const { return loginValid_; }
    // "{" + the account key + "}", whether the key was kept with its braces or without.
    QString getAccountGuid() const
    {
        return QLatin1Char('{') + bareAccountKey(accountKey_) + QLatin1Char('}');
    }
    // An account key as the service knows it: the guid without blanks around
    // it and without the braces a user may have typed.
    static QString bareAccountKey(const QString& typed);
    bool isLoginActivated() const { return loginActivated_; }
    QString GetHVPath() const { return hvPath_; }
    QString GetUserName() const { return userName_; }
    // The account's password digest, a login credential: pass it to the
    // service only, never into a log or a text shown.
    QString GetUserPassword() const { return password_; }
    QString GetMediaPath() const { return mediaPath_; }
    QString GetAccountName() const { return accountName_; }
    QString GetAppPath() const { return appPath_; }
    // Nothing keeps a project path here.
    QString GetProjectPath() const { return QString(); }
    bool UseLogging() const { return logging_; }
    short GetMRUDeploymentEnvironmentID() const { return mruDeploymentEnvironmentID_; }
    QString GetMRUThemeGuid() const { return mruThemeGuid_; }

    bool UseEncoderDefault(EncoderDefault which) const { return encoder_[which]; }
    bool UseWM_28() const { return encoder_[WM_28]; }
    bool UseWM_56() const { return encoder_[WM_56]; }
    bool UseWM_100() const { return encoder_[WM_100]; }
    bool UseWM_300() const { return encoder_[WM_300]; }
    bool UseH264_28() const { return encoder_[H264_28]; }
    bool UseH264_56() const { return encoder_[H264_56]; }
    bool UseH264_100() const { return encoder_[H264_100]; }
    bool UseH264_300() const { return encoder_[H264_300]; }
    bool UseFLASH_28() const { return encoder_[FLASH_28]; }
    bool UseFLASH_56() const { return encoder_[FLASH_56]; }
    bool UseFLASH_100() const { return encoder_[FLASH_100]; }
    bool UseFLASH_300() const { return encoder_[FLASH_300]; }
    bool UsePODCAST_AUDIO() const { return encoder_[PODCAST_AUDIO]; }
    bool UsePODCAST_VIDEO() const { return encoder_[PODCAST_VIDEO]; }
    bool UseMOBILE_WMV() const { return encoder_[MOBILE_WMV]; }

    // Marks the account read last (found again by its key and user name) as
    // activated in the file. False when the file does not load or save, or
    // no longer holds the account.
    bool SetAccountActivated();
    // Keep the value, then write it into SETTINGS/MRU (created when
    // missing). A file that does not load is left alone (false).
    bool SaveMRUDeploymentEnvironmentID(short depID);
    bool SaveMRUTheme(const QString& themeGuid);

    // The settings file of the application folder.
    QString settingsFilePath() const { return appPath_ + QStringLiteral("/orbette.xml"); }

private:
    void keepDigestPrivate();

    bool loginValid_ = false;
    QString accountKey_;
    bool loginActivated_ = false;
    QString hvPath_;
    QString userName_;
    QString password_;
    QString mediaPath_;
    QString accountName_;
    std::array<bool, EncoderDefaultCount> encoder_{};
    QString appPath_;
    bool logging_ = false;
    short mruDeploymentEnvironmentID_ = 0;
    QString mruThemeGuid_;
};
